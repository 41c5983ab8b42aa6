/*
 * Keeps the store's profile list usable and makes list edits under the store's lock. Every public
 * edit first takes store_.Hold() and then calls LoadList, so the first-use and active-profile
 * rules are already applied when the edit looks at the list. Add then counts again inside a write
 * transaction. Names shown to users go through ProfileDisplayName, with string 65 from text_ and
 * the language number from language_.
 */
#include "app/profile_rules.h"

#include <algorithm>
#include <set>

#include "util/text.h"

namespace brumkey {

// Replaces the leading word with word65 and keeps the rest: in language 1046, "Profile 3" with
// word65 "X" becomes "X 3", because substr(7) drops the seven letters. Any other language or
// prefix returns the stored name unchanged.
std::wstring ProfileDisplayName(const std::wstring& stored, int language, const std::wstring& word65) {
  if (language == 1046 && stored.starts_with(L"Profile")) return word65 + stored.substr(7);
  if (language == 1033 && stored.starts_with(L"perfil")) return word65 + stored.substr(6);
  return stored;
}

ProfileRules::ProfileRules(ProfileStore& store, std::function<std::wstring(int)> text,
                           std::function<int()> language)
    : store_(store), text_(std::move(text)), language_(std::move(language)) {}

bool ProfileRules::ValidateName(const std::wstring& name) { return IsValidName(name); }

// Linear search by profile id; an empty list gives false.
bool ProfileRules::Exists(const std::vector<ProfileInfo>& list, int id) const {
  return std::any_of(list.begin(), list.end(), [&](const ProfileInfo& p) { return p.profile == id; });
}

// The store lock is held for the whole call, so both rules run without another holder of that lock
// in between.
std::vector<ProfileInfo> ProfileRules::LoadList() {
  ProfileStore::Lock lock = store_.Hold();
  std::vector<ProfileInfo> list;
  // Only a zero count on an open store counts as first use; a negative count does not count as
  // empty and skips it.
  if (store_.LoadProfiles(list) == 0 && store_.IsOpen()) {
    // Two first runs at once: the second finds the first one's profiles
    // once it holds the write lock, and adds none.
    store_.InWriteTransaction([&] {
      if (store_.LoadProfiles(list) != 0) return false;
      const std::wstring word = text_(65);
      int first = 0;
      // Each name is string 65, a space and a number, so with string 65 "Profile" the names are
      // "Profile 1" to "Profile 3". The default configuration rows are written once, right after
      // the first profile, and that first id becomes active.
      for (int n = 1; n <= 3; ++n) {
        ProfileInfo p;
        p.name = word + L" " + std::to_wstring(n);
        const int id = store_.AddProfile(p);
        // A failed insert leaves the lambda before any active profile is set.
        if (id <= 0) return false;
        if (n == 1) {
          first = id;
          store_.WriteDefaultConfig();
        }
      }
      return store_.SetActiveProfile(first);
    });
    // Read again whatever the transaction did, so the list shows what the store now holds.
    store_.LoadProfiles(list);
  }
  if (!list.empty()) {
    int active = store_.GetActiveProfile();
    // An active id of 0, or one not in the list, is replaced by the first listed profile, and the
    // list is then reread.
    if (active == 0 || !Exists(list, active)) {
      store_.SetActiveProfile(list.front().profile);
      store_.LoadProfiles(list);
    }
  }
  return list;
}

int ProfileRules::CurrentProfile() {
  std::vector<ProfileInfo> list = LoadList();
  // 0 means there are no profiles at all; otherwise this is the active id that LoadList has just
  // checked.
  return list.empty() ? 0 : store_.GetActiveProfile();
}

std::vector<std::wstring> ProfileRules::DisplayNames(const std::vector<ProfileInfo>& list) const {
  const std::wstring word = text_(65);
  const int language = language_();
  std::vector<std::wstring> names;
  names.reserve(list.size());
  // Each stored name goes through ProfileDisplayName, so names[i] belongs to list[i].
  for (const ProfileInfo& p : list) names.push_back(ProfileDisplayName(p.name, language, word));
  return names;
}

ProfileResult ProfileRules::Add(const std::wstring* name, int& newId, std::wstring& usedName) {
  ProfileStore::Lock lock = store_.Hold();
  std::vector<ProfileInfo> list = LoadList();
  ProfileResult result = ProfileResult::Failed;
  // The count is taken again under the write lock, so two processes adding
  // at once can never pass the limit together.
  const bool committed = store_.InWriteTransaction([&] {
    // This replaces the first LoadList result with a fresh read taken under the write transaction.
    if (store_.LoadProfiles(list) < 0) return false;
    // With 200 or more profiles stored, LimitReached is reported and nothing is written.
    if (static_cast<int>(list.size()) >= kMaxProfiles) {
      result = ProfileResult::LimitReached;
      return false;
    }
    if (name) {
      if (!ValidateName(*name)) {
        result = ProfileResult::InvalidName;
        return false;
      }
      usedName = *name;
    } else {
      // Free numbers are checked against the shown names, not the stored ones. With "Profile 1"
      // and "Profile 3" shown, n tries 1, then 2, and stops at "Profile 2".
      const std::vector<std::wstring> shown = DisplayNames(list);
      const std::set<std::wstring> taken(shown.begin(), shown.end());
      const std::wstring word = text_(65);
      for (int n = 1;; ++n) {
        usedName = word + L" " + std::to_wstring(n);
        if (!taken.count(usedName)) break;
      }
    }
    ProfileInfo p;
    p.name = usedName;
    newId = store_.AddProfile(p);
    // The addition only counts as Ok once the new profile has also become active.
    if (newId <= 0 || !store_.SetActiveProfile(newId)) return false;
    result = ProfileResult::Ok;
    return true;
  });
  // An Ok set inside a transaction that did not commit still reports Failed. Every result other
  // than Ok leaves newId at 0, while usedName may still hold the name that was tried.
  if (!committed && result == ProfileResult::Ok) result = ProfileResult::Failed;
  if (result != ProfileResult::Ok) newId = 0;
  return result;
}

ProfileResult ProfileRules::Rename(int id, const std::wstring& name) {
  ProfileStore::Lock lock = store_.Hold();
  // Existence is checked before the name, so an unknown id with a bad name reports NotFound.
  if (!Exists(LoadList(), id)) return ProfileResult::NotFound;
  if (!ValidateName(name)) return ProfileResult::InvalidName;
  return store_.RenameProfile(id, name) ? ProfileResult::Ok : ProfileResult::Failed;
}

ProfileResult ProfileRules::Delete(int id) {
  ProfileStore::Lock lock = store_.Hold();
  std::vector<ProfileInfo> list = LoadList();
  if (!Exists(list, id)) return ProfileResult::NotFound;
  // With only one profile the deletion is refused before the store is touched, so the list is
  // never emptied.
  if (list.size() <= 1) return ProfileResult::LastProfile;
  // Both this flag and the list below are taken before the deletion, so the deleted entry can
  // still be found in the list.
  const bool wasActive = store_.GetActiveProfile() == id;
  if (!store_.DeleteProfile(id)) return ProfileResult::Failed;
  if (wasActive) {
    // The entry before the deleted one takes its place; the first entry's
    // successor when the first goes.
    const auto it = std::find_if(list.begin(), list.end(), [&](const ProfileInfo& p) { return p.profile == id; });
    // Example: ids [4, 7, 9] with 7 active makes 4 active, and deleting 4 makes 7 active. The list
    // holds at least two entries here, so std::next stays in range.
    const ProfileInfo& next = it == list.begin() ? *std::next(it) : *std::prev(it);
    store_.SetActiveProfile(next.profile);
  }
  return ProfileResult::Ok;
}

ProfileResult ProfileRules::Select(int id) {
  ProfileStore::Lock lock = store_.Hold();
  // An unknown id returns NotFound and leaves the active profile as it was.
  if (!Exists(LoadList(), id)) return ProfileResult::NotFound;
  return store_.SetActiveProfile(id) ? ProfileResult::Ok : ProfileResult::Failed;
}

}  // namespace brumkey

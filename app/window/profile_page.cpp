/*
 * Keeps the key page's profile list in step with the store and tells the window about it. Each
 * row's item data is a profile id; `current_` is the profile last made active and `automatic_` the
 * one whose row carries the chosen-by-window mark. Most changes go through ProfileRules first and
 * touch the list only when the store agreed. After a change of profile the page announces
 * kProfileShown and queues kCmdSendKeyMap with the wait dialog. The mark is stripped before any
 * row text is edited or re-labelled and appended again afterwards.
 */
#include "app/window/profile_page.h"

#include "app/language.h"
#include "app/window/small_dialogs.h"
#include "kelvo/controls/list_box.h"

namespace brumkey {
namespace {

constexpr int kStrProfileWord = 65, kStrTooManyProfiles = 295;
constexpr int kStrDeleteText = 290, kStrDeleteCaption = 291;
constexpr int kStrInvalidNameCaption = 33, kStrInvalidNameText = 330;

}  // namespace

ProfilePage::ProfilePage(ProfileStore& store, PageHost& host) : store_(store), host_(host) {}

ProfileRules ProfilePage::Rules() {
  return ProfileRules(store_, [](int n) { return GetLangString(n); }, [] { return GetActiveLanguage(); });
}

std::wstring ProfilePage::StoredName(int id) {
  std::wstring name;
  store_.GetProfileName(id, name);
  return name;
}

void ProfilePage::Fill() {
  ProfileRules rules = Rules();
  const std::vector<ProfileInfo> profiles = rules.LoadList();
  const std::vector<std::wstring> names = rules.DisplayNames(profiles);
  // An empty store leaves `current_` at 0, so no kProfileShown is sent below.
  current_ = profiles.empty() ? 0 : store_.GetActiveProfile();
  if (list_) {
    list_->DeleteAllItems();
    for (size_t i = 0; i < profiles.size(); ++i) list_->AddString(names[i].c_str(), profiles[i].profile, 0);
    list_->SetCurSel(list_->FindItemData(current_));
  }
  // The rows were just rebuilt without the mark, so the remembered mark is dropped rather than
  // stripped; otherwise a name that happens to end in the mark text would lose it.
  mark_.clear();
  MarkAutomatic(automatic_);
  if (current_ > 0) host_.Changed(PageEvent::kProfileShown, current_);
}

void ProfilePage::Add() {
  if (!list_) return;
  // The row count is checked before asking the store, and the store's own LimitReached gets the
  // same box.
  if (list_->GetItemCount() >= kMaxProfiles) {
    host_.Ask(kStrProfileWord, kStrTooManyProfiles, kBoxOneButton);
    return;
  }
  int id = 0;
  std::wstring name;
  const ProfileResult r = Rules().Add(nullptr, id, name);
  if (r == ProfileResult::LimitReached) {
    host_.Ask(kStrProfileWord, kStrTooManyProfiles, kBoxOneButton);
    return;
  }
  if (r != ProfileResult::Ok) return;  // the store refused: the list stays as it is
  const int row = list_->AddString(name.c_str(), id, 0);
  // When AddString reports no row, the new entry is taken to be the last one.
  list_->SetCurSel(row >= 0 ? row : list_->GetItemCount() - 1);
  current_ = id;
  host_.Changed(PageEvent::kKeyViewEnabled, 1);
  host_.Changed(PageEvent::kProfileShown, id);
  host_.QueueWithWait(kCmdSendKeyMap);
}

void ProfilePage::Delete() {
  if (!list_) return;
  const int row = list_->GetCurSel();
  // The last remaining profile cannot be deleted, and nothing happens without a selected row.
  if (list_->GetItemCount() < 2 || row < 0) return;
  // Only answer 1 (OK) goes on.
  if (host_.Ask(kStrDeleteCaption, kStrDeleteText, kBoxOkCancel) != 1) return;
  const int id = static_cast<int>(list_->GetItemData(row));
  if (Rules().Delete(id) != ProfileResult::Ok) return;
  list_->DeleteItem(row);
  if (id == automatic_) MarkAutomatic(0);
  // The fallback order is the host's chosen profile if it is still listed, then the row above,
  // then the new first row. With rows A, B, C, deleting C selects B; deleting A leaves no
  // selection and B current.
  const int instead = host_.ProfileAfterDelete(id);
  if (const int back = instead > 0 ? list_->FindItemData(instead) : -1; back >= 0) {
    // A window had chosen it: the profile chosen by hand comes back.
    list_->SetCurSel(back);
    current_ = instead;
  } else if (row > 0) {
    list_->SetCurSel(row - 1);
    current_ = static_cast<int>(list_->GetItemData(row - 1));
  } else {
    // The first went: no selection, the new first profile is current.
    list_->SetCurSel(-1);
    current_ = static_cast<int>(list_->GetItemData(0));
  }
  Rules().Select(current_);
  host_.Changed(PageEvent::kProfileShown, current_);
  host_.QueueWithWait(kCmdSendKeyMap);
}

int ProfilePage::Selected() const {
  const int row = list_ ? list_->GetCurSel() : -1;
  return row >= 0 ? static_cast<int>(list_->GetItemData(row)) : current_;
}

void ProfilePage::StartRename() {
  if (!list_ || list_->GetCurSel() < 0) return;
  // The name is edited, never the mark beside it.
  StripMark();
  list_->EnableShowEdit(1);
  list_->ShowEdit();
}

void ProfilePage::EndRename(int row) {
  if (!list_ || row < 0 || row >= list_->GetItemCount()) return;
  const int id = static_cast<int>(list_->GetItemData(row));
  const std::wstring text = list_->GetItemText(row);
  if (!ProfileRules::ValidateName(text)) {
    host_.Ask(kStrInvalidNameCaption, kStrInvalidNameText, kBoxOneButton);
    const std::wstring stored = StoredName(id);
    // An invalid name puts back the stored name through the language display rule; a rename the
    // store refused puts back the stored name as it is.
    list_->ModifyItemString(row, ProfileDisplayName(stored, GetActiveLanguage(), GetLangString(kStrProfileWord)).c_str());
  } else if (Rules().Rename(id, text) != ProfileResult::Ok) {
    list_->ModifyItemString(row, StoredName(id).c_str());
  }
  MarkAutomatic(automatic_);
}

void ProfilePage::Select(int row) {
  if (!list_) return;
  if (row < 0 || row >= list_->GetItemCount()) {
    // An out-of-range row only disables the key view; `current_` stays as it was.
    host_.Changed(PageEvent::kKeyViewEnabled, 0);
    return;
  }
  host_.Changed(PageEvent::kKeyViewEnabled, 1);
  const int id = static_cast<int>(list_->GetItemData(row));
  // When the store refuses, the key view is already enabled but `current_` and the list stay
  // unchanged.
  if (Rules().Select(id) != ProfileResult::Ok) return;
  current_ = id;
  host_.Changed(PageEvent::kProfileShown, id);
  host_.QueueWithWait(kCmdSendKeyMap);
}

// Unlike Select, it queues no kCmdSendKeyMap.
bool ProfilePage::SwitchTo(int id) {
  if (Rules().Select(id) != ProfileResult::Ok) return false;
  current_ = id;
  if (list_) list_->SetCurSel(list_->FindItemData(id));
  host_.Changed(PageEvent::kProfileShown, id);
  return true;
}

void ProfilePage::StripMark() {
  if (!list_ || mark_.empty()) return;
  for (int i = 0; i < list_->GetItemCount(); ++i) {
    const std::wstring text = list_->GetItemText(i);
    // Only rows ending exactly in the remembered text are cut back.
    if (text.ends_with(mark_)) list_->ModifyItemString(i, text.substr(0, text.size() - mark_.size()).c_str());
  }
  mark_.clear();
}

void ProfilePage::MarkAutomatic(int id) {
  constexpr int kStrChosenByWindow = 1183;
  // Stripping first means that at most one row carries the mark.
  StripMark();
  // `automatic_` is kept even when the list is absent or the profile is not listed, so a later
  // Fill or Relabel can mark it.
  automatic_ = id;
  if (!list_ || id == 0) return;
  const int row = list_->FindItemData(id);
  if (row < 0) return;
  mark_ = L"  " + GetLangString(kStrChosenByWindow);
  list_->ModifyItemString(row, (list_->GetItemText(row) + mark_).c_str());
}

void ProfilePage::Relabel() {
  if (!list_) return;
  StripMark();
  const std::wstring word = GetLangString(kStrProfileWord);
  const int lang = GetActiveLanguage();
  for (int i = 0; i < list_->GetItemCount(); ++i) {
    const std::wstring text = list_->GetItemText(i);
    std::wstring shown = text;
    // Only rows whose text begins with the other language's word change; 7 and 6 are the lengths
    // of "Profile" and "Perfil". Under language 1046, "Profile 2" becomes the active word followed
    // by " 2".
    if (lang == 1046 && text.starts_with(L"Profile"))
      shown = word + text.substr(7);
    else if (lang == 1033 && text.starts_with(L"Perfil"))
      shown = word + text.substr(6);
    if (shown != text) list_->ModifyItemString(i, shown.c_str());
  }
  MarkAutomatic(automatic_);
}

}  // namespace brumkey

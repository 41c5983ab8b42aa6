#pragma once
// The profile list of the key assignment page: filling it from the store,
// adding, deleting (the entry before the deleted one takes its place),
// renaming in place and switching, with the display rules of the shipped
// languages. The list control and the window are reached through Host.
#include <string>

#include "app/profile_rules.h"

namespace kelvo {
class DListBox;
}

namespace brumkey {

class ProfilePage {
 public:
  class Host {
   public:
    virtual ~Host() = default;
    // Message box with language strings; 1 OK, 2 cancel.
    virtual int Ask(int captionString, int textString, int style) = 0;
    // The current profile changed (worker, key view).
    virtual void ProfileShown(int profile) = 0;
    // Command 6 with its wait dialog.
    virtual void SendKeyMap() = 0;
    virtual void SetKeyViewEnabled(bool enabled) = 0;
    // Profile `deleted` is gone from the store: the profile to show in its
    // place, or 0 for the list's own choice.
    virtual int ProfileAfterDelete(int /*deleted*/) { return 0; }
  };

  ProfilePage(ProfileStore& store, Host& host);
  void Attach(kelvo::DListBox* list) { list_ = list; }
  kelvo::DListBox* List() const { return list_; }

  // Command 5: the store's profiles (three new ones in an empty store).
  void Fill();
  void Add();
  void Delete();
  void StartRename();
  void EndRename(int row);
  void Select(int row);
  // Switches to profile `id` from outside the list (a key action); false
  // for an id the store does not have.
  bool SwitchTo(int id);
  // A language change re-labels the entries; stored names stay.
  void Relabel();
  // The entry of the profile the focused window chose says so (0: none).
  void MarkAutomatic(int id);
  int Automatic() const { return automatic_; }

  int Current() const { return current_; }
  // The profile of the selected row; the current one when none is selected.
  int Selected() const;

 private:
  ProfileRules Rules();
  std::wstring StoredName(int id);

  ProfileStore& store_;
  Host& host_;
  kelvo::DListBox* list_ = nullptr;
  int current_ = 0;
  int automatic_ = 0;
  std::wstring mark_;  // what MarkAutomatic appended, in the language then
  void StripMark();
};

}  // namespace brumkey

#pragma once
// The profile list of the key assignment page: filling it from the store,
// adding, deleting (the entry before the deleted one takes its place),
// renaming in place and switching, with the display rules of the shipped
// languages. The list control is the key page's; the window is its host.
#include <string>

#include "app/profile_rules.h"
#include "app/window/page.h"

namespace kelvo {
class DListBox;
}

namespace brumkey {

class ProfilePage {
 public:
  ProfilePage(ProfileStore& store, PageHost& host);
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
  PageHost& host_;
  kelvo::DListBox* list_ = nullptr;
  int current_ = 0;
  int automatic_ = 0;
  std::wstring mark_;  // what MarkAutomatic appended, in the language then
  void StripMark();
};

}  // namespace brumkey

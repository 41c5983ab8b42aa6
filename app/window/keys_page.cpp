#include "app/window/keys_page.h"

#include "app/window/ui_helpers.h"
#include "kelvo/controls/key_func_control.h"
#include "kelvo/controls/keyboard_ctrl.h"
#include "keys/key_codes.h"

namespace brumkey {

KeysPage::KeysPage(ProfileStore& store, Host host) : model_(store, *this), host_(std::move(host)) {}

void KeysPage::Attach(kelvo::KeyboardCtrl* view, kelvo::KeyFuncControl* picker) {
  view_ = view;
  picker_ = picker;
  DescribeMediaItems();
  // A screen reader reads a key as its legend and, when it has one, the
  // function it is given, as its tip shows it.
  if (view_)
    view_->SetAccessibleKeyName([](const kelvo::KEY_INFO& key) {
      if (key.tipText.empty()) return key.name;
      return key.name + L", " + (key.tipTitle.empty() ? key.tipText : key.tipTitle + L" " + key.tipText);
    });
}

void KeysPage::DescribeMediaItems() {
  if (!picker_) return;
  for (int code = 232; code <= 249; ++code)
    if (const int text = MediaCodeDescription(code)) picker_->SetItemDesc(code, LangString(text));
}

void KeysPage::ShowProfile(int profile) {
  DescribeMediaItems();  // the language may have changed since
  model_.SetProfile(profile);
  model_.SetSelectedKey(0);
  model_.ShowKeyFunctions();
  Redraw();
}

void KeysPage::OnKeyClicked(int keyCode) { model_.SelectKeyInView(keyCode); }

void KeysPage::OnPicked() {
  if (!picker_ || model_.SelectedKey() == 0) return;
  DescribeMediaItems();
  int unused = 0;
  PickerItem item;
  if (!picker_->GetCurItemData(unused, item.code, item.value2, item.value3, item.text)) return;
  model_.AssignPicked(&item);
}

void KeysPage::OnMenuCommand(int command) {
  if (model_.SelectedKey() == 0) return;
  if (command == 606) model_.RestoreKey();
  if (command == 607) model_.DisableKey();
  if (command == 608 || command == 609) ChooseInDialog(command == 608 ? kFnMacro : kFnShortcut);
}

void KeysPage::ChooseInDialog(int type) {
  if (!host_.assignDialog || !model_.CanChooseMacroOrShortcut()) return;
  const int key = model_.SelectedKey();
  if (host_.assignDialog(key, model_.Profile(), type) != 1) return;
  // The dialog wrote the row itself: show it, then send the changed key.
  model_.ShowKeyFunctions();
  Redraw();
  RequestKeyMapSend(key);
}

void KeysPage::SetKeyCheck(int keyCode, bool checked) {
  if (view_) view_->SetKeyCheck(static_cast<unsigned long>(keyCode), checked ? 1 : 0);
}

void KeysPage::SetTip(int keyCode, int labelString, const std::wstring& text) {
  if (!view_) return;
  view_->SetTipKey(static_cast<unsigned long>(keyCode), labelString ? ui::Str(labelString) : L"", text);
}

void KeysPage::ResetAllChecks() {
  if (!view_) return;
  view_->ResetAllItemCheck();
  view_->ResetTipKey();
}

void KeysPage::Deselect() {
  if (view_) view_->SetSelectItem(-1);
}

void KeysPage::Redraw() {
  if (view_) view_->UpdateControl(1, 0);
}

void KeysPage::SelectPickerItem(int value, int value2, int value3) {
  if (picker_) picker_->SetItemCheckByItemData(value, value2, value3);
}

void KeysPage::ShowMessage(int captionString, int textString) {
  if (host_.message) host_.message(captionString, textString);
}

std::wstring KeysPage::LangString(int id) { return ui::Str(id); }

void KeysPage::RequestKeyMapSend(int keyCode) {
  if (host_.sendKeyMap) host_.sendKeyMap(keyCode);
}

}  // namespace brumkey

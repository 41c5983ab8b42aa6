#include "app/window/keys_page.h"

#include "app/window/ui_helpers.h"
#include "kelvo/controls/key_func_control.h"
#include "kelvo/controls/keyboard_ctrl.h"
#include "keys/key_codes.h"

namespace brumkey {

namespace {
constexpr int kStringCapOff = 1220;  // a disabled key's cap
}  // namespace

KeysPage::KeysPage(ProfileStore& store, Host host) : model_(store, *this), host_(std::move(host)) {}

void KeysPage::Attach(kelvo::KeyboardCtrl* view, kelvo::KeyFuncControl* picker) {
  view_ = view;
  picker_ = picker;
  DescribeMediaItems();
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

// The cap names the new job in a word or two (the tip tells it whole); a
// media function shows the picker's icon for it.
void KeysPage::ShowFunction(const KeyFunction& kf) {
  if (!view_) return;
  const auto code = static_cast<unsigned long>(kf.key_code);
  const int type = kf.macro_type;
  if (type == kFnKey || type == kFnExtendedKey || type == kFnMedia) {
    if (const wchar_t* icon = kelvo::KeyFuncControl::ItemIcon(kf.macro_value)) {
      view_->SetKeyCap(code, L"", icon);
      return;
    }
  }
  std::wstring label;
  if (type == kFnDisabled)
    label = ui::Str(kStringCapOff);
  else if (TipLabelString(type) != 0)
    label = kf.macro_desc.empty() ? ui::Str(TipLabelString(type)) : kf.macro_desc;
  view_->SetKeyCap(code, label, L"");
}

void KeysPage::ResetAllChecks() {
  if (!view_) return;
  view_->ResetAllItemCheck();
  view_->ResetTipKey();
  view_->ResetKeyCaps();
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

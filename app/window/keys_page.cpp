/*
 * Runs the key assignment page: it builds the profile buttons and list, the keyboard view and the
 * function picker on a panel, and routes their notifications and context menus to the profile
 * list, the import/export helper, the host or the key function model. The model calls back through
 * the KeyView methods here to mark keys, set caps and tips, and request a key map send. Build must
 * run before Layout, ModelLoaded or any KeyView call can reach a control; until then view_,
 * picker_ and dlg_ are null and those calls do nothing. ShowProfile redraws the view from the
 * model whenever the profile or its keys change.
 */
#include "app/window/keys_page.h"

#include "app/window/small_dialogs.h"
#include "app/window/ui_helpers.h"
#include "kelvo/control.h"
#include "kelvo/controls/key_func_control.h"
#include "kelvo/controls/keyboard_ctrl.h"
#include "kelvo/controls/list_box.h"
#include "kelvo/window.h"
#include "keys/key_codes.h"

namespace brumkey {
namespace {

using kelvo::CRect;
using kelvo::MControl;

// String number for the cap text shown on a key whose function is the disabled type.
constexpr int kStringCapOff = 1220;  // a disabled key's cap

// Control ids on the panel. Add through Export must stay consecutive, and Rules must follow them,
// because Build, Layout and Relabel walk these ranges by id arithmetic.
enum : unsigned {
  kProfileAdd = 60,
  kProfileDelete = 61,
  kProfileRename = 62,
  kProfileImport = 63,
  kProfileExport = 64,
  kProfileRules = 65,
  kProfileList = 66,
  kKeyView = 67,
  kKeyPicker = 69,
};
// The profile buttons' tips are strings 26-30, in button order; the window
// rules button's is 1190.
constexpr int kStrFirstProfileTip = 26, kStrWindowRules = 1190;

}  // namespace

// Members are built in declaration order, so profiles_ exists before exchange_ takes it. model_
// gets this page as its KeyView while the controls do not yet exist, which is why every KeyView
// method checks view_ or picker_.
KeysPage::KeysPage(ProfileStore& store, PageHost& host, AssignDialogFn assignDialog)
    : host_(host),
      assignDialog_(std::move(assignDialog)),
      model_(store, *this),
      profiles_(store, host),
      exchange_(store, profiles_, host) {}

// dlg_ is kept even when panel is null, so Layout and the menus can still look controls up by id.
void KeysPage::Build(kelvo::MDialog& dlg, kelvo::MPanel* panel) {
  dlg_ = &dlg;
  panel_ = panel;
  if (!panel) return;
  // Indexed by id - kProfileAdd, so ids 60 to 64 take entries 0 to 4 in order.
  constexpr const wchar_t* kImages[] = {L"imgbtn_add.png", L"imgbtn_del.png", L"imgbtn_edit.png", L"imgbtn_import.png",
                                        L"imgbtn_export.png"};
  for (unsigned id = kProfileAdd; id <= kProfileExport; ++id) {
    MControl* c = panel->CreateControl(L"CImageButton", id, CRect(), L"", 1, 1);
    ui::SetImage(c, kImages[id - kProfileAdd], 4);
    ui::SetTip(c, ui::Str(kStrFirstProfileTip + static_cast<int>(id - kProfileAdd)));
  }
  MControl* rules = panel->CreateControl(L"CImageButton", kProfileRules, CRect(), L"", 1, 1);
  ui::SetImage(rules, L"imgbtn_rules.png", 4);
  ui::SetTip(rules, ui::Str(kStrWindowRules));
  // The list is handed to profiles_ only when the cast succeeds; without it the profile page has
  // nothing to fill.
  if (auto* list = dynamic_cast<kelvo::DListBox*>(panel->CreateControl(L"DListBox", kProfileList, CRect(), L"", 1, 1))) {
    ui::StyleList(list, true);
    profiles_.Attach(list);
  }
  view_ = dynamic_cast<kelvo::KeyboardCtrl*>(panel->CreateControl(L"KeyboardCtrl", kKeyView, CRect(), L"", 1, 1));
  // A reassigned key's tip tells what it does now.
  if (view_) view_->EnableKBTips(true);
  picker_ = dynamic_cast<kelvo::KeyFuncControl*>(panel->CreateControl(L"KeyFuncControl", kKeyPicker, CRect(), L"", 1, 1));
  if (picker_) {
    picker_->SetImage(L"img_customkey.png", 4);
    picker_->InitItemInfo();
  }
  // Before any key is shown, so media items already carry text in the current language.
  DescribeMediaItems();
  NameForScreenReaders();
  // A screen reader reads a key as its legend and, when it has one, the
  // function it is given, as its tip shows it.
  if (view_)
    view_->SetAccessibleKeyName([](const kelvo::KEY_INFO& key) {
      // A key with no tip text is read by its legend alone; otherwise the tip title, when present,
      // comes before the tip text.
      if (key.tipText.empty()) return key.name;
      return key.name + L", " + (key.tipTitle.empty() ? key.tipText : key.tipTitle + L" " + key.tipText);
    });
}

// The client rect is stored so ModelLoaded can rerun the layout once the keyboard geometry
// arrives.
void KeysPage::Layout(CRect c) {
  client_ = c;
  if (!dlg_) return;
  const int W = c.Width(), H = c.Height();
  for (unsigned id = kProfileAdd; id <= kProfileRules; ++id) {
    // Ids 60 to 65 give x = 110, 145, 180, 215, 250, 285: 30-pixel buttons with 5-pixel gaps.
    const int x = 110 + 35 * static_cast<int>(id - kProfileAdd);
    ui::Place(dlg_->GetControl(id), CRect(x, 60, x + 30, 90));
  }
  ui::Place(dlg_->GetControl(kProfileList), CRect(80, 100, 320, H - 1));
  // The picker fills the bottom 270 pixels to the right of the profile list.
  ui::Place(picker_, CRect(340, H - 270, W - 1, H - 1));
  // The view is placed only after a model with a non-zero width has given it a rect.
  if (viewRect_.right > viewRect_.left)
    ui::Place(view_, CRect(viewRect_.left, viewRect_.top, viewRect_.right, viewRect_.bottom));
}

void KeysPage::ModelLoaded(const KeyboardLayout& layout) {
  if (!view_) return;
  // Old key items are cleared first so a model change does not leave keys of the previous
  // keyboard.
  view_->ClearItem();
  view_->SetKeyboardImage(L"keyboard/" + layout.image);
  view_->SetWidthAndHeight(layout.width, layout.height);
  for (const KeyItem& k : layout.keyItems)
    view_->AddKeyItem(k.name.c_str(), k.desc.c_str(), k.code, CRect(k.rect.left, k.rect.top, k.rect.right, k.rect.bottom), L"");
  view_->SetKeyboardCtrlMode(101);
  // A layout of zero width leaves the rect empty, so Layout stops placing the view.
  viewRect_ = {};
  if (layout.width > 0) viewRect_ = {layout.xpos, layout.ypos, layout.xpos + layout.width, layout.ypos + layout.height};
  Layout(client_);
}

// Tips and accessible names are fetched again because the language may have changed.
void KeysPage::Relabel() {
  if (dlg_)
    for (unsigned id = kProfileAdd; id <= kProfileExport; ++id)
      ui::SetTip(dlg_->GetControl(id), ui::Str(kStrFirstProfileTip + static_cast<int>(id - kProfileAdd)));
  if (dlg_) ui::SetTip(dlg_->GetControl(kProfileRules), ui::Str(kStrWindowRules));
  profiles_.Relabel();
  NameForScreenReaders();
}

void KeysPage::NameForScreenReaders() {
  constexpr int kStrKeyboardView = 1280, kStrProfiles = 1282;
  if (view_) view_->SetAccessibleName(ui::Str(kStrKeyboardView));
  if (dlg_)
    if (MControl* list = dlg_->GetControl(kProfileList)) list->SetAccessibleName(ui::Str(kStrProfiles));
}

// Each known id returns true even for codes it ignores, so its notifications go no further; only
// unknown ids return false.
bool KeysPage::OnNotify(unsigned id, unsigned code, unsigned wParam, long lParam) {
  const bool click = code == kelvo::NOTIFY_CLICK;
  switch (id) {
    case kProfileAdd:
      if (click) profiles_.Add();
      return true;
    case kProfileDelete:
      if (click) profiles_.Delete();
      return true;
    case kProfileRename:
      if (click) profiles_.StartRename();
      return true;
    case kProfileImport:
      if (click) exchange_.Import();
      return true;
    case kProfileExport:
      if (click) exchange_.ExportSelected();
      return true;
    case kProfileRules:
      if (click) host_.OpenWindowRules(profiles_.Selected());
      return true;
    case kProfileList:
      if (click) {
        // wParam carries the clicked row index.
        profiles_.Select(static_cast<int>(wParam));
        // Chosen by hand: what comes back when no window asks for another.
        host_.Changed(PageEvent::kProfileChosenByHand, profiles_.Current());
      }
      // lParam carries the row whose rename ended.
      if (code == kelvo::NOTIFY_EDIT_END) profiles_.EndRename(static_cast<int>(lParam));
      if (code == kelvo::NOTIFY_RCLICK) ShowProfileMenu();
      return true;
    case kKeyView:
      if (click) OnKeyClicked(static_cast<int>(lParam));
      // A right-click on empty space (lParam 0) opens no menu. Otherwise the key is selected
      // first, so the menu commands act on the key under the pointer.
      if (code == kelvo::NOTIFY_RCLICK && lParam != 0) {
        OnKeyClicked(static_cast<int>(lParam));
        ShowKeyMenu();
      }
      return true;
    case kKeyPicker:
      if (click) OnPicked();
      return true;
    default: return false;
  }
}

// Menu answers for both menus the page opens; any other menu id returns false for another page to
// take.
bool KeysPage::OnMenu(unsigned notifyMessage, int item) {
  if (notifyMessage == kKeyViewMenu) {
    OnMenuCommand(item);
    return true;
  }
  if (notifyMessage != kProfileMenu) return false;
  // Profile menu items 605 to 609 map to delete, rename, import, export and window rules, the same
  // actions as the buttons.
  if (item == 605) profiles_.Delete();
  if (item == 606) profiles_.StartRename();
  if (item == 607) exchange_.Import();
  if (item == 608) exchange_.ExportSelected();
  if (item == 609) host_.OpenWindowRules(profiles_.Selected());
  return true;
}

void KeysPage::ShowKeyMenu() {
  // Item ids are the OnMenuCommand numbers; the order here is only the order shown in the menu.
  host_.OpenMenu(kKeyViewMenu, {{606, ui::Str(201)}, {608, ui::Str(206)}, {609, ui::Str(209)}, {607, ui::Str(202)}});
}

void KeysPage::ShowProfileMenu() {
  host_.OpenMenu(kProfileMenu, {{605, ui::Str(27)}, {606, ui::Str(28)}, {607, ui::Str(29)}, {608, ui::Str(30)}, {609, ui::Str(kStrWindowRules)}});
}

void KeysPage::OnPageEvent(PageEvent event, int value) {
  switch (event) {
    case PageEvent::kProfileShown: ShowProfile(value); break;
    case PageEvent::kKeysChanged: ShowProfile(host_.CurrentProfile()); break;
    case PageEvent::kKeyViewEnabled:
      if (view_) view_->SetEnabled(value ? 1 : 0);
      break;
    default: break;
  }
}

// Codes with no description (MediaCodeDescription returning 0) keep whatever text the picker has.
void KeysPage::DescribeMediaItems() {
  if (!picker_) return;
  for (int code = 232; code <= 249; ++code)
    if (const int text = MediaCodeDescription(code)) picker_->SetItemDesc(code, LangString(text));
}

void KeysPage::ShowProfile(int profile) {
  // The model and the view are reset to no selected key before the assignments are shown again.
  DescribeMediaItems();  // the language may have changed since
  model_.SetProfile(profile);
  model_.SetSelectedKey(0);
  model_.ShowKeyFunctions();
  Redraw();
}

void KeysPage::OnKeyClicked(int keyCode) { model_.SelectKeyInView(keyCode); }

void KeysPage::OnPicked() {
  // With no key selected there is nothing to assign the pick to.
  if (!picker_ || model_.SelectedKey() == 0) return;
  // Refreshed before reading, so the item text stored with a media pick is in the current
  // language.
  DescribeMediaItems();
  int unused = 0;
  PickerItem item;
  // If the picker has no current item the pick is dropped without touching the model.
  if (!picker_->GetCurItemData(unused, item.code, item.value2, item.value3, item.text)) return;
  model_.AssignPicked(&item);
}

void KeysPage::OnMenuCommand(int command) {
  // Every command acts on the selected key; with none selected the menu does nothing.
  if (model_.SelectedKey() == 0) return;
  if (command == 606) model_.RestoreKey();
  if (command == 607) model_.DisableKey();
  // 608 opens the dialog for a macro and 609 for a shortcut.
  if (command == 608 || command == 609) ChooseInDialog(command == 608 ? kFnMacro : kFnShortcut);
}

void KeysPage::ChooseInDialog(int type) {
  if (!assignDialog_ || !model_.CanChooseMacroOrShortcut()) return;
  const int key = model_.SelectedKey();
  // Anything but 1 means the dialog changed nothing, so nothing is redrawn or sent.
  if (assignDialog_(key, model_.Profile(), type) != 1) return;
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
  // A label string of 0 means the tip has no label line.
  view_->SetTipKey(static_cast<unsigned long>(keyCode), labelString ? ui::Str(labelString) : L"", text);
}

// The cap names the new job in a word or two (the tip tells it whole); a
// media function shows the picker's icon for it.
void KeysPage::ShowFunction(const KeyFunction& kf) {
  // Key, extended key and media functions show the picker's icon when it has one for the value;
  // every other case falls through to a text cap.
  if (!view_) return;
  const auto code = static_cast<unsigned long>(kf.key_code);
  const int type = kf.macro_type;
  if (type == kFnKey || type == kFnExtendedKey || type == kFnMedia) {
    if (const wchar_t* icon = kelvo::KeyFuncControl::ItemIcon(kf.macro_value)) {
      view_->SetKeyCap(code, L"", icon);
      return;
    }
  }
  // Stays empty for types with no label string, which clears any earlier text cap.
  std::wstring label;
  if (type == kFnDisabled)
    label = ui::Str(kStringCapOff);
  else if (TipLabelString(type) != 0)
    label = kf.macro_desc.empty() ? ui::Str(TipLabelString(type)) : kf.macro_desc;
  view_->SetKeyCap(code, label, L"");
}

// Checks, tips and caps are all cleared so the next profile starts from a bare keyboard.
void KeysPage::ResetAllChecks() {
  if (!view_) return;
  view_->ResetAllItemCheck();
  view_->ResetTipKey();
  view_->ResetKeyCaps();
}

void KeysPage::Deselect() {
  // -1 selects no key.
  if (view_) view_->SetSelectItem(-1);
}

void KeysPage::Redraw() {
  if (view_) view_->UpdateControl(1, 0);
}

void KeysPage::SelectPickerItem(int value, int value2, int value3) {
  if (picker_) picker_->SetItemCheckByItemData(value, value2, value3);
}

void KeysPage::ShowMessage(int captionString, int textString) {
  // A one-button box: the caller only informs, no answer is read.
  host_.Ask(captionString, textString, kBoxOneButton);
}

std::wstring KeysPage::LangString(int id) { return ui::Str(id); }

// Only the given key is put in the arguments, and the command is queued through QueueWithWait.
void KeysPage::RequestKeyMapSend(int keyCode) {
  CommandArgs args;
  args.singleKey = keyCode;
  host_.QueueWithWait(kCmdSendKeyMap, std::move(args));
}

}  // namespace brumkey

#pragma once
// The key page: the profile list with its buttons (add, delete, rename,
// import, export), the keyboard view and the function picker wired to the
// key function model, the view's context menu (restore default, disable,
// macro, shortcut) and command 6 for each change.
#include <functional>
#include <memory>
#include <string>

#include "app/keyboard_layout.h"
#include "app/window/exchange_page.h"
#include "app/window/page.h"
#include "app/window/profile_page.h"
#include "keys/key_functions.h"

namespace kelvo {
class KeyboardCtrl;
class KeyFuncControl;
}  // namespace kelvo

namespace brumkey {

class KeysPage final : public Page, public KeyView {
 public:
  // The key assignment dialog for (key, profile, type 3 or 7); 1 when saved.
  using AssignDialogFn = std::function<int(int keyCode, int profile, int type)>;
  // Menus the page opens, answered through OnMenu.
  enum : unsigned { kProfileMenu = 1826, kKeyViewMenu = 1825 };

  KeysPage(ProfileStore& store, PageHost& host, AssignDialogFn assignDialog);

  // Page
  void Build(kelvo::MDialog& dlg, kelvo::MPanel* panel) override;
  void Layout(kelvo::CRect client) override;
  void Relabel() override;
  bool OnNotify(unsigned id, unsigned code, unsigned wParam, long lParam) override;
  bool OnMenu(unsigned notifyMessage, int item) override;
  void ModelLoaded(const KeyboardLayout& layout) override;
  void OnPageEvent(PageEvent event, int value) override;

  ProfilePage& Profiles() { return profiles_; }
  ExchangePage& Exchange() { return exchange_; }
  // The profile shown; its assignments are marked on the view.
  void ShowProfile(int profile);
  // Notifications of the view (click on a key) and the picker.
  void OnKeyClicked(int keyCode);
  void OnPicked();
  // Context menu commands of the view: 606 restore, 607 disable, 608 macro,
  // 609 shortcut (the last two through the key assignment dialog).
  void OnMenuCommand(int command);

  KeyFunctionModel& Model() { return model_; }

  // KeyView
  void SetKeyCheck(int keyCode, bool checked) override;
  void SetTip(int keyCode, int labelString, const std::wstring& text) override;
  void ShowFunction(const KeyFunction& kf) override;
  void ResetAllChecks() override;
  void Deselect() override;
  void Redraw() override;
  void SelectPickerItem(int value, int value2, int value3) override;
  void ShowMessage(int captionString, int textString) override;
  std::wstring LangString(int id) override;
  void RequestKeyMapSend(int keyCode) override;

 private:
  void ChooseInDialog(int type);
  void ShowKeyMenu();
  void ShowProfileMenu();
  // The media caps' descriptions in the current language: their tooltips,
  // and the text a picked one is stored with.
  void DescribeMediaItems();

  PageHost& host_;
  AssignDialogFn assignDialog_;
  KeyFunctionModel model_;
  ProfilePage profiles_;
  ExchangePage exchange_;
  kelvo::MDialog* dlg_ = nullptr;
  kelvo::MPanel* panel_ = nullptr;
  kelvo::CRect client_;
  KeyRect viewRect_;  // where the model puts its keyboard
  kelvo::KeyboardCtrl* view_ = nullptr;
  kelvo::KeyFuncControl* picker_ = nullptr;
};

}  // namespace brumkey

#pragma once
// The key assignment side of the key page: the keyboard view and the
// function picker wired to the key function model, the view's context menu
// (restore default, disable, macro, shortcut) and command 6 for each change.
#include <functional>
#include <memory>
#include <string>

#include "keys/key_functions.h"

namespace kelvo {
class KeyboardCtrl;
class KeyFuncControl;
}  // namespace kelvo

namespace brumkey {

class KeysPage final : public KeyView {
 public:
  struct Host {
    std::function<int(int caption, int text)> message;  // one-button box
    std::function<void(int keyCode)> sendKeyMap;        // single-key flag, command 6, wait
    // The key assignment dialog for (key, profile, type 3 or 7); 1 when saved.
    std::function<int(int keyCode, int profile, int type)> assignDialog;
  };
  KeysPage(ProfileStore& store, Host host);

  void Attach(kelvo::KeyboardCtrl* view, kelvo::KeyFuncControl* picker);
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
  // The media caps' descriptions in the current language: their tooltips,
  // and the text a picked one is stored with.
  void DescribeMediaItems();

  KeyFunctionModel model_;
  Host host_;
  kelvo::KeyboardCtrl* view_ = nullptr;
  kelvo::KeyFuncControl* picker_ = nullptr;
};

}  // namespace brumkey

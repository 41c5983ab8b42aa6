#pragma once
// The application's small dialogs: the message box, the wait dialog and the
// exit-mode dialog. Each lives for one showing.
#include <functional>
#include <string>

#include "kelvo/window.h"

namespace brumkey {

// Button styles of the message box.
inline constexpr int kBoxOneButton = 0;
inline constexpr int kBoxOkCancel = 4;

class CUIMessageBox final : public kelvo::MDialog {
 public:
  CUIMessageBox(std::wstring title, std::wstring text, int style)
      : title_(std::move(title)), text_(std::move(text)), style_(style) {}
  void InitUI(kelvo::CRect client) override;
  long OnMessage(unsigned id, unsigned code, unsigned wParam, long lParam) override;
  // A screen reader announces the box as an alert, named by its caption.
  void DescribeAccessible(kelvo::AccInfo& info) override {
    MDialog::DescribeAccessible(info);
    info.role = kelvo::AccRole::Alert;
    info.name = title_;
    info.description = text_;
  }

 private:
  std::wstring title_, text_;
  int style_;
};

// Modal over `owner`: 1 OK, 2 cancel (or closed from outside).
int ShowMessageBox(kelvo::MWindow* owner, const std::wstring& title, const std::wstring& text, int style);

class WaitDlg final : public kelvo::MDialog {
 public:
  void InitUI(kelvo::CRect client) override;
  int OnInitDialog() override;
};

class CloseWindowTipDlg final : public kelvo::MDialog {
 public:
  void InitUI(kelvo::CRect client) override;
  int OnInitDialog() override;
  long OnMessage(unsigned id, unsigned code, unsigned wParam, long lParam) override;
  // The option that OK stores: 1 hide to the tray, 2 quit.
  int Choice() const { return choice_; }

 private:
  int choice_ = 1;
};

// Modal; stores "exit_mode" when OK is chosen.
void ShowExitModeDialog(kelvo::MWindow* owner);

// Registers a dialog as open for the time of its modal loop, so that
// CloseAllPopups reaches it.
class PopupScope {
 public:
  explicit PopupScope(kelvo::MDialog* d);
  ~PopupScope();
  PopupScope(const PopupScope&) = delete;
  PopupScope& operator=(const PopupScope&) = delete;

 private:
  kelvo::MDialog* d_;
};

// Closes every dialog open right now, every menu and drop-down list, and
// hides the tips (a scan that changes what the window shows closes them).
void CloseAllPopups();

}  // namespace brumkey

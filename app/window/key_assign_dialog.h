#pragma once
// The key assignment dialog: a macro or one of the fifteen shortcuts for the
// selected key, saved straight into the store. For shortcuts the user may
// also press the combination; it picks the matching entry of the list.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/platform/key_capture.h"
#include "keys/key_assignment.h"
#include "kelvo/window.h"

namespace brumkey {

// Where captured key presses come from: the desktop-wide capture, so
// combinations the desktop would act on (Alt+Tab, Win+L) reach the field,
// or the dialog's own key messages when no grab can be had.
class KeyCaptureSource {
 public:
  using Sink = std::function<void(int vk, bool down)>;
  virtual ~KeyCaptureSource() = default;
  // False when keys cannot be captured now; nothing arrives then.
  virtual bool Start(Sink sink) = 0;
  virtual void Stop() = 0;
  virtual bool Active() const = 0;
};

// Keys the dialog window itself receives while capturing.
class WindowKeyCapture final : public KeyCaptureSource {
 public:
  bool Start(Sink sink) override;
  void Stop() override { sink_ = nullptr; }
  bool Active() const override { return static_cast<bool>(sink_); }
  // The dialog's key messages; true when taken.
  bool Feed(int vk, bool down);

 private:
  Sink sink_;
};

// The desktop-wide capture the macro recorder uses, events on the UI thread.
class DesktopKeyCapture final : public KeyCaptureSource {
 public:
  DesktopKeyCapture();
  ~DesktopKeyCapture() override;
  bool Start(Sink sink) override;
  void Stop() override;
  bool Active() const override;

 private:
  std::unique_ptr<KeyCapture> capture_;
};

class CustomKeyDlg final : public kelvo::MDialog {
 public:
  struct Host {
    std::function<int(int caption, int text)> message;  // one-button box
    std::function<void(CustomKeyDlg&)> shown;           // once the modal loop runs (tests, scripts)
    std::function<bool()> keyboardThere;                 // false once the dialog's keyboard went away
  };
  // type: kFnMacro or kFnShortcut. `capture` may be null: the window's own
  // keys serve then, as they do when the capture refuses to start.
  CustomKeyDlg(ProfileStore& store, int keyCode, int profile, int type, Host host,
               std::unique_ptr<KeyCaptureSource> capture = nullptr);
  ~CustomKeyDlg() override;

  // Creates the window over `owner` and runs it; 1 when an assignment was
  // saved, 2 otherwise.
  int Run(kelvo::MWindow* owner);

  void InitUI(kelvo::CRect client) override;
  int OnInitDialog() override;
  long OnMessage(unsigned id, unsigned code, unsigned wParam, long lParam) override;
  kelvo::LRESULT OnWindowMessage(unsigned msg, kelvo::WPARAM wParam, kelvo::LPARAM lParam) override;

  int KeyCode() const { return keyCode_; }
  int Type() const { return type_; }
  const std::vector<AssignChoice>& Choices() const { return choices_; }
  // The shortcut the pressed combination matched; 0 none or nothing pressed.
  int CapturedShortcut() const { return captured_; }
  bool Capturing() const { return (capture_ && capture_->Active()) || window_.Active(); }
  std::wstring CaptureText() const;

  // Control identifiers.
  enum : unsigned {
    kTitleBand = 30, kTitle = 31, kClose = 32, kBodyBand = 33, kKeyLegend = 34, kTypeLabel = 35,
    kTypeList = 36, kChoiceList = 37, kCaptureField = 38, kShift = 39, kCtrl = 40, kWin = 41, kAlt = 42,
    kOpenFile = 43, kApply = 44, kCaptureNote = 45,
  };

 private:
  void FillChoices();
  void Apply();
  void StartCapture();
  void StopCapture();
  void OnCapturedKey(int vk, bool down);
  void ModifierBoxesChanged();
  void Match();
  void ShowNote(bool show);

  ProfileStore& store_;
  int keyCode_;
  int profile_;
  int type_;
  Host host_;
  std::unique_ptr<KeyCaptureSource> capture_;
  WindowKeyCapture window_;
  std::vector<AssignChoice> choices_;
  Modifiers mods_;
  int capturedKey_ = 0;
  int captured_ = 0;
  bool shownReported_ = false;
  bool saved_ = false;
};

}  // namespace brumkey

#pragma once
// The X input method: one per display, an input context per window, so dead
// keys and compose sequences type their characters ("ação"), and what an
// input method composes is shown: drawn by the window where the method
// hands it over (pre-edit callbacks), else by the method at the caret.
#include <X11/Xlib.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace kelvo::platform::x11 {

class InputMethod {
 public:
  // Opens the input method the user's locale and XMODIFIERS name, falling
  // back to the built-in one; without any, keys go untranslated.
  explicit InputMethod(Display* dpy);
  ~InputMethod();
  InputMethod(const InputMethod&) = delete;
  InputMethod& operator=(const InputMethod&) = delete;

  bool IsOpen() const { return im_ != nullptr; }
  void Attach(Window w);
  void Detach(Window w);
  void Focus(Window w, bool in);
  // True when the input method took the event (a dead key waiting for its
  // letter); such events are not handled further.
  bool Filter(XEvent& e);
  // The text a key press types and its key symbol.
  std::wstring Lookup(XKeyEvent& e, KeySym* sym);
  // The caret of a window, for a method that shows what it composes.
  void SetSpot(Window w, int x, int baseline);

  // Composing text reported by the method since the last call, per window,
  // in order.
  struct PreeditChange {
    Window window;
    std::wstring text;
    int caret;
  };
  std::vector<PreeditChange> TakePreedit();

  // The pre-edit style chosen for new windows: 2 the window draws, 1 the
  // method draws at the caret, 0 it shows nothing.
  int Style() const { return style_; }

  // What one window's input context has been told is composing.
  struct Context {
    InputMethod* owner = nullptr;
    Window window = 0;
    std::wstring text;
    int caret = 0;
    void Report() { owner->pending_.push_back({window, text, caret}); }
  };

 private:
  Display* dpy_;
  XIM im_ = nullptr;
  int style_ = 0;
  std::unordered_map<Window, XIC> ics_;
  std::unordered_map<Window, std::unique_ptr<Context>> contexts_;
  std::vector<PreeditChange> pending_;
};

// A draw report applied to the composing text: length characters from
// first replaced by insert; out-of-range values are clamped.
void ApplyPreeditDraw(std::wstring& text, int first, int length, const std::wstring& insert);

// UTF-8 to UTF-32; invalid bytes become U+FFFD.
std::wstring DecodeUtf8(const char* s, int n);

}  // namespace kelvo::platform::x11

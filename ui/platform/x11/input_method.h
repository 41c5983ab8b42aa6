#pragma once
// The X input method: one per display, an input context per window, so dead
// keys and compose sequences type their characters ("ação").
#include <X11/Xlib.h>

#include <string>
#include <unordered_map>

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

 private:
  Display* dpy_;
  XIM im_ = nullptr;
  std::unordered_map<Window, XIC> ics_;
};

// UTF-8 to UTF-32; invalid bytes become U+FFFD.
std::wstring DecodeUtf8(const char* s, int n);

}  // namespace kelvo::platform::x11

#include "ui/platform/x11/input_method.h"

#include <X11/Xutil.h>

#include <clocale>
#include <cstring>
#include <vector>

namespace kelvo::platform::x11 {

namespace {

// Xlib's input methods work in the locale's character set; a UTF-8 locale
// lets every character through. Only the character type is touched, and
// only when the program left it at "C".
void PrepareLocale() {
  const char* cur = std::setlocale(LC_CTYPE, nullptr);
  if (cur && std::strcmp(cur, "C") != 0 && std::strcmp(cur, "POSIX") != 0 && XSupportsLocale()) return;
  for (const char* name : {"", "C.UTF-8", "en_US.UTF-8"}) {
    const char* set = std::setlocale(LC_CTYPE, name);
    if (set && std::strcmp(set, "C") != 0 && XSupportsLocale()) return;
  }
  std::setlocale(LC_CTYPE, "C");
}

}  // namespace

std::wstring DecodeUtf8(const char* s, int n) {
  std::wstring out;
  for (int i = 0; i < n;) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    int len = b0 < 0x80 ? 1 : (b0 & 0xE0) == 0xC0 ? 2 : (b0 & 0xF0) == 0xE0 ? 3 : (b0 & 0xF8) == 0xF0 ? 4 : 0;
    char32_t c = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    bool ok = len > 0 && i + len <= n;
    for (int k = 1; ok && k < len; ++k) {
      const auto b = static_cast<unsigned char>(s[i + k]);
      ok = (b & 0xC0) == 0x80;
      c = (c << 6) | (b & 0x3F);
    }
    static const char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (ok && (c < kMin[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) ok = false;
    out.push_back(ok ? static_cast<wchar_t>(c) : static_cast<wchar_t>(0xFFFD));
    i += ok ? len : 1;
  }
  return out;
}

InputMethod::InputMethod(Display* dpy) : dpy_(dpy) {
  PrepareLocale();
  XSetLocaleModifiers("");
  im_ = XOpenIM(dpy_, nullptr, nullptr, nullptr);
  if (!im_) {
    // The configured server is not there: the built-in method still composes.
    XSetLocaleModifiers("@im=none");
    im_ = XOpenIM(dpy_, nullptr, nullptr, nullptr);
  }
}

InputMethod::~InputMethod() {
  for (auto& [w, ic] : ics_) XDestroyIC(ic);
  if (im_) XCloseIM(im_);
}

void InputMethod::Attach(Window w) {
  if (!im_ || ics_.count(w)) return;
  XIC ic = XCreateIC(im_, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, w, XNFocusWindow, w,
                     nullptr);
  if (!ic) return;
  long mask = 0;
  if (!XGetICValues(ic, XNFilterEvents, &mask, nullptr) && mask) {
    XWindowAttributes a;
    if (XGetWindowAttributes(dpy_, w, &a)) XSelectInput(dpy_, w, a.your_event_mask | mask);
  }
  ics_[w] = ic;
}

void InputMethod::Detach(Window w) {
  auto it = ics_.find(w);
  if (it == ics_.end()) return;
  XDestroyIC(it->second);
  ics_.erase(it);
}

void InputMethod::Focus(Window w, bool in) {
  auto it = ics_.find(w);
  if (it == ics_.end()) return;
  if (in)
    XSetICFocus(it->second);
  else
    XUnsetICFocus(it->second);
}

bool InputMethod::Filter(XEvent& e) { return im_ && XFilterEvent(&e, None); }

std::wstring InputMethod::Lookup(XKeyEvent& e, KeySym* sym) {
  *sym = NoSymbol;
  auto it = ics_.find(e.window);
  if (it == ics_.end()) {
    char buf[64];
    const int n = XLookupString(&e, buf, sizeof buf, sym, nullptr);
    return DecodeUtf8(buf, n);
  }
  std::vector<char> buf(64);
  Status status = 0;
  int n = Xutf8LookupString(it->second, &e, buf.data(), static_cast<int>(buf.size()), sym, &status);
  if (status == XBufferOverflow) {
    buf.resize(n + 1);
    n = Xutf8LookupString(it->second, &e, buf.data(), static_cast<int>(buf.size()), sym, &status);
  }
  if (status != XLookupKeySym && status != XLookupBoth) *sym = NoSymbol;
  if (status != XLookupChars && status != XLookupBoth) return L"";
  return DecodeUtf8(buf.data(), n);
}

}  // namespace kelvo::platform::x11

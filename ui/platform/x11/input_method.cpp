/*
 * Wraps an Xlib input method. The constructor makes sure the character-type locale is one X
 * supports, opens the configured method or the built-in one, and records the richest pre-edit
 * style offered. Attach gives each window its own input context; with the callback style, that
 * context's callbacks keep the composed text and caret in a per-window Context and call Report.
 * Key events go through Filter first, and Lookup turns the ones it does not swallow into text.
 * Detach removes a window's context, its Context and its entries in pending_, and TakePreedit
 * hands pending_ over and empties it.
 */
#include "ui/platform/x11/input_method.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <clocale>
#include <cstring>
#include <vector>

namespace kelvo::platform::x11 {

namespace {

// Xlib's input methods work in the locale's character set; a UTF-8 locale
// lets every character through. Only the character type is touched, and
// only when the program left it at "C".
void PrepareLocale() {
  // The current setting is kept if it is neither C nor POSIX and X supports it.
  const char* cur = std::setlocale(LC_CTYPE, nullptr);
  if (cur && std::strcmp(cur, "C") != 0 && std::strcmp(cur, "POSIX") != 0 && XSupportsLocale()) return;
  // "" takes the setting from the environment. The names are tried in order, and the first that is
  // not C and that X supports is kept.
  for (const char* name : {"", "C.UTF-8", "en_US.UTF-8"}) {
    const char* set = std::setlocale(LC_CTYPE, name);
    if (set && std::strcmp(set, "C") != 0 && XSupportsLocale()) return;
  }
  // None was accepted, so the character type goes back to C.
  std::setlocale(LC_CTYPE, "C");
}

}  // namespace

namespace {

// Pre-edit callbacks are XICProcs; only the start's answer is read.
Bool PreeditStart(XIC, XPointer data, XPointer) {
  auto* ctx = reinterpret_cast<InputMethod::Context*>(data);
  ctx->text.clear();
  ctx->caret = 0;
  return -1;  // no length limit
}

Bool PreeditDone(XIC, XPointer data, XPointer) {
  auto* ctx = reinterpret_cast<InputMethod::Context*>(data);
  ctx->text.clear();
  ctx->caret = 0;
  // Report runs with the text and caret already cleared.
  ctx->Report();
  return True;
}

// The wide form is cut to length elements, while the multibyte form is read up to its terminating
// null.
std::wstring XimText(const XIMText* t) {
  if (!t || t->length == 0) return L"";
  if (t->encoding_is_wchar) {
    if (!t->string.wide_char) return L"";
    return std::wstring(t->string.wide_char, t->string.wide_char + t->length);
  }
  if (!t->string.multi_byte) return L"";
  // The locale is UTF-8 (see PrepareLocale).
  return DecodeUtf8(t->string.multi_byte, static_cast<int>(std::strlen(t->string.multi_byte)));
}

Bool PreeditDraw(XIC, XPointer data, XPointer call) {
  auto* ctx = reinterpret_cast<InputMethod::Context*>(data);
  auto* d = reinterpret_cast<XIMPreeditDrawCallbackStruct*>(call);
  if (!d) return True;
  // A change without text gives an empty insert, which deletes the range.
  ApplyPreeditDraw(ctx->text, d->chg_first, d->chg_length, XimText(d->text));
  ctx->caret = std::clamp(d->caret, 0, static_cast<int>(ctx->text.size()));
  ctx->Report();
  return True;
}

Bool PreeditCaret(XIC, XPointer data, XPointer call) {
  auto* ctx = reinterpret_cast<InputMethod::Context*>(data);
  auto* c = reinterpret_cast<XIMPreeditCaretCallbackStruct*>(call);
  if (!c) return True;
  const int n = static_cast<int>(ctx->text.size());
  switch (c->direction) {
    case XIMForwardChar: ctx->caret = std::min(n, ctx->caret + 1); break;
    case XIMBackwardChar: ctx->caret = std::max(0, ctx->caret - 1); break;
    case XIMLineStart: ctx->caret = 0; break;
    case XIMLineEnd: ctx->caret = n; break;
    case XIMAbsolutePosition: ctx->caret = std::clamp(c->position, 0, n); break;
    // Other directions leave the caret where it is.
    default: break;
  }
  // The final caret is written back into the call structure.
  c->position = ctx->caret;
  ctx->Report();
  return True;
}

}  // namespace

// Out-of-range values are clamped. For text "abc", first 1, length 1 and insert "xy" give "axyc";
// first 5 becomes 3 and length 0, so the insert is appended.
void ApplyPreeditDraw(std::wstring& text, int first, int length, const std::wstring& insert) {
  const int n = static_cast<int>(text.size());
  first = std::clamp(first, 0, n);
  length = std::clamp(length, 0, n - first);
  text.replace(static_cast<size_t>(first), static_cast<size_t>(length), insert);
}

// Decodes the first n bytes of s, which need no terminator. C3 A9 gives len 2 and c = (0x03 << 6)
// | 0x29 = 0xE9.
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
    // Overlong forms, values above 0x10FFFF and surrogates are rejected like malformed bytes.
    if (ok && (c < kMin[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) ok = false;
    out.push_back(ok ? static_cast<wchar_t>(c) : static_cast<wchar_t>(0xFFFD));
    // A bad sequence yields one U+FFFD and advances a single byte, so the following byte is
    // examined afresh.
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
  if (!im_) return;
  XIMStyles* styles = nullptr;
  if (XGetIMValues(im_, XNQueryInputStyle, &styles, nullptr) || !styles) return;
  bool callbacks = false, position = false;
  for (int i = 0; i < styles->count_styles; ++i) {
    const XIMStyle s = styles->supported_styles[i];
    callbacks = callbacks || s == (XIMPreeditCallbacks | XIMStatusNothing);
    position = position || s == (XIMPreeditPosition | XIMStatusNothing);
  }
  XFree(styles);
  // 2 stands for callback pre-edit, 1 for position pre-edit and 0 for neither; Attach and SetSpot
  // read it.
  style_ = callbacks ? 2 : position ? 1 : 0;
}

InputMethod::~InputMethod() {
  for (auto& [w, ic] : ics_) XDestroyIC(ic);
  if (im_) XCloseIM(im_);
}

void InputMethod::Attach(Window w) {
  // Does nothing without an open method or when the window already has a context.
  if (!im_ || ics_.count(w)) return;
  XIC ic = nullptr;
  if (style_ == 2) {
    auto ctx = std::make_unique<Context>();
    ctx->owner = this;
    ctx->window = w;
    // Each callback gets the window's Context as client data. contexts_ owns it only when
    // XCreateIC succeeds; otherwise it is freed at the end of the block.
    const auto data = reinterpret_cast<XPointer>(ctx.get());
    XICCallback start{data, &PreeditStart};
    XICCallback done{data, &PreeditDone};
    XICCallback draw{data, &PreeditDraw};
    XICCallback caret{data, &PreeditCaret};
    XVaNestedList attr = XVaCreateNestedList(0, XNPreeditStartCallback, &start, XNPreeditDoneCallback, &done,
                                             XNPreeditDrawCallback, &draw, XNPreeditCaretCallback, &caret, nullptr);
    ic = XCreateIC(im_, XNInputStyle, XIMPreeditCallbacks | XIMStatusNothing, XNClientWindow, w, XNFocusWindow, w,
                   XNPreeditAttributes, attr, nullptr);
    XFree(attr);
    if (ic) contexts_[w] = std::move(ctx);
  } else if (style_ == 1) {
    XPoint spot{0, 0};
    XVaNestedList attr = XVaCreateNestedList(0, XNSpotLocation, &spot, nullptr);
    ic = XCreateIC(im_, XNInputStyle, XIMPreeditPosition | XIMStatusNothing, XNClientWindow, w, XNFocusWindow, w,
                   XNPreeditAttributes, attr, nullptr);
    XFree(attr);
  }
  // A method that refuses its own style still composes without showing.
  if (!ic)
    ic = XCreateIC(im_, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, w, XNFocusWindow, w,
                   nullptr);
  if (!ic) return;
  long mask = 0;
  // The events the method asks for are added to the window's current mask, so XFilterEvent
  // receives them.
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
  contexts_.erase(w);
  // Queued changes for the window are discarded, so none outlive its context.
  std::erase_if(pending_, [w](const PreeditChange& p) { return p.window == w; });
}

void InputMethod::SetSpot(Window w, int x, int baseline) {
  auto it = ics_.find(w);
  if (it == ics_.end() || style_ != 1) return;
  // The coordinates are narrowed to short, XPoint's field type.
  XPoint spot{static_cast<short>(x), static_cast<short>(baseline)};
  XVaNestedList attr = XVaCreateNestedList(0, XNSpotLocation, &spot, nullptr);
  XSetICValues(it->second, XNPreeditAttributes, attr, nullptr);
  XFree(attr);
}

std::vector<InputMethod::PreeditChange> InputMethod::TakePreedit() {
  std::vector<PreeditChange> out;
  out.swap(pending_);
  return out;
}

void InputMethod::Focus(Window w, bool in) {
  auto it = ics_.find(w);
  if (it == ics_.end()) return;
  if (in)
    XSetICFocus(it->second);
  else
    XUnsetICFocus(it->second);
}

// True means the method took the event, and the caller should not handle it.
bool InputMethod::Filter(XEvent& e) { return im_ && XFilterEvent(&e, None); }

std::wstring InputMethod::Lookup(XKeyEvent& e, KeySym* sym) {
  *sym = NoSymbol;
  auto it = ics_.find(e.window);
  // Windows without a context fall back to XLookupString.
  if (it == ics_.end()) {
    char buf[64];
    const int n = XLookupString(&e, buf, sizeof buf, sym, nullptr);
    return DecodeUtf8(buf, n);
  }
  std::vector<char> buf(64);
  Status status = 0;
  int n = Xutf8LookupString(it->second, &e, buf.data(), static_cast<int>(buf.size()), sym, &status);
  // On overflow, Xutf8LookupString returns the size it needs; the buffer is grown to that size and
  // the lookup repeated.
  if (status == XBufferOverflow) {
    buf.resize(n + 1);
    n = Xutf8LookupString(it->second, &e, buf.data(), static_cast<int>(buf.size()), sym, &status);
  }
  // sym is kept only when the status says it was filled, and text is returned only when characters
  // came back.
  if (status != XLookupKeySym && status != XLookupBoth) *sym = NoSymbol;
  if (status != XLookupChars && status != XLookupBoth) return L"";
  return DecodeUtf8(buf.data(), n);
}

}  // namespace kelvo::platform::x11

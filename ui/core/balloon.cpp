/*
 * Tip-style popup windows: a shared base creates a layered, topmost, non-activating window,
 * renders into an offscreen cairo canvas and pushes the result with UpdateLayeredWindow. Each base
 * instance adds itself to a mutex-guarded list on construction and removes itself on destruction;
 * HideTipWindows walks that list to hide the visible ones. MAirBladder places a balloon beside an
 * anchor point according to its mode, keeps it on screen, leaves a band for an arrow image facing
 * the anchor, and hides after 5 seconds unless its type is 4. CKeyboardTips shows a fixed-size,
 * three-line card above or below a key. Texts are cut to 512 characters before layout.
 */
#include "kelvo/scale.h"
#include "kelvo/balloon.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include "kelvo/render.h"
#include "ui/platform/common/wide.h"
#include "ui/platform/common/platform.h"
#include "ui/platform/gfx/canvas.h"
#include "ui/core/tooltip_window.h"
#include "ui/core/transient.h"

namespace kelvo {
namespace pf = kelvo::platform;

namespace {
// The style passed by CreateTip, with the visible bit cleared so the window starts hidden.
constexpr unsigned long kTipStyle = 0x96000080ul & ~static_cast<unsigned long>(pf::WS_VISIBLE);

// One more than the number of newlines: L"a\nb" is 2 lines, and empty text is 1.
int CountLines(const std::wstring& t) { return 1 + static_cast<int>(std::count(t.begin(), t.end(), L'\n')); }

// Any text length is laid out in bounded time: more than fits a tip is cut.
constexpr size_t kMaxTipText = 512;
// Null becomes empty, and longer text is cut to kMaxTipText characters.
std::wstring Bounded(const wchar_t* text) {
  std::wstring t = text ? text : L"";
  if (t.size() > kMaxTipText) t.resize(kMaxTipText);
  return t;
}

// Depth of the arrow band on the side facing the anchor.
constexpr int kArrowBand = 8;
}  // namespace

// ---------------------------------------------------------------------------
// Shared window behaviour

namespace {
// Guards the list of live tip windows, which constructors, destructors and HideTipWindows all
// touch.
std::mutex g_tipsMu;
std::vector<TipWindowBase*>& Tips() {
  // A function-local static, so the list exists before the first tip registers.
  static std::vector<TipWindowBase*> tips;
  return tips;
}
}  // namespace

void RegisterTipWindow(TipWindowBase* tip) {
  std::lock_guard g(g_tipsMu);
  Tips().push_back(tip);
}

void UnregisterTipWindow(TipWindowBase* tip) {
  std::lock_guard g(g_tipsMu);
  auto& v = Tips();
  v.erase(std::remove(v.begin(), v.end(), tip), v.end());
}

void HideTipWindows() {
  // Handles are gathered under the lock and hidden after it is released, so ShowWindow runs
  // without the mutex held.
  std::vector<HWND> shown;
  {
    std::lock_guard g(g_tipsMu);
    for (TipWindowBase* t : Tips())
      if (t->GetSafeHwnd() && pf::IsWindowVisible(t->GetSafeHwnd())) shown.push_back(t->GetSafeHwnd());
  }
  for (HWND h : shown) pf::ShowWindow(h, pf::SW_HIDE);
  // Also hides the separate TooltipWindow instances.
  TooltipWindow::HideAll();
}

// Each instance stays in the shared list until destroyed; frame_ is the canvas that Present
// reuses.
TipWindowBase::TipWindowBase() : frame_(std::make_unique<Canvas>()) { RegisterTipWindow(this); }
TipWindowBase::~TipWindowBase() { UnregisterTipWindow(this); }

int TipWindowBase::LoadBKImage(const std::wstring& file) {
  back_ = Image::FromFile(Manager::SkinPath(file));
  return back_ ? 1 : 0;
}

int TipWindowBase::LoadBKImage(unsigned id, const std::wstring& type) {
  back_ = MRender::LoadImageFromIDResource(id, type, true);
  return back_ ? 1 : 0;
}

// Created with a 1x1 rect and a hidden style; PlaceAndPaint later sizes and shows the window.
HWND TipWindowBase::CreateTip(HWND owner, const wchar_t* title) {
  // Nothing shows until a message sizes the window.
  return Create(owner, title, kTipStyle,
                pf::WS_EX_TOOLWINDOW | pf::WS_EX_TOPMOST | pf::WS_EX_NOACTIVATE | pf::WS_EX_LAYERED, CRect(0, 0, 1, 1));
}

// Strips caption and thick frame from the style. Loads font resource 106; if the font is added,
// face_ becomes the named family when it is installed, else the file's own family. Otherwise face_
// is unchanged, and Render draws no text while it is empty.
int TipWindowBase::OnInitDialog() {
  if (!hwnd_) return 1;
  const auto style = static_cast<pf::DWORD>(pf::GetWindowLongPtr(hwnd_, pf::GWL_STYLE));
  pf::SetWindowLongPtr(hwnd_, pf::GWL_STYLE,
                       (style & ~static_cast<pf::DWORD>(pf::WS_CAPTION | pf::WS_THICKFRAME)) | pf::WS_CLIPSIBLINGS |
                           pf::WS_CLIPCHILDREN);
  const std::string file = Manager::ResourceFile(106, L"ttf", false);
  if (!file.empty() && AddPrivateFontFile(file)) {
    face_ = HasFontFamily(L"Open Sans Semibold") ? L"Open Sans Semibold" : Utf8ToWide(FontFileFamily(file));
  }
  return 1;
}

// Timer: hides the window. Focus loss: cancels the timer and hides if HidesOnFocusLoss says so.
// Mouse activation is refused so clicks never take focus. Paint only validates, since content
// arrives through the layered update. Size sets a rounded region and then falls through to
// CallPrevious like other messages.
LRESULT TipWindowBase::OnWindowMessage(unsigned msg, WPARAM w, LPARAM l) {
  switch (msg) {
    case pf::WM_TIMER:
      if (w == kTipHideTimerId) {
        KillTimer(kTipHideTimerId);
        ShowWindow(pf::SW_HIDE);
        return 0;
      }
      break;
    case pf::WM_KILLFOCUS:
      KillTimer(kTipHideTimerId);
      if (HidesOnFocusLoss()) ShowWindow(pf::SW_HIDE);
      return 0;
    case pf::WM_MOUSEACTIVATE: return pf::MA_NOACTIVATE;
    case pf::WM_PAINT: {
      pf::PAINTSTRUCT ps;
      pf::BeginPaint(hwnd_, &ps);
      pf::EndPaint(hwnd_, &ps);
      return 0;
    }
    case pf::WM_SIZE: {
      CRect c;
      GetClientRect(c);
      // The region is one pixel larger than the client area, with corner size 3; a maximised
      // window gets no region.
      pf::SetWindowRgn(hwnd_, pf::IsZoomed(hwnd_) ? nullptr : pf::CreateRoundRectRgn(0, 0, c.Width() + 1, c.Height() + 1, 3, 3), 1);
      break;
    }
    default: break;
  }
  return CallPrevious(msg, w, l);
}

void TipWindowBase::DrawBackground(Canvas& dc) {
  if (!back_) return;
  // The image fills the client area less one pixel at the right and bottom, as a nine-grid with
  // equal margins in frame mode; otherwise it is drawn at natural size at the top-left.
  const CRect r(0, 0, dc.Width() - 1, dc.Height() - 1);
  if (backMode_ == BACK_MODE_FRAME)
    dc.DrawNineGrid(*back_, r, 0, 0, back_->Width(), back_->Height(), backMargin_, backMargin_, backMargin_, backMargin_);
  else
    dc.DrawImage(*back_, 0, 0);
}

void TipWindowBase::Present() {
  if (!hwnd_) return;
  CRect c;
  GetClientRect(c);
  // An empty client area has nothing to show.
  if (c.Width() < 1 || c.Height() < 1) return;
  // The canvas is resized to the client area at the current display scale; the virtual Render
  // draws into it and the surface is flushed before the layered update at alpha 255.
  frame_->Reset(c.Width(), c.Height(), pf::DisplayScale());
  Render(*frame_);
  cairo_surface_flush(frame_->Surface());
  pf::UpdateLayeredWindow(hwnd_, nullptr, nullptr, frame_->Surface(), 255);
}

void TipWindowBase::PlaceAndPaint(const CRect& r) {
  if (!hwnd_ || r.IsRectEmpty()) return;
  // Moves, sizes and shows the window topmost without activating it, then repaints; an empty rect
  // does nothing.
  pf::SetWindowPos(hwnd_, pf::HWND_TOPMOST, r.left, r.top, r.Width(), r.Height(), pf::SWP_NOACTIVATE | pf::SWP_SHOWWINDOW);
  Present();
}

// ---------------------------------------------------------------------------
// Balloon

MAirBladder::MAirBladder() = default;

// Each arrow loader returns 1 when its image loaded. Because the result is assigned directly, a
// failed load also replaces the earlier image.
int MAirBladder::LoadArrowLImage(const std::wstring& f) { return (arrowL_ = Image::FromFile(Manager::SkinPath(f))) ? 1 : 0; }
int MAirBladder::LoadArrowRImage(const std::wstring& f) { return (arrowR_ = Image::FromFile(Manager::SkinPath(f))) ? 1 : 0; }
int MAirBladder::LoadArrowTImage(const std::wstring& f) { return (arrowT_ = Image::FromFile(Manager::SkinPath(f))) ? 1 : 0; }
int MAirBladder::LoadArrowLImage(unsigned id, const std::wstring& t) {
  return (arrowL_ = MRender::LoadImageFromIDResource(id, t, true)) ? 1 : 0;
}
int MAirBladder::LoadArrowRImage(unsigned id, const std::wstring& t) {
  return (arrowR_ = MRender::LoadImageFromIDResource(id, t, true)) ? 1 : 0;
}
int MAirBladder::LoadArrowTImage(unsigned id, const std::wstring& t) {
  return (arrowT_ = MRender::LoadImageFromIDResource(id, t, true)) ? 1 : 0;
}

void MAirBladder::SetTextColor(ARGB colour) {
  textColour_ = colour;
  // Repaints at once only when text is set and the window is visible.
  if (!text_.empty() && IsWindowVisible()) Present();
}

int MAirBladder::SetAirBladderMsg(const wchar_t* text, POINT anchor, AIRBLADDER_TYPE type, AIRBLADDER_MODE mode) {
  const std::wstring t = Bounded(text);
  // The same text, anchor, type and mode redo nothing. Otherwise centring is reset, AutoFit places
  // and paints, and a 5 s hide timer starts unless type is 4. Always returns 1.
  if (t == text_ && anchor.x == anchor_.x && anchor.y == anchor_.y && type == type_ && mode == mode_) return 1;
  centred_ = false;
  text_ = t;
  anchor_ = anchor;
  type_ = type;
  mode_ = mode;
  AutoFit();
  if (type_ != 4) SetTimer(kTipHideTimerId, 5000);
  return 1;
}

// Box for text W wide and lines * H tall, by mode. E.g. mode 1, anchor (100,200), 2 lines of 18
// px, W 120: E is 36, t = 200 - 18 - 10 = 172, giving (100,172,260,228). Unknown modes give an
// empty rect, which PlaceAndPaint ignores.
CRect MAirBladder::FitRect(int mode, int lines, int W, int H, POINT a) {
  const int x = a.x, y = a.y;
  int E = lines * H;
  switch (mode) {
    case 1: {
      const int t = y - E / 2 - 10;
      return CRect(x, t, x + W + 40, t + E + 20);
    }
    case 2: return CRect(x - W - 40, y - 27, x, y + E - 7);
    case 3: return CRect(x - 25, y, x + W + 15, y + E + 30);
    case 4: return CRect(x - (W + 30) / 2, y - E - 20, x - (W + 30) / 2 + W + 30, y);
    case 5: {
      // Mode 5 counts two fewer lines, at least 1. E.g. 1 line at H 18: the box runs from y - 10
      // to y - 27, height -17, which is below 38, so the bottom becomes top + 38.
      E = std::max(1, lines - 2) * H;
      CRect r(x, y - 10, x + W + 40, y + E - 45);
      // The literal box is upside down for short texts; keep one padded line.
      if (r.Height() < E + 20) r.bottom = r.top + E + 20;
      return r;
    }
    default: return CRect();
  }
}

// Measures at size 14 in face_, or in the manager's default font when face_ is empty. Single-line
// text and mode 4 are centred. Empty text places nothing.
void MAirBladder::AutoFit() {
  if (text_.empty()) return;
  const FontSpec font{face_.empty() ? Manager::GetFontName() : face_, 14, 0};
  Canvas probe;
  const TextExtent e = probe.MeasureText(text_, font);
  lines_ = CountLines(text_);
  lineHeight_ = static_cast<int>(std::ceil(e.lineHeight));
  if (lines_ == 1 || mode_ == 4) centred_ = true;
  placed_ = KeepOnScreen(FitRect(mode_, lines_, static_cast<int>(std::ceil(e.width)), lineHeight_, anchor_),
                         ScreenSize());
  PlaceAndPaint(placed_);
}

CSize TipWindowBase::ScreenSize() {
  return CSize(pf::GetSystemMetrics(pf::SM_CXSCREEN), pf::GetSystemMetrics(pf::SM_CYSCREEN));
}

// Shifts left or up when past the right or bottom edge, then right or down when past the left or
// top edge, so left and top win for rects larger than the screen. E.g. on a 1920-wide screen,
// 1850..2010 shifts by -90 to 1760..1920.
CRect TipWindowBase::KeepOnScreen(CRect r, CSize screen) {
  if (screen.cx <= 0 || screen.cy <= 0) return r;
  const int dx = r.right > screen.cx ? screen.cx - r.right : 0, dy = r.bottom > screen.cy ? screen.cy - r.bottom : 0;
  r.OffsetRect(dx, dy);
  r.OffsetRect(r.left < 0 ? -r.left : 0, r.top < 0 ? -r.top : 0);
  return r;
}

// The side of the balloon facing its anchor: 1 left, 2 right, 3 top, 4 bottom.
int MAirBladder::ArrowSide() const {
  switch (mode_) {
    case 1:
    case 5: return 1;
    case 2: return 2;
    case 3: return 3;
    case 4: return 4;
    default: return 0;
  }
}

void MAirBladder::Render(Canvas& dc) {
  // The body leaves a band on the anchor's side for the arrow pointing at it.
  const int side = ArrowSide();
  const int il = side == 1 ? kArrowBand : 0, ir = side == 2 ? kArrowBand : 0;
  const int it = side == 3 ? kArrowBand : 0, ib = side == 4 ? kArrowBand : 0;
  if (back_) {
    const CRect body(il, it, dc.Width() - 1 - ir, dc.Height() - 1 - ib);
    if (!body.IsRectEmpty()) {
      if (backMode_ == BACK_MODE_FRAME)
        dc.DrawNineGrid(*back_, body, 0, 0, back_->Width(), back_->Height(), backMargin_, backMargin_, backMargin_,
                        backMargin_);
      else
        dc.DrawImage(*back_, body.left, body.top);
    }
  }
  DrawArrow(dc, side);
  if (text_.empty() || face_.empty()) return;
  const FontSpec font{face_, 14, 0};
  const int boxH = lines_ * lineHeight_ + 2;
  // Centres lines_ * lineHeight_ within the height left after the arrow bands, then adds lines_ -
  // 1 px. E.g. height 60, no band, 2 lines of 18: (60 - 36) / 2 + 1 = 13.
  const int top = (dc.Height() - it - ib - lines_ * lineHeight_) / 2 + lines_ - 1 + it;
  TextFormat fmt;
  if (centred_) fmt = TextFormat{TextAlign::Center, TextAlign::Center, false, false};
  dc.DrawText(text_, CRect(8 + il, top, dc.Width() - 8 - ir, top + boxH), font, textColour_, fmt);
}

// The arrow sits where the anchor is: the left or right edge at the
// anchor's height, the top edge at its x, or the bottom edge's middle.
void MAirBladder::DrawArrow(Canvas& dc, int side) {
  // Each arrow is clamped so it stays fully inside the balloon along its edge, whatever the
  // anchor.
  const int w = dc.Width(), h = dc.Height();
  const POINT a = ArrowTip();
  switch (side) {
    case 1:
      if (arrowL_) dc.DrawImage(*arrowL_, 0, std::clamp(a.y - arrowL_->Height() / 2, 0, std::max(0, h - arrowL_->Height())));
      break;
    case 2:
      if (arrowR_)
        dc.DrawImage(*arrowR_, w - arrowR_->Width(),
                     std::clamp(a.y - arrowR_->Height() / 2, 0, std::max(0, h - arrowR_->Height())));
      break;
    case 3:
      if (arrowT_) dc.DrawImage(*arrowT_, std::clamp(a.x - arrowT_->Width() / 2, 0, std::max(0, w - arrowT_->Width())), 0);
      break;
    case 4:
      if (arrowT_) {
        // The top arrow turned over.
        cairo_t* cr = dc.Context();
        cairo_save(cr);
        cairo_translate(cr, std::clamp(a.x - arrowT_->Width() / 2, 0, std::max(0, w - arrowT_->Width())), h);
        cairo_scale(cr, 1, -1);
        cairo_set_source_surface(cr, arrowT_->Surface(), 0, 0);
        cairo_paint(cr);
        cairo_restore(cr);
      }
      break;
    default: break;
  }
}

// The anchor in the balloon's own coordinates (where it was placed).
POINT MAirBladder::ArrowTip() const {
  // Valid only after AutoFit has set placed_.
  return POINT{anchor_.x - placed_.left, anchor_.y - placed_.top};
}

// ---------------------------------------------------------------------------
// Key tip

CKeyboardTips::CKeyboardTips() = default;

int CKeyboardTips::SetAirBladderMsg(const wchar_t* name, const wchar_t* line1, const wchar_t* line2, POINT anchor) {
  const std::wstring n = Bounded(name), a = Bounded(line1), b = Bounded(line2);
  if (n == name_ && a == line1_ && b == line2_ && anchor.x == anchor_.x && anchor.y == anchor_.y) return 1;
  name_ = n;
  line1_ = a;
  line2_ = b;
  anchor_ = anchor;
  // Fixed kind: type 5, mode 4.
  type_ = 5;
  mode_ = 4;
  // An empty name is stored but shows nothing and starts no timer.
  if (name_.empty()) return 1;
  PlaceAndPaint(TipRect(anchor, keyBottom_, ScreenSize()));
  SetTimer(kTipHideTimerId, 5000);
  return 1;
}

CRect CKeyboardTips::TipRect(POINT anchor, int keyBottom, CSize screen) {
  // A 190x100 card centred on the anchor's x, with its bottom at the anchor's y. If its top would
  // be above the screen and keyBottom lies below the anchor, the card goes below the key instead.
  // E.g. anchor (300,40), keyBottom 80: top -60 moves to 80..180.
  CRect r(anchor.x - 95, anchor.y - 100, anchor.x + 95, anchor.y);
  // No room above the key: below it instead of over it.
  if (r.top < 0 && keyBottom > anchor.y) r = CRect(anchor.x - 95, keyBottom, anchor.x + 95, keyBottom + 100);
  return KeepOnScreen(r, screen);
}

// Three centred rows in fixed bands: the name and line1 at size 14, and line2 at size 18; the name
// uses its own colour.
void CKeyboardTips::Render(Canvas& dc) {
  DrawBackground(dc);
  if (name_.empty() || face_.empty()) return;
  const int w = dc.Width();
  const TextFormat centred{TextAlign::Center, TextAlign::Center, false, false};
  dc.DrawText(name_, CRect(10, 8, w - 10, 28), FontSpec{face_, 14, 0}, 0xFFC8C8C8, centred);
  dc.DrawText(line1_, CRect(10, 35, w - 10, 55), FontSpec{face_, 14, 0}, 0xFFFFFFFF, centred);
  dc.DrawText(line2_, CRect(10, 63, w - 10, 83), FontSpec{face_, 18, 0}, 0xFFFFFFFF, centred);
}

}  // namespace kelvo

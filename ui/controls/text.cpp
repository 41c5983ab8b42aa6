/*
 * Draws two skinned label controls, MText and CTextArea, each registered under a name so a factory
 * can build it from a parent, id, rect, title and flags. Each setter stores its value and calls
 * UpdateControl to request a repaint. Drawing goes through DrawCached, whose callback paints into
 * a slot rectangle. MText lays out an optional icon frame, then draws its text in one of three
 * ways: wrapped across lines, on one ellipsised line, or as three pieces so that a marked
 * substring of the title gets its own colour. CTextArea fills a background (a row-by-row alpha
 * wash, a framed fill or a plain fill) and draws its ellipsised title inset by 6 pixels on each
 * side.
 */
#include "kelvo/controls/text.h"

#include "kelvo/paint_manager.h"
#include "kelvo/render.h"
#include "ui/controls/button_util.h"
#include "ui/platform/gfx/canvas.h"

namespace kelvo {
namespace {

// One factory serves both registrations in this file; it forwards every argument to the control's
// constructor and hands the new object to the caller.
template <class T>
MControl* Make(MObject* parent, unsigned id, CRect rect, const wchar_t* title, int visible, int enabled) {
  return new T(parent, id, rect, title, visible, enabled);
}
// Registers MText under its name so skins can build it by that name through Make.
const ControlRegistration kTextReg(L"MText", &Make<MText>);

// Pixels between the icon frame and the start of the text; used only by TextStart.
constexpr int kIconGap = 5;
// Multi-line labels may hold more, but still a bounded amount.
constexpr size_t kMaxMultiLineChars = 20000;

}  // namespace

MText::MText(MObject* parent, unsigned id, CRect rect, const wchar_t* title, int visible, int enabled)
    : MControlFont(parent, id, rect, title, visible, enabled, 1) {}

// Loads the icon strip through the base class, then passes the result and the file name to
// CheckLoaded, whose value is returned.
int MText::SetImage(const wchar_t* file, int count) {
  return controls::CheckLoaded(MControlFont::SetImage(file, count), file);
}

// A null mark becomes empty, which MarkPosition treats as no mark, so the title is then drawn
// plainly.
void MText::SetMarkText(const wchar_t* mark) {
  mark_ = mark ? mark : L"";
  UpdateControl(1, 0);
}

void MText::SetMarkText(const wchar_t* mark, ARGB colour, int start) {
  mark_ = mark ? mark : L"";
  markColour_ = colour;
  markStart_ = start;
  UpdateControl(1, 0);
}

// Sets the title and the mark but keeps the earlier mark colour.
void MText::SetTitleMarkText(const wchar_t* title, const wchar_t* mark, int start) {
  SetControlTitle(title);
  mark_ = mark ? mark : L"";
  markStart_ = start;
  UpdateControl(1, 0);
}

// Delegates so the mark, colour and start are stored and the repaint is requested after the title
// has changed.
void MText::SetMarkText(const wchar_t* title, const wchar_t* mark, ARGB colour, int start) {
  SetControlTitle(title);
  SetMarkText(mark, colour, start);
}

void MText::EnableTextBack(int on, ARGB colour) {
  textBack_ = on ? 1 : 0;
  textBackColour_ = colour;
  UpdateControl(1, 0);
}

void MText::EnableShadow(int on) {
  shadow_ = on ? 1 : 0;
  UpdateControl(1, 0);
}

void MText::EnableMultiLine(int on) {
  multiLine_ = on ? 1 : 0;
  UpdateControl(1, 0);
}

void MText::EnableVCenter(int on) {
  vCenter_ = on ? 1 : 0;
  UpdateControl(1, 0);
}

// Negative widths become 0; the bar child is moved at once so it matches the new width.
void MText::EnableScrollBar(int on, int width) {
  scrollBar_ = on ? 1 : 0;
  scrollWidth_ = std::max(0, width);
  PlaceScrollBar();
  UpdateControl(1, 0);
}

// The scroll bar must follow the new rect, so it is repositioned after the base class stores that
// rect.
void MText::SetControlRect(CRect rect) {
  MControlFont::SetControlRect(rect);
  PlaceScrollBar();
}

// With the bar off nothing moves; otherwise each child with id 1 is placed in a strip scrollWidth_
// wide along the right edge, at full height.
void MText::PlaceScrollBar() {
  if (!scrollBar_) return;
  for (MControl* c : controls_)
    if (c->GetControlID() == 1)
      c->SetControlRect(CRect(rect_.right - scrollWidth_, rect_.top, rect_.right, rect_.bottom));
}

// Repaints when child 1 reports that its position changed; every message returns 0.
long MText::OnBaseMessage(unsigned id, unsigned code, unsigned, long) {
  if (id == 1 && code == NOTIFY_POS_CHANGED) UpdateControl(1, 0);
  return 0;
}

// Horizontal offset of the text inside the slot: with an image whose frame width is positive, e.g.
// 16, the text starts at 16 + 5 = 21; otherwise at 0.
int MText::TextStart() const { return (image_ && frameWidth_ > 0) ? frameWidth_ + kIconGap : 0; }

// Index of the first occurrence of mark_ in title_ at or after markStart_, or -1 when the mark is
// empty, the start is negative or past the title's end, or nothing matches. E.g. title L"Hello
// World", mark L"World", start 0 gives 6.
int MText::MarkPosition() const {
  if (mark_.empty() || markStart_ < 0 || static_cast<size_t>(markStart_) > title_.size()) return -1;
  const size_t at = title_.find(mark_, static_cast<size_t>(markStart_));
  return at == std::wstring::npos ? -1 : static_cast<int>(at);
}

void MText::Paint(Canvas& c, const CRect& slot) {
  if (textBack_) c.FillRect(slot, textBackColour_);
  const int start = TextStart();
  // The icon's first frame is drawn at the slot's left edge, centred vertically.
  if (controls::HasFrames(*this)) {
    const int y = slot.top + (slot.Height() - frameHeight_) / 2;
    c.DrawImage(*image_, CRect(slot.left, y, slot.left + frameWidth_, y + frameHeight_), 0, 0, frameWidth_,
                frameHeight_);
  }
  // The text box begins after the icon and stops short of the scroll bar's strip when the bar is
  // on.
  CRect box(slot.left + start, slot.top, slot.right - (scrollBar_ ? scrollWidth_ : 0), slot.bottom);
  const FontSpec font = GetGDIFont();
  TextFormat fmt = GetTextFormat();
  // With a shadow, the same text is drawn first one pixel right and down in shadowColour_, so the
  // main text lands on top of it.
  auto draw = [&](const std::wstring& text, CRect r, ARGB colour) {
    if (shadow_) {
      CRect s = r;
      s.OffsetRect(1, 1);
      c.DrawText(text, s, font, shadowColour_, fmt);
    }
    c.DrawText(text, r, font, colour, fmt);
  };
  // Multi-line mode ignores the mark: it wraps the title, capped at kMaxMultiLineChars, and
  // centres the lines vertically only when vCenter_ is set.
  if (multiLine_) {
    fmt.wrap = true;
    if (vCenter_) fmt.lineAlign = TextAlign::Center;
    draw(controls::ShownText(title_, true, kMaxMultiLineChars), box, textColour_);
    return;
  }
  const int at = MarkPosition();
  // No mark found: the title is drawn on one line, ellipsised when too wide.
  if (at < 0) {
    fmt.ellipsis = true;
    draw(controls::ShownText(title_), box, textColour_);
    return;
  }
  // Three pieces on one line, left to right from the text start.
  const std::wstring before = controls::ShownText(title_.substr(0, at));
  const std::wstring mark = controls::ShownText(mark_);
  const std::wstring after = controls::ShownText(title_.substr(at + mark_.size()));
  // Near alignment is forced because each piece's left edge is placed from the measured widths.
  fmt.align = TextAlign::Near;
  // Widths are rounded to the nearest pixel, e.g. 41.6 becomes 42.
  const int wb = static_cast<int>(c.MeasureText(before, font).width + 0.5);
  const int wm = static_cast<int>(c.MeasureText(mark, font).width + 0.5);
  draw(before, box, textColour_);
  CRect r = box;
  // The mark starts 2 px after the text before it, and the rest starts 4 px after both; e.g. wb 42
  // and wm 30 put the mark at left + 44 and the rest at left + 76. A piece that would start at or
  // past the box's right edge is skipped.
  r.left = box.left + wb + 2;
  if (r.left < box.right) draw(mark, r, markColour_);
  r.left = box.left + wb + wm + 4;
  if (r.left < box.right) draw(after, r, textColour_);
}

void MText::DrawControl(Canvas& dc, CRect clip) {
  // Paint runs inside DrawCached, which supplies the canvas and slot; the frame index it passes is
  // ignored.
  DrawCached(dc, clip, 1, 0, [this](Canvas& c, const CRect& slot, int) { Paint(c, slot); });
}

// ---------------------------------------------------------------------------

namespace {
const ControlRegistration kTextAreaReg(L"CTextArea", &Make<CTextArea>);
}

CTextArea::CTextArea(MObject* parent, unsigned id, CRect rect, const wchar_t* title, int visible, int enabled)
    : MControlFont(parent, id, rect, title, visible, enabled, 1) {
  // Starts with hAlign_ set to 1, unlike MText.
  hAlign_ = 1;
}

// Both percentages are clamped to 0..100; both at 0 means no wash.
void CTextArea::SetTransparent(int topPercent, int bottomPercent, COLORREF colour) {
  topPercent_ = std::clamp(topPercent, 0, 100);
  bottomPercent_ = std::clamp(bottomPercent, 0, 100);
  colour_ = colour;
  UpdateControl(1, 0);
}

// The third argument is ignored.
void CTextArea::SetFrame(int on, ARGB frameColour, int) {
  frame_ = on ? 1 : 0;
  frameColour_ = frameColour;
  UpdateControl(1, 0);
}

void CTextArea::DrawControl(Canvas& dc, CRect clip) {
  DrawCached(dc, clip, 1, 0, [this](Canvas& c, const CRect& slot, int) {
    const int n = slot.Height();
    // Wash: alpha = 255 - 255 * percent / 100, so 0% gives 255 and 40% gives 153. Each row's alpha
    // is interpolated from top to bottom; with 0% and 100% over 10 rows, row 5 gets 255 + 5 * (0 -
    // 255) / 10 = 255 - 127 = 128 (integer division truncates).
    if (topPercent_ || bottomPercent_) {
      // The same row-by-row wash as CArea.
      const int aTop = 255 - 255 * topPercent_ / 100, aBottom = 255 - 255 * bottomPercent_ / 100;
      for (int i = 0; i < n; ++i) {
        const int a = aTop + i * (aBottom - aTop) / std::max(1, n);
        c.FillRect(CRect(slot.left, slot.top + i, slot.right, slot.top + i + 1), ColorRefToArgb(colour_, a));
      }
    } else if (frame_) {
      // Frame: the whole slot is filled with the frame colour, then the rect 1 px inside is filled
      // with colour_, leaving a 1 px border.
      c.FillRect(slot, frameColour_);
      CRect in = slot;
      in.DeflateRect(1);
      c.FillRect(in, ColorRefToArgb(colour_));
    } else {
      c.FillRect(slot, ColorRefToArgb(colour_));
    }
    const std::wstring text = controls::ShownText(title_);
    // An empty title stops drawing after the background.
    if (text.empty()) return;
    TextFormat fmt = GetTextFormat();
    fmt.ellipsis = true;
    CRect box = slot;
    box.DeflateRect(6, 0, 6, 0);
    c.DrawText(text, box, GetGDIFont(), textColour_, fmt);
  });
}

}  // namespace kelvo

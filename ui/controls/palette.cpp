/*
 * Implements three colour-choosing controls: a grid of colour swatches with a hex readout, a slot
 * variant whose selected swatch is rewritten by new colours, and an HSV field-and-bar picker.
 * MPalette builds one CColorButton child per colour, lays them out as square cells and maps their
 * message ids back to swatch indices. The selected colour lives in colour_, and a pick raises
 * NOTIFY_COLOR_CHANGED with it. CColorPalette keeps hue and saturation as the thumb position in
 * its field and brightness in value_, converting with Hsv and ToHsv.
 */
#include "kelvo/controls/palette.h"

#include <cmath>
#include <cwchar>

#include "kelvo/controls/color_button.h"
#include "kelvo/manager.h"
#include "kelvo/paint_manager.h"
#include "kelvo/render.h"
#include "ui/controls/button_util.h"
#include "ui/platform/gfx/canvas.h"

namespace kelvo {
namespace {

// One template gives each registration below a factory that forwards the common constructor
// arguments.
template <class T>
MControl* Make(MObject* parent, unsigned id, CRect rect, const wchar_t* title, int visible, int enabled) {
  return new T(parent, id, rect, title, visible, enabled);
}
const ControlRegistration kPaletteReg(L"MPalette", &Make<MPalette>);
const ControlRegistration kColorPaletteReg(L"CColorPalette", &Make<CColorPalette>);
const ControlRegistration kColorSelectReg(L"CColorSelect", &Make<CColorSelect>);

// Pixel sizes: the hex readout row at the bottom, the spacing between cells and areas, and the
// brightness bar width.
constexpr int kInfoHeight = 26;
constexpr int kGap = 4;
constexpr int kBarWidth = 14;
constexpr ARGB kSubtle = 0xFF8A94A6;

// Default colours, used when a palette is initialised with no swatches.
const std::vector<COLORREF> kStandard = {
    RGB(255, 0, 0),   RGB(255, 128, 0), RGB(255, 255, 0), RGB(0, 255, 0),   RGB(0, 255, 255), RGB(0, 0, 255),
    RGB(128, 0, 255), RGB(255, 0, 255), RGB(255, 255, 255), RGB(255, 160, 160), RGB(255, 210, 128),
    RGB(160, 255, 160), RGB(128, 200, 255), RGB(180, 160, 255), RGB(255, 128, 200), RGB(128, 128, 128)};

// May return null; the failure is logged, and DrawThumb then falls back to a drawn ring.
std::shared_ptr<Image> Thumb() {
  auto img = Image::FromFile(Manager::SkinPath(L"img_palette_thumb.png"));
  if (!img) controls::LogSkinOnce(L"img_palette_thumb.png", "cannot be loaded");
  return img;
}

// Centres the image on the point at its own size; without a usable image it strokes an 11-pixel
// white circle there.
void DrawThumb(Canvas& c, const std::shared_ptr<Image>& img, CPoint at) {
  if (img && img->Width() > 0 && img->Height() > 0) {
    const int w = img->Width(), h = img->Height();
    c.DrawImage(*img, CRect(at.x - w / 2, at.y - h / 2, at.x - w / 2 + w, at.y - h / 2 + h), 0, 0, w, h);
    return;
  }
  c.RoundRectPath(at.x - 5.5, at.y - 5.5, 11, 11, 5.5, 5.5);
  c.StrokePath(0xFFFFFFFF, 1.5);
}

// h in [0, 360), s and v in [0, 1].
COLORREF Hsv(double h, double s, double v) {
  // Standard sector conversion: c is chroma, x the second component, and m lifts all three to the
  // value. For h=120, s=1, v=1: c=1, x=0, m=0, giving RGB(0,255,0).
  const double c = v * s, x = c * (1 - std::fabs(std::fmod(h / 60.0, 2) - 1)), m = v - c;
  double r = 0, g = 0, b = 0;
  if (h < 60) r = c, g = x;
  else if (h < 120) r = x, g = c;
  else if (h < 180) g = c, b = x;
  else if (h < 240) g = x, b = c;
  else if (h < 300) r = x, b = c;
  else r = c, b = x;
  auto q = [m](double u) { return static_cast<unsigned>(std::lround((u + m) * 255)); };
  return RGB(q(r), q(g), q(b));
}

// Inverse of Hsv. For RGB(255,128,0): mx=1, mn=0, d=1, so v=1, s=1 and the red branch gives
// h=60*0.502≈30.1.
void ToHsv(COLORREF c, double& h, double& s, double& v) {
  const double r = GetRValue(c) / 255.0, g = GetGValue(c) / 255.0, b = GetBValue(c) / 255.0;
  const double mx = std::max({r, g, b}), mn = std::min({r, g, b}), d = mx - mn;
  v = mx;
  s = mx > 0 ? d / mx : 0;
  if (d <= 0) h = 0;
  else if (mx == r) h = 60 * std::fmod((g - b) / d, 6);
  else if (mx == g) h = 60 * ((b - r) / d + 2);
  else h = 60 * ((r - g) / d + 4);
  // fmod keeps the sign, so the red branch is negative when blue exceeds green; this wraps it into
  // [0, 360).
  if (h < 0) h += 360;
}

}  // namespace

std::wstring ColorHexText(COLORREF colour) {
  // Six hex digits plus the terminator; each channel is at most 255, so it takes exactly two
  // lowercase digits.
  wchar_t buf[8];
  std::swprintf(buf, 8, L"%02x%02x%02x", GetRValue(colour), GetGValue(colour), GetBValue(colour));
  return buf;
}

// ---------------------------------------------------------------------------
// MPalette

MPalette::MPalette(MObject* parent, unsigned id, CRect rect, const wchar_t* title, int visible, int enabled)
    : MPanel(parent, id, rect, visible) {
  enabled_ = enabled;
  if (title) title_ = title;
  scrollEnabled_ = 0;
}

void MPalette::InitControl(PaintManager* manager) {
  MPanel::InitControl(manager);
  thumb_ = Thumb();
  // Colours set before initialisation are kept; the standard set only fills an empty palette.
  if (swatches_.empty()) SetColors(kStandard);
}

void MPalette::SetGrid(int columns, int rows) {
  // Layout divides by columns_, so both counts stay at least 1.
  columns_ = std::max(1, columns);
  rows_ = std::max(1, rows);
  Layout();
  UpdateControl(1, 0);
}

CColorButton* MPalette::GetSwatch(int index) const {
  return (index >= 0 && index < static_cast<int>(swatches_.size())) ? swatches_[index] : nullptr;
}

void MPalette::SetColors(const std::vector<COLORREF>& colours) {
  // Old swatches are removed before new ones are made, so ids restart at kFirstSwatchId and
  // OnMessage can recover an index as id minus that base.
  for (CColorButton* s : swatches_) RemoveControl(s);
  swatches_.clear();
  // At most 256 swatches are created; any further colours are dropped.
  for (size_t i = 0; i < colours.size() && i < 256; ++i) {
    auto* s = new CColorButton(this, kFirstSwatchId + static_cast<unsigned>(i), CRect(), L"", 1, enabled_);
    s->SetManager(manager_);
    s->SetColor(colours[i]);
    s->SetGroupName(Group());
    AddControl(s);
    swatches_.push_back(s);
  }
  Layout();
  SyncSelection();
  UpdateControl(1, 0);
}

void MPalette::SyncSelection() {
  // Checks every swatch equal to colour_, so duplicated colours are all checked and an unmatched
  // colour leaves none checked.
  for (CColorButton* s : swatches_) s->SetControlCheck(s->GetColor() == colour_ ? 1 : 0);
}

std::vector<COLORREF> MPalette::GetColors() const {
  std::vector<COLORREF> out;
  for (CColorButton* s : swatches_) out.push_back(s->GetColor());
  return out;
}

void MPalette::SetSelectColor(COLORREF colour) {
  // Only the low 24 bits are stored, so a high byte in the argument never reaches the comparisons
  // or the readout.
  colour_ = colour & 0xFFFFFF;
  MPalette::SyncSelection();
  UpdateControl(1, 0);
}

CRect MPalette::InfoRect() const { return CRect(rect_.left, rect_.bottom - kInfoHeight, rect_.right, rect_.bottom); }

void MPalette::Layout() {
  const int n = static_cast<int>(swatches_.size());
  if (n == 0) return;
  // Rows grow to hold every swatch: 16 swatches in 8 columns need 2 rows even if rows_ is 1.
  const int rows = std::max(rows_, (n + columns_ - 1) / columns_);
  const int w = rect_.Width(), h = rect_.Height() - kInfoHeight - kGap;
  // Square cell side is the tighter of the per-column and per-row shares, minus the gap. With
  // width 200, height 130, 8 columns and 2 rows: h=100, min(204/8, 104/2)=25, cell 21.
  const int cell = std::max(0, std::min((w + kGap) / columns_, (h + kGap) / std::max(1, rows)) - kGap);
  for (int i = 0; i < n; ++i) {
    const int x = rect_.left + (i % columns_) * (cell + kGap), y = rect_.top + (i / columns_) * (cell + kGap);
    // When the area is too small for any cell, swatches get an empty rect.
    swatches_[i]->SetControlRect(cell > 0 ? CRect(x, y, x + cell, y + cell) : CRect());
    swatches_[i]->SetUpdate(0, 0);
  }
}

void MPalette::SetControlRect(CRect rect) {
  MPanel::SetControlRect(rect);
  Layout();
}

void MPalette::DrawInfo(Canvas& dc) {
  const CRect info = InfoRect();
  // The chip is a square 6 pixels shorter than the row, inset 3 pixels from its top.
  const int sw = info.Height() - 6;
  MRender::DrawRoundRectange(dc, info.left, info.top + 3, sw, sw, 4, ColorRefToArgb(colour_));
  dc.RoundRectPath(info.left + 0.5, info.top + 3.5, sw - 1, sw - 1, 4, 4);
  dc.StrokePath(0x40FFFFFF, 1);
  TextFormat fmt{TextAlign::Near, TextAlign::Center};
  FontSpec f = GetGDIFont();
  dc.DrawText(L"#" + GetHexText(), CRect(info.left + sw + 8, info.top, info.right, info.bottom), f,
              enabled_ ? textColour_ : 0xFF808080, fmt);
}

void MPalette::DrawControl(Canvas& dc, CRect clip) {
  // The swatches are drawn as children; the info line is drawn here.
  if (InfoRect().Intersects(clip)) DrawInfo(dc);
}

int MPalette::DrawSubControls(Canvas& dc, CRect clip) {
  MPanel::DrawSubControls(dc, clip);
  // Thumbs are drawn after the children so they sit on top of the checked swatches.
  for (CColorButton* s : swatches_)
    if (s->GetCheck() && s->GetRect().Intersects(clip)) DrawThumb(dc, thumb_, s->GetRect().CenterPoint());
  return 1;
}

// Only the readout row is repainted; the owner receives the new colour in lParam.
void MPalette::OnSwatch(int index) {
  CColorButton* s = GetSwatch(index);
  if (!s) return;
  colour_ = s->GetColor();
  UpdateControl(InfoRect(), 0, 1);
  SendMessageW(NOTIFY_COLOR_CHANGED, 0, static_cast<long>(colour_));
}

long MPalette::OnMessage(unsigned id, unsigned code, unsigned wParam, long lParam) {
  if (id >= kFirstSwatchId && id < kFirstSwatchId + swatches_.size()) {
    // Only a button-down selects; every other message from a swatch is swallowed by the return
    // below.
    if (code == NOTIFY_LBUTTONDOWN) OnSwatch(static_cast<int>(id - kFirstSwatchId));
    // Swatch presses and clicks stay inside: the owner hears the colour.
    return 0;
  }
  return MPanel::OnMessage(id, code, wParam, lParam);
}

// ---------------------------------------------------------------------------
// CColorSelect

CColorSelect::CColorSelect(MObject* parent, unsigned id, CRect rect, const wchar_t* title, int visible,
                           int enabled)
    : MPalette(parent, id, rect, title, visible, enabled) {
  // Defaults to a single row of eight slots.
  columns_ = 8;
  rows_ = 1;
}

// Exactly one slot ends up checked, even when other slots hold the same colour.
void CColorSelect::SelectSlot(int index) {
  CColorButton* s = GetSwatch(index);
  if (!s) return;
  selected_ = index;
  for (CColorButton* o : swatches_) o->SetControlCheck(o == s ? 1 : 0);
  colour_ = s->GetColor();
  UpdateControl(1, 0);
}

// Writes the colour into the selected slot instead of searching for a match; with no valid slot it
// only stores the colour.
void CColorSelect::SetSelectColor(COLORREF colour) {
  colour_ = colour & 0xFFFFFF;
  if (CColorButton* s = GetSwatch(selected_)) {
    s->SetColor(colour_);
    for (CColorButton* o : swatches_) o->SetControlCheck(o == s ? 1 : 0);
  }
  UpdateControl(1, 0);
}

void CColorSelect::SyncSelection() {
  if (swatches_.empty()) return;
  // Clamping keeps a slot selected after SetColors shrinks the list, and colour_ then takes that
  // slot's colour.
  SelectSlot(std::clamp(selected_, 0, static_cast<int>(swatches_.size()) - 1));
}

void CColorSelect::OnSwatch(int index) {
  // Records the slot before the base class reads its colour and notifies.
  selected_ = index;
  MPalette::OnSwatch(index);
}

// ---------------------------------------------------------------------------
// CColorPalette

CColorPalette::CColorPalette(MObject* parent, unsigned id, CRect rect, const wchar_t* title, int visible,
                             int enabled)
    : MControlFont(parent, id, rect, title, visible, enabled, 1) {
  // Derives the thumb position and value_ from the initial colour.
  SetSelectColor(colour_);
}

CColorPalette::~CColorPalette() = default;

void CColorPalette::InitControl(PaintManager*) { thumbImage_ = Thumb(); }

// The field leaves the bar width plus an 8-pixel gap on the right, and the readout row plus gap at
// the bottom.
CRect CColorPalette::FieldRect() const {
  return CRect(rect_.left, rect_.top, rect_.right - kBarWidth - 8, rect_.bottom - kInfoHeight - kGap);
}

CRect CColorPalette::BarRect() const {
  const CRect f = FieldRect();
  return CRect(rect_.right - kBarWidth, f.top, rect_.right, f.bottom);
}

// Returns black for an empty field; otherwise the point is clamped inside first.
COLORREF CColorPalette::FieldColorAt(CPoint pt) const {
  const CRect f = FieldRect();
  if (f.Width() < 1 || f.Height() < 1) return 0;
  const int x = std::clamp(pt.x, f.left, f.right - 1), y = std::clamp(pt.y, f.top, f.bottom - 1);
  // Hue runs left to right and saturation from 1 at the top to 0 on the bottom row. In a 180x100
  // field, a point 90 across and 33 down gives hue 180 and saturation 1-33/99≈0.667.
  const double hue = 360.0 * (x - f.left) / f.Width();
  const double sat = 1.0 - static_cast<double>(y - f.top) / std::max(1, f.Height() - 1);
  return Hsv(std::min(hue, 359.999), sat, value_);
}

void CColorPalette::SetSelectColor(COLORREF colour) {
  colour_ = colour & 0xFFFFFF;
  double h, s, v;
  ToHsv(colour_, h, s, v);
  value_ = v;
  const CRect f = FieldRect();
  // Inverts FieldColorAt: hue 180 in a 180-wide field puts the thumb 90 pixels from the left.
  thumb_ = CPoint(f.left + static_cast<int>(h / 360.0 * f.Width()),
                  f.top + static_cast<int>((1.0 - s) * std::max(0, f.Height() - 1)));
  UpdateControl(1, 0);
}

void CColorPalette::PickAt(CPoint pt) {
  const CRect f = FieldRect();
  if (f.IsRectEmpty()) return;
  thumb_ = CPoint(std::clamp(pt.x, f.left, f.right - 1), std::clamp(pt.y, f.top, f.bottom - 1));
  colour_ = FieldColorAt(thumb_);
  UpdateControl(1, 0);
  SendMessageW(NOTIFY_COLOR_CHANGED, 0, static_cast<long>(colour_));
}

void CColorPalette::BrightnessAt(CPoint pt) {
  const CRect b = BarRect();
  // The value divides by height minus one, so bars under two pixels tall are ignored.
  if (b.Height() < 2) return;
  // Top row gives full brightness and bottom row zero; the colour is then re-read under the
  // unchanged thumb.
  value_ = 1.0 - static_cast<double>(std::clamp(pt.y, b.top, b.bottom - 1) - b.top) / (b.Height() - 1);
  colour_ = FieldColorAt(thumb_);
  UpdateControl(1, 0);
  SendMessageW(NOTIFY_COLOR_CHANGED, 0, static_cast<long>(colour_));
}

void CColorPalette::DrawControl(Canvas& dc, CRect clip) {
  DrawCached(dc, clip, 1, 0, [this](Canvas& c, const CRect& slot, int) {
    // The cache may draw into a slot away from rect_, so every rect is shifted by this offset.
    const int dx = slot.left - rect_.left, dy = slot.top - rect_.top;
    CRect f = FieldRect();
    f.OffsetRect(dx, dy);
    // Hue bands across, each fading to grey downwards, then darkened by
    // the brightness.
    const int bands = std::max(1, std::min(f.Width(), 360));
    for (int i = 0; i < bands && f.Width() > 0 && f.Height() > 0; ++i) {
      const int x0 = f.left + i * f.Width() / bands, x1 = f.left + (i + 1) * f.Width() / bands;
      const COLORREF top = Hsv(360.0 * i / bands, 1, value_), bottom = Hsv(0, 0, value_);
      c.LinearGradient(CRect(x0, f.top, x1, f.bottom), ColorRefToArgb(top), ColorRefToArgb(bottom), true);
    }
    CRect b = BarRect();
    b.OffsetRect(dx, dy);
    double h, s, v;
    ToHsv(FieldColorAt(thumb_), h, s, v);
    if (!b.IsRectEmpty()) {
      // The bar runs from the thumb's hue and saturation at full brightness down to black, with a
      // white marker 3 pixels wider on each side at value_.
      c.LinearGradient(b, ColorRefToArgb(Hsv(h, s, 1)), 0xFF000000, true);
      const int y = b.top + static_cast<int>((1.0 - value_) * (b.Height() - 1));
      c.FillRect(CRect(b.left - 3, y - 1, b.right + 3, y + 2), 0xFFFFFFFF);
    }
    DrawThumb(c, thumbImage_, CPoint(thumb_.x + dx, thumb_.y + dy));
    const CRect info(slot.left, slot.bottom - kInfoHeight, slot.right, slot.bottom);
    const int sw = info.Height() - 6;
    MRender::DrawRoundRectange(c, info.left, info.top + 3, sw, sw, 4, ColorRefToArgb(colour_));
    c.DrawText(L"#" + GetHexText(), CRect(info.left + sw + 8, info.top, info.right, info.bottom), GetGDIFont(),
               enabled_ ? textColour_ : kSubtle, TextFormat{TextAlign::Near, TextAlign::Center});
    if (!enabled_) c.FillRect(slot, 0x80131720);
  });
}

int CColorPalette::OnControlMouseMove(unsigned, CPoint pt) {
  // Moves matter only during a drag started by a button-down.
  if (drag_ == kField) PickAt(pt);
  if (drag_ == kBar) BrightnessAt(pt);
  return drag_ != kNone ? 1 : 0;
}

int CColorPalette::OnControlLButtonDown(unsigned, CPoint pt) {
  if (!enabled_) return 0;
  // The drag target is chosen once at press time, so a drag that leaves the field keeps picking
  // with the point clamped.
  if (FieldRect().PtInRect(pt)) {
    drag_ = kField;
    PickAt(pt);
  } else if (BarRect().PtInRect(pt)) {
    drag_ = kBar;
    BrightnessAt(pt);
  }
  return drag_ != kNone ? 1 : 0;
}

int CColorPalette::OnControlLButtonUp(unsigned, CPoint) {
  const bool was = drag_ != kNone;
  drag_ = kNone;
  // The click notification carries the final colour and is sent only when a drag ends while
  // enabled.
  if (!was || !enabled_) return 0;
  SendMessageW(NOTIFY_CLICK, 0, static_cast<long>(colour_));
  return 1;
}

}  // namespace kelvo

#pragma once
// Colour palettes: MPalette (a grid of standard colours), CColorPalette (a
// hue and shade field with a brightness bar) and CColorSelect (a row of
// custom colour slots). Each shows the colour as hexadecimal "rrggbb" and
// reports a pick with NOTIFY_COLOR_CHANGED (0, COLORREF).
#include <memory>
#include <string>
#include <vector>

#include "kelvo/control.h"

namespace kelvo {

class Canvas;
class Image;
class CColorButton;

// "rrggbb" of a COLORREF.
std::wstring ColorHexText(COLORREF colour);

// The swatch panels' shared part: colour buttons of one group, the picked
// colour, its hexadecimal text and the thumb over the picked swatch.
class MPalette : public MPanel {
 public:
  MPalette(MObject* parent, unsigned id, CRect rect, const wchar_t* title, int visible, int enabled);
  const wchar_t* GetClassNameW() const override { return L"FSControl"; }

  // Replaces the swatches (COLORREF each).
  void SetColors(const std::vector<COLORREF>& colours);
  std::vector<COLORREF> GetColors() const;
  // Picks a colour: checks the swatch that has it (if any); no report.
  virtual void SetSelectColor(COLORREF colour);
  COLORREF GetSelectColor() const { return colour_; }
  std::wstring GetHexText() const { return ColorHexText(colour_); }
  CColorButton* GetSwatch(int index) const;
  int GetSwatchCount() const { return static_cast<int>(swatches_.size()); }
  // Rows and columns of the grid.
  void SetGrid(int columns, int rows);

  void InitControl(PaintManager* manager) override;
  void SetControlRect(CRect rect) override;
  void DrawControl(Canvas& dc, CRect clip) override;
  int DrawSubControls(Canvas& dc, CRect clip) override;
  long OnMessage(unsigned id, unsigned code, unsigned wParam, long lParam) override;

  static constexpr unsigned kFirstSwatchId = 100;

 protected:
  virtual const wchar_t* Group() const { return L"clr_palette_group"; }
  // After the swatches changed: check the one that shows the selection.
  virtual void SyncSelection();
  // A swatch was pressed.
  virtual void OnSwatch(int index);
  // The area under the swatches that shows the picked colour and its text.
  CRect InfoRect() const;
  void Layout();
  void DrawInfo(Canvas& dc);

  std::vector<CColorButton*> swatches_;
  COLORREF colour_ = 0xFFFFFF;
  int columns_ = 8;
  int rows_ = 2;
  std::shared_ptr<Image> thumb_;
};

// A row of custom colour slots: a click selects a slot, SetSelectColor
// stores a colour into the selected slot.
class CColorSelect : public MPalette {
 public:
  CColorSelect(MObject* parent, unsigned id, CRect rect, const wchar_t* title, int visible, int enabled);
  void SetSelectColor(COLORREF colour) override;
  int GetSelectedSlot() const { return selected_; }
  void SelectSlot(int index);

 protected:
  const wchar_t* Group() const override { return L"clr_sel_group"; }
  void SyncSelection() override;
  void OnSwatch(int index) override;

 private:
  int selected_ = 0;
};

// Hue across, shade down, and a brightness bar at the right; the thumb
// follows the pick and can be dragged.
class CColorPalette : public MControlFont {
 public:
  CColorPalette(MObject* parent, unsigned id, CRect rect, const wchar_t* title, int visible, int enabled);
  ~CColorPalette() override;
  const wchar_t* GetClassNameW() const override { return L"FSControl"; }

  COLORREF GetSelectColor() const { return colour_; }
  // Places the thumb at the colour's hue and shade, and the bar at its
  // brightness; no report.
  void SetSelectColor(COLORREF colour);
  std::wstring GetHexText() const { return ColorHexText(colour_); }
  // Window coordinates.
  CRect FieldRect() const;
  CRect BarRect() const;
  CPoint GetThumbPoint() const { return thumb_; }
  // Colour the field shows at a point (window coordinates, clamped into it)
  // at the current brightness.
  COLORREF FieldColorAt(CPoint pt) const;

  void InitControl(PaintManager* manager) override;
  void DrawControl(Canvas& dc, CRect clip) override;
  int OnControlMouseMove(unsigned flags, CPoint pt) override;
  int OnControlLButtonDown(unsigned flags, CPoint pt) override;
  int OnControlLButtonUp(unsigned flags, CPoint pt) override;

 private:
  void PickAt(CPoint pt);
  void BrightnessAt(CPoint pt);
  enum Drag { kNone, kField, kBar };
  Drag drag_ = kNone;
  CPoint thumb_;
  double value_ = 1.0;
  COLORREF colour_ = 0x0000FF;
  std::shared_ptr<Image> thumbImage_;
};

}  // namespace kelvo

#pragma once
// A push button that shows a colour and whether the list it opens is open:
// the skin strip of MButton, a swatch of the area colour, the title beside
// it and a chevron that turns over while open. Press and click report as
// MButton's (1 and 2); the owner opens its list and calls SetIsOpen.
#include "kelvo/controls/button.h"

namespace kelvo {

class CColorCombo : public MButton {
 public:
  CColorCombo(MObject* parent, unsigned id, CRect rect, const wchar_t* title, int visible, int enabled);
  const wchar_t* GetClassNameW() const override { return L"CColorCombo"; }

  // The colour shown, as COLORREF (0x00BBGGRR).
  void SetAreaColor(COLORREF colour);
  COLORREF GetAreaColor() const { return areaColour_; }
  void SetIsOpen(int open);
  int GetIsOpen() const { return open_; }
  // Where the swatch is drawn, in window coordinates.
  CRect GetSwatchRect() const;
  void SetControlRect(CRect rect) override;

 protected:
  void PaintFrame(Canvas& c, const CRect& slot, int frame) override;

 private:
  // The title's box between the swatch and the chevron, from the size.
  void LayOutTitle();
  COLORREF areaColour_ = 0xFF8B3D;  // the accent blue
  int open_ = 0;
};

}  // namespace kelvo

#pragma once
// Text labels: MText (one line or wrapped, optional icon, shadow, a marked
// word in its own colour, a back colour) and CTextArea (a colour wash with
// text over it).
#include <string>

#include "kelvo/control.h"

namespace kelvo {

class Canvas;

class MText : public MControlFont {
 public:
  MText(MObject* parent, unsigned id, CRect rect, const wchar_t* title, int visible, int enabled);
  const wchar_t* GetClassNameW() const override { return L"FSControl"; }
  void DescribeAccessible(AccInfo& info) override;

  using MControlFont::SetImage;
  int SetImage(const wchar_t* file, int count) override;
  void SetMarkText(const wchar_t* mark);
  void SetMarkText(const wchar_t* mark, ARGB colour, int start);
  void SetTitleMarkText(const wchar_t* title, const wchar_t* mark, int start);
  void SetMarkText(const wchar_t* title, const wchar_t* mark, ARGB colour, int start);
  void EnableTextBack(int on, ARGB colour);
  void EnableShadow(int on);
  void EnableMultiLine(int on);
  void EnableVCenter(int on);
  // Keeps room for a vertical scroll bar (child id 1) at the right edge.
  void EnableScrollBar(int on, int width = 8);

  // Where the title starts (after the icon), in control coordinates.
  int TextStart() const;
  // Index of the mark in the title at or after the start index; -1 when
  // there is none to draw.
  int MarkPosition() const;

  void DrawControl(Canvas& dc, CRect clip) override;
  void SetControlRect(CRect rect) override;
  long OnBaseMessage(unsigned id, unsigned code, unsigned wParam, long lParam) override;

 private:
  void Paint(Canvas& c, const CRect& slot);
  void PlaceScrollBar();
  int textBack_ = 0;
  ARGB textBackColour_ = 0xFF008000;
  int shadow_ = 0;
  ARGB shadowColour_ = 0xFF505050;
  std::wstring mark_;
  ARGB markColour_ = 0xFFED801B;
  int markStart_ = 0;
  int multiLine_ = 0;
  int vCenter_ = 0;
  int scrollBar_ = 0;
  int scrollWidth_ = 8;
};

class CTextArea : public MControlFont {
 public:
  CTextArea(MObject* parent, unsigned id, CRect rect, const wchar_t* title, int visible, int enabled);
  const wchar_t* GetClassNameW() const override { return L"FSControl"; }
  void DescribeAccessible(AccInfo& info) override;
  // Wash from top to bottom (percent transparency, COLORREF colour).
  void SetTransparent(int topPercent, int bottomPercent, COLORREF colour);
  void SetFrame(int on, ARGB frameColour, int unused = 0);
  void DrawControl(Canvas& dc, CRect clip) override;

 private:
  int topPercent_ = 80;
  int bottomPercent_ = 80;
  COLORREF colour_ = 0xFFFFFF;
  int frame_ = 0;
  ARGB frameColour_ = 0xFF050505;
};

}  // namespace kelvo

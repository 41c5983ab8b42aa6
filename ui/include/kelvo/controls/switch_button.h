#pragma once
// An on/off switch: one image while on, another while off, toggled by a
// click.
#include <memory>
#include <string>

#include "kelvo/control.h"

namespace kelvo {

class Canvas;
class Image;

class CSwitchButton : public MControlFont {
 public:
  CSwitchButton(MObject* parent, unsigned id, CRect rect, const wchar_t* title, int visible, int enabled);
  const wchar_t* GetClassNameW() const override { return L"FSControl"; }
  void DescribeAccessible(AccInfo& info) override;

  using MControlFont::SetImage;
  // Both pictures from the skin directory, each a strip of `count` frames
  // (normal, hover, pressed, disabled when 4); 1 when both loaded.
  int SetImage(const wchar_t* onImage, const wchar_t* offImage, int count);
  void SetCheck(int check);
  int GetCheck() const { return check_; }
  int GetState() const { return state_; }

  void DrawControl(Canvas& dc, CRect clip) override;
  int OnControlMouseMove(unsigned flags, CPoint pt) override;
  int OnControlLButtonDown(unsigned flags, CPoint pt) override;
  int OnControlLButtonUp(unsigned flags, CPoint pt) override;
  void SetControlEnabled(int enabled) override;

 private:
  struct Picture {
    std::shared_ptr<Image> image;
    int frameWidth = 0;
    int count = 1;
  };
  static Picture Load(const wchar_t* file, int count);
  void PaintFrame(Canvas& c, const CRect& slot, int frame);
  Picture on_, off_;
  int state_ = 0;
  int check_ = 0;
};

}  // namespace kelvo

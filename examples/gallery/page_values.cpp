// Values and colours: progress, level, spin buttons, palettes and the
// colour wheel.
#include "examples/gallery/gallery.h"
#include "kelvo/controls/circle_palette.h"
#include "kelvo/controls/palette.h"
#include "kelvo/controls/progress.h"
#include "kelvo/controls/spin_button.h"

namespace gallery {
namespace {

using namespace kelvo;

void Build(Builder& b) {
  if (b.Row(L"MProgress", 14)) {
    // The three values (0, 35 and 100) pair with the captions by index.
    const int values[] = {0, 35, 100};
    const wchar_t* captions[] = {L"empty", L"35 %", L"full"};
    for (int i = 0; i < 3; ++i) {
      auto* p = b.MakeAs<MProgress>(L"MProgress", b.Cell(captions[i], 160));
      if (!p) continue;
      p->SetBackGroundImage(L"img_progress_bk.png");
      p->SetForeGroundImage(L"img_progress_fg.png");
      p->SetProgress(values[i]);
    }
    if (auto* p = b.MakeAs<MProgress>(L"MProgress", b.Cell(L"running, with text", 160))) {
      p->SetBackGroundImage(L"img_progress_bk.png");
      p->SetForeGroundImage(L"img_progress_fg.png");
      p->SetFont(nullptr, 10, kFontBold);
      // This bar is set to 70, shows its text and is started with SetRun(1, 3).
      p->SetProgress(70);
      p->EnableShowText(1);
      p->SetRun(1, 3);
    }
  }
  if (b.Row(L"MLevelCtrl", 16)) {
    const wchar_t* captions[] = {L"level 1 of 5", L"level 3 of 5", L"hover", L"disabled"};
    for (int i = 0; i < 4; ++i) {
      auto* l = b.MakeAs<MLevelCtrl>(L"MLevelCtrl", b.Cell(captions[i], 140));
      if (!l) continue;
      // Every control has the range 1–5. Cell 0 is at level 1, and the others are at 3.
      l->SetRangeValue(1, 5);
      l->SetLevelValue(i == 0 ? 1 : 3);
      // The pointer point is 90 px in and 8 px down from the control's top-left corner.
      if (i == 2) l->OnControlMouseMove(0, CPoint(l->GetRect().left + 90, l->GetRect().top + 8));
      if (i == 3) l->SetEnabled(0);
    }
  }
  if (b.Row(L"MSpinButton", 28)) {
    const wchar_t* captions[] = {L"normal", L"up hovered", L"focused", L"disabled"};
    for (int i = 0; i < 4; ++i) {
      auto* s = b.MakeAs<MSpinButton>(L"MSpinButton", b.Cell(captions[i], 90));
      if (!s) continue;
      s->SetRange(0, 999);
      // The values are 120 to 123, so every cell shows a different number.
      s->SetValue(120 + i);
      s->SetTextColor(kText);
      // The up-arrow rectangle's centre is used as the pointer position.
      if (i == 1) s->OnControlMouseMove(0, s->UpRect().CenterPoint());
      if (i == 2) b.Focus(s);
      if (i == 3) s->SetEnabled(0);
    }
  }
  if (b.Row(L"CSpinButton", 28)) {
    auto* s = b.MakeAs<CSpinButton>(L"CSpinButton", b.Cell(L"normal", 90));
    if (s) {
      s->SetRange(0, 31000);
      // A five-digit limit fits the maximum of 31000.
      s->SetLimitLength(5);
      s->SetValue(500);
      s->SetTextColor(kText);
    }
  }
  if (b.Row(L"MPalette", 96)) {
    auto* p = b.MakeAs<MPalette>(L"MPalette", b.Cell(L"red picked", 260));
    if (p) {
      p->SetTextColor(kText);
      p->SetSelectColor(RGB(255, 0, 0));
    }
  }
  if (b.Row(L"CColorSelect", 58)) {
    auto* s = b.MakeAs<CColorSelect>(L"CColorSelect", b.Cell(L"custom slots, slot 3 selected", 260));
    if (s) {
      s->SetTextColor(kText);
      // Eight colours fill the slots.
      s->SetColors({RGB(253, 168, 16), RGB(61, 139, 255), RGB(229, 72, 77), RGB(46, 204, 113), RGB(155, 89, 182),
                    RGB(255, 255, 255), RGB(30, 30, 30), RGB(0, 200, 200)});
      // Slots are 0-based, so 2 is the caption's "slot 3".
      s->SelectSlot(2);
    }
  }
  if (b.Row(L"CColorPalette", 150)) {
    auto* p = b.MakeAs<CColorPalette>(L"CColorPalette", b.Cell(L"hue and shade", 260));
    if (p) {
      p->SetTextColor(kText);
      p->SetSelectColor(RGB(61, 139, 255));
    }
  }
  if (b.Row(L"CirclePalette", 140)) {
    auto* w = b.MakeAs<CirclePalette>(L"CirclePalette", b.Cell(L"initial thumb", 140));
    if (w) w->SetImage(L"img_circlepalette.png", 1);
    auto* moved = b.MakeAs<CirclePalette>(L"CirclePalette", b.Cell(L"thumb moved", 140));
    if (moved) {
      moved->SetImage(L"img_circlepalette.png", 1);
      const CRect r = moved->GetRect();
      // The point 40 px right and 100 px down from the control's corner is given in window
      // coordinates from GetRect.
      moved->MoveThumb(CPoint(r.left + 40, r.top + 100));
    }
  }
}

const PageRegistration kPage({"values", L"Values and colours", 40, &Build});

}  // namespace
}  // namespace gallery

// Choices: check boxes, radio buttons, switches and colour swatches.
#include "examples/gallery/gallery.h"
#include "kelvo/controls/check_button.h"
#include "kelvo/controls/color_button.h"
#include "kelvo/controls/switch_button.h"

namespace gallery {
namespace {

using namespace kelvo;

// One captioned cell holding a control of class T with its title and skin, 150 pixels wide by
// default. Returns null when creation failed, which Hover and Press ignore.
template <class T>
T* Choice(Builder& b, const wchar_t* cls, const wchar_t* caption, const wchar_t* title, const wchar_t* skin,
          int width = 150) {
  auto* c = b.MakeAs<T>(cls, b.Cell(caption, width), title);
  if (c) c->SetImage(skin, 8);
  return c;
}

void Build(Builder& b) {
  if (b.Row(L"CCheckButton", 24)) {
    const wchar_t* skin = L"btn_checkbox.png";
    Choice<CCheckButton>(b, L"CCheckButton", L"normal", L"Start with system", skin);
    // Hover and Press are handed the result directly; a null control makes them return at once.
    Builder::Hover(Choice<CCheckButton>(b, L"CCheckButton", L"hover", L"Show key tips", skin));
    Builder::Press(Choice<CCheckButton>(b, L"CCheckButton", L"pressed", L"Show key tips", skin));
    if (auto* c = Choice<CCheckButton>(b, L"CCheckButton", L"checked", L"Colourful", skin)) c->SetCheck(1);
    if (auto* c = Choice<CCheckButton>(b, L"CCheckButton", L"checked, hover", L"Colourful", skin)) {
      c->SetCheck(1);
      Builder::Hover(c);
    }
    if (auto* c = Choice<CCheckButton>(b, L"CCheckButton", L"disabled", L"Shift", skin)) c->SetEnabled(0);
    if (auto* c = Choice<CCheckButton>(b, L"CCheckButton", L"checked, disabled", L"Ctrl", skin)) {
      c->SetCheck(1);
      c->SetEnabled(0);
    }
    // Focus is only recorded here. Finish applies it after every Press on the page has run, so
    // this control ends up with the window's single focus.
    if (auto* c = Choice<CCheckButton>(b, L"CCheckButton", L"focused", L"Alt", skin)) b.Focus(c);
  }
  if (b.Row(L"CRadioButton", 24)) {
    const wchar_t* skin = L"btn_radiobox.png";
    const wchar_t* names[] = {L"Left to right", L"Right to left", L"Outwards"};
    for (int i = 0; i < 3; ++i) {
      // Captions run checked, hover, normal for i = 0, 1, 2.
      auto* r = Choice<CRadioButton>(b, L"CRadioButton", i == 0 ? L"checked" : i == 1 ? L"hover" : L"normal",
                                     names[i], skin);
      if (!r) continue;
      // The first three radios share one group. The pressed and the checked-disabled ones each get
      // a group name of their own, and the disabled one gets none.
      r->SetGroupName(L"gallery_direction");
      if (i == 0) r->SetCheck(1);
      if (i == 1) Builder::Hover(r);
    }
    if (auto* r = Choice<CRadioButton>(b, L"CRadioButton", L"pressed", L"Inwards", skin)) {
      r->SetGroupName(L"gallery_other");
      Builder::Press(r);
    }
    if (auto* r = Choice<CRadioButton>(b, L"CRadioButton", L"disabled", L"Wave", skin)) r->SetEnabled(0);
    if (auto* r = Choice<CRadioButton>(b, L"CRadioButton", L"checked, disabled", L"Ripple", skin)) {
      r->SetGroupName(L"gallery_off");
      r->SetCheck(1);
      r->SetEnabled(0);
    }
  }
  if (b.Row(L"CSwitchButton", 24)) {
    // Four switches with the same title: off is the default state, then on, hover and disabled.
    const wchar_t* captions[] = {L"off", L"on", L"hover", L"disabled"};
    for (int i = 0; i < 4; ++i) {
      auto* s = b.MakeAs<CSwitchButton>(L"CSwitchButton", b.Cell(captions[i], 150), L"Music mode");
      if (!s) continue;
      s->SetImage(L"btn_switch_on.png", L"btn_switch_off.png", 4);
      if (i == 1) s->SetCheck(1);
      if (i == 2) Builder::Hover(s);
      if (i == 3) s->SetEnabled(0);
    }
  }
  if (b.Row(L"CColorButton", 28)) {
    const COLORREF colours[] = {RGB(255, 0, 0),   RGB(0, 255, 0),   RGB(0, 0, 255),     RGB(255, 255, 0),
                                RGB(255, 0, 255), RGB(0, 255, 255), RGB(255, 255, 255)};
    for (int i = 0; i < 7; ++i) {
      // Only swatches 0, 1 and 6 get captions; an empty caption makes Cell draw no label.
      const wchar_t* caption = i == 0 ? L"checked" : i == 1 ? L"hover" : i == 6 ? L"disabled" : L"";
      auto* c = b.MakeAs<CColorButton>(L"CColorButton", b.Cell(caption, 28));
      if (!c) continue;
      c->SetColor(colours[i]);
      // The seven swatches share one group; the border and image swatches below are outside it.
      c->SetGroupName(L"gallery_colours");
      if (i == 0) c->SetCheck(1);
      if (i == 1) Builder::Hover(c);
      if (i == 6) c->SetEnabled(0);
    }
    // Two extra swatches outside the group, one with a visible border and one drawn from an image.
    if (auto* c = b.MakeAs<CColorButton>(L"CColorButton", b.Cell(L"border", 28))) {
      c->SetColor(RGB(0xFD, 0xA8, 0x10));
      c->SetVisibleBorder(true);
    }
    if (auto* c = b.MakeAs<CColorButton>(L"CColorButton", b.Cell(L"image", 28))) c->SetImage(L"img_color_rainbow.png", 1);
  }
}

// Order 20 places this page after the buttons page.
const PageRegistration kPage({"choices", L"Choices", 20, &Build});

}  // namespace
}  // namespace gallery

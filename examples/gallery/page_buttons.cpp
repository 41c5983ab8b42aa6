// Push buttons: skinned, image, text, help, timer and icon buttons.
#include "examples/gallery/gallery.h"
#include "kelvo/controls/button.h"
#include "kelvo/controls/color_button.h"

namespace gallery {
namespace {

using namespace kelvo;

// One control per state: normal, hover, pressed, disabled.
template <class T, class Setup>
void States(Builder& b, const wchar_t* cls, int w, int h, Setup setup) {
  // Makes four cells of the same class. Each control gets the shared setup first and is then
  // driven into its state; a control the factory fails to create leaves its cell empty.
  const wchar_t* captions[] = {L"normal", L"hover", L"pressed", L"disabled"};
  for (int s = 0; s < 4; ++s) {
    auto* c = b.MakeAs<T>(cls, b.Cell(captions[s], w));
    if (!c) continue;
    setup(c);
    if (s == 1) Builder::Hover(c);
    // Press leaves the button down, since no button-up follows.
    if (s == 2) Builder::Press(c);
    if (s == 3) c->SetEnabled(0);
  }
}

// Each row is built only when Row accepts its class, so --class skips the others without creating
// anything.
void Build(Builder& b) {
  if (b.Row(L"MButton", 38)) {
    States<MButton>(b, L"MButton", 120, 38, [](MButton* c) {
      c->SetImage(L"btn_apply.png", 4);
      c->SetTitle(L"Apply");
    });
    // A title far longer than its 120-pixel cell.
    auto* lng = b.MakeAs<MButton>(L"MButton", b.Cell(L"long title", 120));
    if (lng) {
      lng->SetImage(L"btn_apply.png", 4);
      lng->SetTitle(L"Restore the factory defaults");
    }
  }
  if (b.Row(L"CImageButton", 30)) {
    const wchar_t* files[][2] = {{L"imgbtn_del.png", L"delete"},   {L"imgbtn_edit.png", L"edit"},
                                 {L"imgbtn_import.png", L"import"}, {L"imgbtn_export.png", L"export"},
                                 {L"imgbtn_copy.png", L"copy"},     {L"main_sysbtn_close.png", L"close"}};
    // The four state cells use the add image; the six cells after them show the other images in
    // their normal state, captioned by name.
    States<CImageButton>(b, L"CImageButton", 30, 30, [](CImageButton* c) { c->SetImage(L"imgbtn_add.png", 4); });
    for (auto& f : files) {
      auto* c = b.MakeAs<CImageButton>(L"CImageButton", b.Cell(f[1], 36));
      if (c) c->SetImage(f[0], 4);
    }
  }
  if (b.Row(L"CTextButton", 24)) {
    States<CTextButton>(b, L"CTextButton", 120, 24, [](CTextButton* c) {
      c->SetTitle(L"Open website");
      c->SetAlignment(1, 4);
      c->SetTextButtonColor(0xFF8AB4FF, 0xFFB5D0FF, 0xFF5E8FE0, 0xFF5A6070);
    });
  }
  if (b.Row(L"CHelpButton", 30)) {
    // The empty setup keeps the class's default look.
    States<CHelpButton>(b, L"CHelpButton", 30, 30, [](CHelpButton*) {});
    auto* t = b.MakeAs<CHelpButton>(L"CHelpButton", b.Cell(L"with title", 100));
    if (t) {
      t->SetImage(L"btn_apply.png", 4);
      t->SetTitle(L"Help");
    }
  }
  if (b.Row(L"CTimerButton", 34)) {
    States<CTimerButton>(b, L"CTimerButton", 120, 34, [](CTimerButton* c) {
      c->SetImage(L"btn_apply.png", 4);
      c->SetTitle(L"Resend");
    });
    auto* run = b.MakeAs<CTimerButton>(L"CTimerButton", b.Cell(L"counting down", 120));
    if (run) {
      run->SetImage(L"btn_apply.png", 4);
      run->SetTitle(L"Resend");
      // Unlike the state cells, this one has SetRun(1) called, matching its "counting down"
      // caption.
      run->SetRun(1);
    }
  }
  if (b.Row(L"CIconButton", 64)) {
    States<CIconButton>(b, L"CIconButton", 84, 64, [](CIconButton* c) {
      c->SetImage(L"btn_apply.png", 4);
      c->SetIconImage(L"icon/icon_keyboard.png", 1);
      c->SetTitle(L"Keys");
      // All five icon buttons in this row share one group name, the checked one below included.
      c->SetGroupName(L"gallery_icons");
    });
    auto* on = b.MakeAs<CIconButton>(L"CIconButton", b.Cell(L"checked", 84));
    if (on) {
      on->SetImage(L"btn_apply.png", 4);
      on->SetIconImage(L"icon/icon_lightmode.png", 1);
      on->SetTitle(L"Light");
      on->SetGroupName(L"gallery_icons");
      on->SetCheck(1);
    }
  }
}

// Registers during static initialisation; order 10 sorts this page ahead of the order-20 page.
const PageRegistration kPage({"buttons", L"Buttons", 10, &Build});

}  // namespace
}  // namespace gallery

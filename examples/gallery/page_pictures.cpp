// Text and pictures: labels, text areas, pictures in each show mode, the
// photo frame, the sliding picture and the animated GIF.
#include "examples/gallery/gallery.h"
#include "kelvo/controls/gif_picture.h"
#include "kelvo/controls/picture.h"
#include "kelvo/controls/text.h"

namespace gallery {
namespace {

using namespace kelvo;

void Build(Builder& b) {
  if (b.Row(L"MText", 22)) {
    // A plain label goes through Builder::Label rather than MakeAs.
    b.Label(b.Cell(L"plain", 150), L"Profile 1 loaded", 14, kText);
    if (auto* t = b.MakeAs<MText>(L"MText", b.Cell(L"mark", 190), L"Apply to all 104 keys")) {
      t->SetTextColor(kText);
      // Only the "104" inside the title gets the orange ARGB colour.
      t->SetMarkText(L"104", 0xFFED801B, 0);
    }
    if (auto* t = b.MakeAs<MText>(L"MText", b.Cell(L"shadow", 150), L"Shadowed title")) {
      t->SetTextColor(kText);
      t->EnableShadow(1);
    }
    if (auto* t = b.MakeAs<MText>(L"MText", b.Cell(L"back colour", 150), L"Connected")) {
      t->SetTextColor(kText);
      // Alignment is set before the back colour, which fills behind the text.
      t->SetAlignment(1, 4);
      t->EnableTextBack(1, 0xFF1F6F43);
    }
    if (auto* t = b.MakeAs<MText>(L"MText", b.Cell(L"icon", 150), L"USB connection")) {
      t->SetTextColor(kText);
      t->SetImage(L"icon/mode_usb.png", 1);
    }
  }
  if (b.Row(L"MText", 54)) {
    if (auto* t = b.MakeAs<MText>(L"MText", b.Cell(L"multi-line", 300),
                                  L"Changes are written to the keyboard when you press Apply. Unsaved changes are "
                                  L"kept until you leave the page.")) {
      t->SetTextColor(kSubtle);
      t->EnableMultiLine(1);
    }
    // One line of 100000 characters.
    if (auto* t = b.MakeAs<MText>(L"MText", b.Cell(L"long, one line", 200), std::wstring(100000, L'W').c_str()))
      t->SetTextColor(kText);
  }
  if (b.Row(L"CTextArea", 40)) {
    // CTextArea goes through Adopt with a title and two flags instead of MakeAs.
    if (auto* a = b.Adopt<CTextArea>(b.Cell(L"wash", 200), L"Recording…", 1, 1)) {
      a->SetTransparent(40, 90, RGB(0x3D, 0x8B, 0xFF));
      a->SetTextColor(kText);
    }
    if (auto* a = b.Adopt<CTextArea>(b.Cell(L"framed", 200), L"Drop a file here", 1, 1)) {
      a->SetTransparent(0, 0, RGB(0x12, 0x16, 0x1D));
      a->SetFrame(1, kCardBorder);
      a->SetTextColor(kSubtle);
    }
  }
  if (b.Row(L"MPicture", 72)) {
    const wchar_t* captions[] = {L"0 natural", L"1 tiled", L"2 stretched", L"3 nine-grid", L"4 nine-grid MID",
                                 L"5 custom rect"};
    // The mode index matches the caption's leading number, and each mode gets its own image.
    for (int mode = 0; mode < 6; ++mode) {
      auto* p = b.MakeAs<MPicture>(L"MPicture", b.Cell(captions[mode], 110));
      if (!p) continue;
      switch (mode) {
        case 0: p->SetImage(L"icon/icon_keyboard.png", 1); p->SetAlignment(1, 4); break;
        case 1: p->SetImage(L"img_list_icon.png", 1); break;
        case 2: p->SetImage(L"img_color_rainbow.png", 1); break;
        case 3: p->SetImage(L"img_photo_frame.png", 4); break;
        case 4: p->SetImage(L"btn_apply.png", 4); break;
        case 5: p->SetImage(L"img_circlepalette.png", 1); break;
      }
      // Modes 3–5 use their own setters. Mode 3 passes 8 along with SHOW_MODE_FRAME, and mode 4
      // passes four 10s.
      if (mode == 3) p->SetShowMode(SHOW_MODE_FRAME, 8);
      if (mode == 4) p->SetShowModeMID(10, 10, 10, 10);
      if (mode == 5) {
        p->SetShowMode(SHOW_MODE_CUSTOM);
        // Mode 5 shows only the 70 × 70 region of the image from x 70 to 140, y 0 to 70.
        p->SetCustomRect(CRect(70, 0, 140, 70));
      }
      // For modes 1 and 2 the index itself is passed as the show mode.
      if (mode == 1 || mode == 2) p->SetShowMode(mode);
    }
  }
  if (b.Row(L"CPhotoFrame", 72)) {
    const wchar_t* captions[] = {L"normal", L"hover", L"pressed", L"disabled"};
    for (int s = 0; s < 4; ++s) {
      auto* p = b.MakeAs<CPhotoFrame>(L"CPhotoFrame", b.Cell(captions[s], 110));
      if (!p) continue;
      p->SetImage(L"main_bkg.png", 1);
      // The photo frame strip has four frames and sits over the main background picture.
      p->SetPhotoFrame(L"img_photo_frame.png", 4);
      if (s == 1) Builder::Hover(p);
      if (s == 2) Builder::Press(p);
      if (s == 3) p->SetEnabled(0);
    }
  }
  if (b.Row(L"CSliderPicture", 72)) {
    auto* done = b.MakeAs<CSliderPicture>(L"CSliderPicture", b.Cell(L"in place", 110));
    if (done) done->SetImage(L"img_color_rainbow.png", 1);
    auto* sliding = b.MakeAs<CSliderPicture>(L"CSliderPicture", b.Cell(L"sliding in", 110));
    if (sliding) {
      sliding->SetImage(L"img_color_rainbow.png", 1);
      sliding->SetRun(1, SLIDER_FROM_RIGHT);
      // Eight timer ticks are driven by hand, so the slide is shown partway through from the
      // right.
      for (int i = 0; i < 8; ++i) sliding->OnControlTimer();
    }
  }
  if (b.Row(L"CGifPicture", 72)) {
    auto* still = b.MakeAs<CGifPicture>(L"CGifPicture", b.Cell(L"stopped", 72));
    if (still) still->SetImage(L"loading/loading.gif", 1);
    auto* running = b.MakeAs<CGifPicture>(L"CGifPicture", b.Cell(L"running", 72));
    if (running) {
      running->SetImage(L"loading/loading.gif", 1);
      // Only "running" is started. "runs on hover" waits for the pointer, and "stopped" never
      // runs.
      running->SetRunState(1, 3);
    }
    auto* hover = b.MakeAs<CGifPicture>(L"CGifPicture", b.Cell(L"runs on hover", 72));
    if (hover) {
      hover->SetImage(L"loading/loading.gif", 1);
      hover->SetMouseMoveActive(true);
    }
  }
}

const PageRegistration kPage({"pictures", L"Text and pictures", 30, &Build});

}  // namespace
}  // namespace gallery

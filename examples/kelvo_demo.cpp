// kelvo-demo: a small program on KelvoUI. One dialog with areas, a
// background image, skin strips, a banner, a tooltip, a pop-up menu, a
// balloon, an animated picture on the periodic tick and a modal child
// dialog that a worker thread closes.
//
//   kelvo-demo                    run until the window is closed
//   kelvo-demo --screenshot FILE  write the first complete frame (all
//                                 visible toolkit windows composed) and exit
#include <cairo.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "kelvo/balloon.h"
#include "kelvo/control.h"
#include "kelvo/menu.h"
#include "kelvo/paint_manager.h"
#include "kelvo/render.h"
#include "kelvo/window.h"
#include "ui/platform/gfx/canvas.h"
#include "ui/platform/headless/headless.h"

using namespace kelvo;
namespace pf = kelvo::platform;

namespace {

// Text colours are ARGB, with the alpha in the top byte.
constexpr ARGB kText = 0xFFE6E9EF;
constexpr ARGB kSubtle = 0xFF8A94A6;
// The menu reports the chosen item by posting this message, which is above WM_USER, to the dialog.
// OnWindowMessage reads the item id from lParam.
constexpr unsigned kMenuMessage = pf::WM_USER + 40;
// The timer id the child dialog uses to take the screenshot.
constexpr unsigned kShotTimer = 7001;

// A skin strip frame: interactive tiles follow normal/hover/pressed/disabled.
class SkinTile : public MControlFont {
 public:
  // file is a strip of count frames side by side. A margin of -1 draws the frame at its own size
  // centred, and 0 or more draws it nine-grid stretched. A fixed value of -1 follows the control's
  // state, and 0 or more always shows that frame.
  SkinTile(MObject* parent, unsigned id, CRect rect, const wchar_t* file, int count, int margin = -1, int fixed = -1)
      : MControlFont(parent, id, rect, L"", 1, 1, 1), file_(file), count_(count), margin_(margin), fixed_(fixed) {}
  const wchar_t* GetClassNameW() const override { return L"SkinTile"; }
  // The strip is loaded when the paint manager initialises the control, not in the constructor.
  void InitControl(PaintManager*) override { SetImage(file_.c_str(), count_); }
  void DrawControl(Canvas& dc, CRect clip) override {
    // A fixed tile needs one cached slot; otherwise there is one slot per state, up to four.
    const int states = fixed_ >= 0 ? 1 : std::min(count_, 4);
    // Disabled wins over pressed, pressed over hover, and hover over normal. The result is clamped
    // to the last slot, so a two-frame strip shows frame 1 when disabled (3).
    const int state = fixed_ >= 0 ? 0 : (!enabled_ ? 3 : pressed_ ? 2 : hover_ ? 1 : 0);
    DrawCached(dc, clip, states, std::min(state, states - 1), [&](Canvas& c, const CRect& slot, int s) {
      if (!image_) return;
      const int frame = fixed_ >= 0 ? fixed_ : s;
      // Frames are laid out left to right, so frame 4 of the checkbox strip starts at 4 ×
      // frameWidth_.
      const int sx = frame * frameWidth_;
      if (margin_ >= 0) {
        MRender::DrawImageFrame(c, image_.get(), slot, sx, 0, frameWidth_, frameHeight_, margin_);
      } else {
        // Without a margin the frame keeps its size and is centred in the slot; an odd leftover
        // pixel goes to the right and bottom.
        const int x = slot.left + (slot.Width() - frameWidth_) / 2, y = slot.top + (slot.Height() - frameHeight_) / 2;
        c.DrawImage(*image_, CRect(x, y, x + frameWidth_, y + frameHeight_), sx, 0, frameWidth_, frameHeight_);
      }
      // Only tiles given a title (Apply, Save) draw text, centred over the frame.
      if (!title_.empty())
        c.DrawText(title_, slot, GetGDIFont(), textColour_, TextFormat{TextAlign::Center, TextAlign::Center});
    });
  }
  // The tile repaints only when the hover state flips. It returns 1 while the pointer is inside.
  int OnControlMouseMove(unsigned, CPoint pt) override {
    const bool in = rect_.PtInRect(pt);
    if (in != hover_) {
      hover_ = in;
      UpdateControl(0, 0);
    }
    return in ? 1 : 0;
  }
  // Any press inside the tile sets pressed_ and notifies the dialog before the button is released.
  int OnControlLButtonDown(unsigned, CPoint) override {
    pressed_ = true;
    UpdateControl(0, 0);
    SendMessageW(NOTIFY_LBUTTONDOWN, 0, 0);
    return 1;
  }
  int OnControlLButtonUp(unsigned, CPoint pt) override {
    pressed_ = false;
    UpdateControl(0, 0);
    // The click is sent only if the button is released inside the tile, so a drag off the tile
    // cancels it.
    if (rect_.PtInRect(pt)) SendMessageW(NOTIFY_CLICK, 0, 0);
    return 1;
  }

 private:
  std::wstring file_;
  int count_;
  int margin_;
  int fixed_;
  bool hover_ = false;
  bool pressed_ = false;
};

class Label : public MControlFont {
 public:
  Label(MObject* parent, unsigned id, CRect rect, const wchar_t* text, int size, ARGB colour, unsigned align = 0,
        int style = 0)
      : MControlFont(parent, id, rect, text, 1, 1, 0) {
    // The fields are set after the base constructor, which starts from an empty font setup.
    fontSize_ = size;
    textColour_ = colour;
    hAlign_ = align;
    fontStyle_ = style;
  }
  const wchar_t* GetClassNameW() const override { return L"Label"; }
  void DrawControl(Canvas& dc, CRect clip) override {
    // A label has a single state and so one cached slot.
    DrawCached(dc, clip, 1, 0, [&](Canvas& c, const CRect& slot, int) {
      c.DrawText(title_, slot, GetGDIFont(), textColour_, GetTextFormat());
    });
  }
};

// The GIF's frames, one step every 5 ticks of the periodic tick.
class Spinner : public MControl {
 public:
  // runTimer_ set to 1 marks the control as wanting the periodic tick, once the dialog registers
  // it with AddMTimer.
  Spinner(MObject* parent, unsigned id, CRect rect) : MControl(parent, id, rect, 1, 1, 0) { runTimer_ = 1; }
  const wchar_t* GetClassNameW() const override { return L"Spinner"; }
  void InitControl(PaintManager* pm) override {
    // If the GIF cannot be loaded, gif_ stays null, and both drawing and the tick do nothing.
    if (const ImgResInfo* info = pm->AddImgResInfo(L"loading/loading.gif", 1)) gif_ = info->image;
  }
  void DrawControl(Canvas& dc, CRect clip) override {
    if (!gif_) return;
    // Animated: drawn straight over the background, which repaints under it.
    dc.DrawImage(*gif_, rect_, 0, 0, gif_->Width(), gif_->Height(), 255, frame_.load());
  }
  int OnControlTimer() override {
    // The frame advances only on every fifth tick (5, 10, …), and the other ticks return 0 without
    // repainting.
    if (!gif_ || ++ticks_ % 5) return 0;
    // The frame index wraps at the GIF's frame count.
    frame_ = (frame_ + 1) % gif_->FrameCount();
    UpdateControl(0, 0);
    return 1;
  }

 private:
  ImagePtr gif_;
  std::atomic<int> frame_{0};
  int ticks_ = 0;
};

CArea* Card(MDialog& d, unsigned id, CRect r, COLORREF fill, ARGB frame) {
  // CreateArea builds by class name, and a failure gives null.
  auto* a = static_cast<CArea*>(d.CreateArea(L"CArea", id, r, L"", 1, 1));
  if (!a) return nullptr;
  a->SetTransparent(0, 0, fill);
  a->SetFrame(1, frame);
  return a;
}

template <class T, class... A>
T* Add(MDialog& d, A&&... args) {
  // Same pattern as the gallery helpers: the dialog is the parent, and the control is registered
  // for drawing.
  auto* c = new T(&d, std::forward<A>(args)...);
  d.GetPaintManager().AddControl(1, c);
  return c;
}

// An empty g_shot means an ordinary interactive run. g_exitCode becomes 1 only when writing the
// screenshot fails.
std::string g_shot;
int g_exitCode = 0;

// Composes every visible toolkit window that overlaps the main window,
// bottom first, into one picture of the main window's area.
bool WriteScreenshot(HWND main, const std::string& file) {
  pf::RECT mr;
  if (!pf::GetWindowRect(main, &mr)) return false;
  // The picture is the size of the main window and starts opaque black, so areas no window covers
  // stay black.
  Canvas shot(mr.right - mr.left, mr.bottom - mr.top);
  shot.SetPixels(CRect(0, 0, shot.Width(), shot.Height()), 0xFF000000);
  // The headless backend hands out copies of window frames; the others give a surface taken with a
  // new reference from the window's DC.
  const bool headless = std::strcmp(pf::BackendName(), "headless") == 0;
  auto z = pf::headless::ZOrder();
  // The z-order is walked in reverse so that the lower windows are blended first and the upper
  // ones cover them.
  for (auto it = z.rbegin(); it != z.rend(); ++it) {
    HWND w = *it;
    pf::RECT r;
    pf::GetWindowRect(w, &r);
    cairo_surface_t* frame = headless ? pf::headless::CopyFrame(w) : cairo_surface_reference(pf::GetDC(w));
    if (!frame) continue;
    Canvas src(frame);
    cairo_surface_destroy(frame);
    // Each window is placed relative to the main window's origin. A window at (100, 80) over a
    // main window at (80, 60) lands at (20, 20).
    shot.Blend(CRect(r.left - mr.left, r.top - mr.top, r.right - mr.left, r.bottom - mr.top), src,
               CRect(0, 0, src.Width(), src.Height()), 255);
  }
  return shot.WritePng(file);
}

class ChildDialog : public MDialog {
 public:
  void InitUI(CRect c) override {
    SetBackColor();
    Add<Label>(*this, 10, CRect(20, 18, c.right - 20, 40), L"Applying profile", 15, kText, 1, kFontBold);
    Add<Label>(*this, 11, CRect(20, 42, c.right - 20, 62), L"A worker thread closes this dialog.", 12, kSubtle, 1);
    // The spinner is centred and 56 px wide. It must be registered with AddMTimer and the tick
    // started with SetMTimer, or it never animates.
    pm_.AddMTimer(Add<Spinner>(*this, 12, CRect((c.Width() - 56) / 2, 70, (c.Width() + 56) / 2, 126)));
    SetMTimer(10);
    // Only in screenshot mode, a one-shot timer fires 400 ms after the child's UI is built.
    if (!g_shot.empty()) SetTimer(kShotTimer, 400);
  }
  void SetBackColor() {
    LoadBKImage(L"bk_prompt.png");
    SetBackMode(BACK_MODE_FRAME, 30);
    SetLayeredWindow(1);
  }
  void OnTimer(unsigned id) override {
    if (id != kShotTimer) return;
    // The timer is killed first, so the screenshot is written once.
    KillTimer(kShotTimer);
    // The child's owner is the main dialog, whose area the screenshot covers.
    HWND main = pf::GetWindow(GetSafeHwnd(), pf::GW_OWNER);
    if (!WriteScreenshot(main, g_shot)) g_exitCode = 1;
    // This line is printed whether or not the write worked; a failure shows only in the exit code.
    std::printf("kelvo-demo: %s frame written to %s\n", pf::BackendName(), g_shot.c_str());
  }
};

class DemoDialog : public MDialog {
 public:
  void InitUI(CRect c) override {
    LoadBKImage(L"main_bkg.png");
    SetBackMode(BACK_MODE_NORMAL, 0);
    auto& pm = pm_;
    // The top 48 px are given to the paint manager as the caption; the caption band below has the
    // same height.
    pm.SetCaptionRect(CRect(0, 0, c.right, 48));

    // Caption band and navigation rail: translucent washes over the picture.
    if (auto* cap = static_cast<CArea*>(CreateArea(L"CArea", 30, CRect(0, 0, c.right, 48), L"", 1, 1)))
      cap->SetTransparent(15, 15, RGB(0x14, 0x19, 0x22));
    if (auto* rail = static_cast<CArea*>(CreateArea(L"CArea", 31, CRect(0, 48, 84, c.bottom), L"", 1, 1)))
      rail->SetTransparent(30, 30, RGB(0x10, 0x14, 0x1B));
    if (auto* glow = static_cast<CArea*>(CreateArea(L"CArea", 32, CRect(84, c.bottom - 90, c.right, c.bottom), L"", 1, 1)))
      glow->SetTransparent(100, 55, RGB(0x3D, 0x8B, 0xFF));
    Add<SkinTile>(*this, 40, CRect(16, 8, 48, 40), L"logo/logo.png", 1, -1, 0);
    Add<Label>(*this, 41, CRect(170, 12, 520, 36), L"KelvoUI demo", 14, kSubtle);
    auto* min = Add<SkinTile>(*this, 42, CRect(c.right - 76, 9, c.right - 46, 39), L"main_sysbtn_min.png", 4);
    min->SetTooltip(L"Minimise");
    auto* close = Add<SkinTile>(*this, 43, CRect(c.right - 42, 9, c.right - 12, 39), L"main_sysbtn_close.png", 4);
    close->SetTooltip(L"Close the demo");

    const wchar_t* tabs[] = {L"icon/tab_home.png", L"icon/tab_customkey.png", L"icon/tab_macro.png",
                             L"icon/tab_light.png", L"icon/tab_config.png"};
    // The nav tiles are 64 px apart. Tab 1 is fixed to frame 2, the pressed frame, so it always
    // looks active.
    for (int i = 0; i < 5; ++i)
      Add<SkinTile>(*this, 50 + i, CRect(18, 70 + i * 64, 66, 118 + i * 64), tabs[i], 4, -1, i == 1 ? 2 : 0);

    // Cards.
    const ARGB border = 0xFF2C3444;
    Card(*this, 60, CRect(104, 68, 500, 300), RGB(0x18, 0x1D, 0x26), border);
    Card(*this, 61, CRect(520, 68, c.right - 20, 300), RGB(0x18, 0x1D, 0x26), border);
    Card(*this, 62, CRect(104, 320, c.right - 20, 500), RGB(0x18, 0x1D, 0x26), border);

    Add<Label>(*this, 70, CRect(124, 82, 480, 104), L"Buttons and choices", 15, kText, 0, kFontBold);
    auto* apply = Add<SkinTile>(*this, 71, CRect(124, 120, 264, 158), L"btn_apply.png", 4, 10);
    apply->SetTitle(L"Apply");
    apply->SetTooltip(L"Sends the profile to the keyboard");
    auto* save = Add<SkinTile>(*this, 72, CRect(280, 120, 420, 158), L"btn_apply.png", 4, 10);
    save->SetTitle(L"Save");
    save->SetEnabled(0);
    const wchar_t* checks[] = {L"Start with the system", L"Show key tips"};
    for (int i = 0; i < 2; ++i) {
      // The checkbox and radio strips have 8 frames each. The first of each pair is fixed to frame
      // 4, and the second to frame 0.
      Add<SkinTile>(*this, 73 + i, CRect(124, 176 + i * 30, 144, 196 + i * 30), L"btn_checkbox.png", 8, -1, i == 0 ? 4 : 0);
      Add<Label>(*this, 75 + i, CRect(152, 176 + i * 30, 360, 196 + i * 30), checks[i], 13, kText);
    }
    const wchar_t* radios[] = {L"Left to right", L"Right to left"};
    for (int i = 0; i < 2; ++i) {
      Add<SkinTile>(*this, 77 + i, CRect(330, 176 + i * 30, 350, 196 + i * 30), L"btn_radiobox.png", 8, -1, i == 0 ? 4 : 0);
      Add<Label>(*this, 79 + i, CRect(358, 176 + i * 30, 490, 196 + i * 30), radios[i], 13, kText);
    }
    // The combo tile is drawn but never used again; the label at 82 is laid over it, and the
    // balloon points at its id, 81.
    auto* combo = Add<SkinTile>(*this, 81, CRect(124, 244, 324, 282), L"img_combobox.png", 4, 10, 0);
    (void)combo;
    Add<Label>(*this, 82, CRect(138, 244, 300, 282), L"English (United States)", 13, kText);
    Add<SkinTile>(*this, 83, CRect(340, 248, 480, 278), L"img_edit.png", 4, 4, 2);
    Add<Label>(*this, 84, CRect(350, 248, 470, 278), L"Profile 1", 13, kText);

    Add<Label>(*this, 90, CRect(540, 82, c.right - 40, 104), L"Lighting", 15, kText, 0, kFontBold);
    Add<SkinTile>(*this, 91, CRect(540, 118, 680, 258), L"img_circlepalette.png", 1, -1, 0);
    Add<Label>(*this, 92, CRect(700, 120, c.right - 40, 140), L"Brightness", 13, kSubtle);
    Add<SkinTile>(*this, 93, CRect(700, 150, c.right - 40, 162), L"img_slider_track.png", 1, -1, 0);
    // The thumbs are fixed frames on top of the tracks, the first in frame 0 and the second in
    // frame 1 (hover).
    Add<SkinTile>(*this, 94, CRect(760, 138, 796, 174), L"img_slider_thumb.png", 4, -1, 0);
    Add<Label>(*this, 95, CRect(700, 190, c.right - 40, 210), L"Speed", 13, kSubtle);
    Add<SkinTile>(*this, 96, CRect(700, 220, c.right - 40, 232), L"img_slider_track.png", 1, -1, 0);
    Add<SkinTile>(*this, 97, CRect(820, 208, 856, 244), L"img_slider_thumb.png", 4, -1, 1);

    Add<Label>(*this, 100, CRect(124, 334, 600, 356), L"Devices and media keys", 15, kText, 0, kFontBold);
    // The device strip has two frames. Frame 1 marks the connected entry, and frame 0 the one that
    // is not connected.
    Add<SkinTile>(*this, 101, CRect(124, 370, 404, 408), L"img_device_state.png", 2, 12, 1);
    Add<Label>(*this, 102, CRect(150, 370, 404, 408), L"K201 wireless keyboard", 13, kText);
    Add<SkinTile>(*this, 103, CRect(124, 418, 404, 456), L"img_device_state.png", 2, 12, 0);
    Add<Label>(*this, 104, CRect(150, 418, 404, 456), L"K100 (not connected)", 13, kSubtle);
    Add<SkinTile>(*this, 105, CRect(430, 378, 474, 398), L"icon/icon_battery_bkg.png", 1, -1, 0);
    // The battery value is drawn in the same rectangle as the background, on top of it, with the
    // charge icon to its right.
    Add<SkinTile>(*this, 106, CRect(430, 378, 474, 398), L"icon/icon_batteryvalue.png", 1, -1, 0);
    Add<SkinTile>(*this, 107, CRect(478, 378, 490, 398), L"icon/icon_charge.png", 1, -1, 0);
    const wchar_t* media[] = {L"icon//icon_pc.png", L"icon//icon_cal.png", L"icon//icon_email.png",
                              L"icon//icon_playpause.png", L"icon//icon_pre.png", L"icon//icon_next.png",
                              L"icon//icon_vol_down.png", L"icon//icon_vol_up.png", L"icon//icon_vol_mute.png",
                              L"icon//icon_home.png", L"icon//icon_web_search.png"};
    for (int i = 0; i < 11; ++i) {
      // The media key tiles are 34 px apart, and each icon is inset 4 px inside its tile. Tile 3
      // is fixed to the pressed frame.
      Add<SkinTile>(*this, 110 + i, CRect(520 + i * 34, 420, 548 + i * 34, 448), L"img_customkey.png", 4, 8, i == 3 ? 2 : 0);
      Add<SkinTile>(*this, 130 + i, CRect(524 + i * 34, 424, 544 + i * 34, 444), media[i], 1, -1, 0);
    }
    const wchar_t* tools[] = {L"imgbtn_add.png", L"imgbtn_del.png", L"imgbtn_edit.png", L"imgbtn_import.png",
                              L"imgbtn_export.png", L"imgbtn_copy.png"};
    for (int i = 0; i < 6; ++i)
      Add<SkinTile>(*this, 150 + i, CRect(520 + i * 36, 372, 550 + i * 36, 402), tools[i], 4, -1, i == 0 ? 1 : 0);

    auto* spin = Add<Spinner>(*this, 160, CRect(c.right - 84, 332, c.right - 36, 380));
    pm.AddMTimer(spin);
    SetMTimer(10);
  }

  // Only clicks are handled. 43 closes, 42 minimises, and 71 (Apply) shows a message and then runs
  // the modal child, which blocks here until it closes.
  long OnMessage(unsigned id, unsigned code, unsigned wParam, long lParam) override {
    if (code != NOTIFY_CLICK) return 0;
    if (id == 43) DoClose();
    if (id == 42) OnMinimize();
    if (id == 71) {
      SetMessage(L"Profile sent to the keyboard", CRect());
      RunChild();
    }
    return 0;
  }

  LRESULT OnWindowMessage(unsigned msg, WPARAM w, LPARAM l) override {
    // A right-button release opens the menu at the pointer in screen coordinates. There is no
    // return, so the message still reaches the base class.
    if (msg == pf::WM_RBUTTONUP) {
      CPoint pt(pf::GET_X_LPARAM(l), pf::GET_Y_LPARAM(l));
      ClientToScreen(pt);
      OpenMenu(pt);
    }
    if (msg == kMenuMessage) {
      std::printf("kelvo-demo: menu item %ld chosen\n", static_cast<long>(l));
      // Item 903 is "Quit".
      if (l == 903) DoClose();
      return 0;
    }
    return MDialog::OnWindowMessage(msg, w, l);
  }

  void OpenMenu(CPoint screen) {
    auto* menu = new MenuWnd(this);  // frees itself when it closes
    menu->SetTextColor(kText);
    menu->SetHoverColor(0xFF2B3B57);
    // If Create fails, the menu never became a window and cannot free itself, so it is deleted
    // here.
    if (!menu->Create(GetSafeHwnd(), screen, kMenuMessage, L"img_menu_bk.png", 8, 200, BACK_MODE_FRAME)) {
      delete menu;
      return;
    }
    menu->AddMenu(L"New profile", 901, L"");
    menu->AddMenu(L"Export profile…", 902, L"");
    menu->AddSeparator(0xFFFFFFF0);
    menu->AddMenu(L"Quit", 903, L"");
    menu->SetItemCheck(L"0", 0);
    menu_ = menu->GetSafeHwnd();
  }

  void ShowBalloon() {
    // The balloon is anchored at the combo tile, id 81.
    auto* target = GetControl(81);
    POINT pt = GetAirBladderPoint(target, 1);
    SetAirBladderMsg(L"Changes are sent\nwhen you press Apply", pt, 4);
    // Light text on the dark tip background of this skin.
    if (MAirBladder* b = pm_.GetAirBladder()) b->SetTextColor(0xFEE6E9EF);
  }

  void RunChild() {
    ChildDialog child;
    CRect me;
    GetWindowRect(me);
    const int w = 300, h = 150;
    // The child is 300 × 150, centred horizontally and 150 px below the main window's top. A main
    // window of 960 px at x = 80 puts it at x = 410.
    const CRect r(me.left + (me.Width() - w) / 2, me.top + 150, me.left + (me.Width() + w) / 2, me.top + 150 + h);
    if (!child.Create(GetSafeHwnd(), L"Applying", pf::WS_POPUP, pf::WS_EX_LAYERED, r)) return;
    // The worker holds the stack-allocated child by reference, so it is joined before RunChild
    // returns and the child is destroyed. In screenshot mode it waits 900 ms, long enough for the
    // 400 ms screenshot timer to fire first.
    std::thread worker([&child] {
      std::this_thread::sleep_for(std::chrono::milliseconds(g_shot.empty() ? 1500 : 900));
      child.DoOK();
    });
    // The screenshot keeps the menu open: the child does not take activation.
    const unsigned result = child.ShowModal(g_shot.empty() ? pf::SW_SHOW : pf::SW_SHOWNOACTIVATE);
    worker.join();
    std::printf("kelvo-demo: modal child returned %u\n", result);
  }

  HWND menu_ = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    // --screenshot needs a following file name; without one the flag is ignored and the program
    // runs interactively.
    if (std::strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc) g_shot = argv[++i];
  }
  if (!pf::InitBackend(nullptr)) {
    std::fprintf(stderr, "kelvo-demo: no window system\n");
    return 1;
  }
  DemoDialog dlg;
  // The window is created at 960 × 560 and then centred on the screen.
  if (!dlg.Create(nullptr, L"KelvoUI demo", pf::WS_POPUP, 0, CRect(80, 60, 80 + 960, 60 + 560))) {
    std::fprintf(stderr, "kelvo-demo: cannot create the window\n");
    return 1;
  }
  dlg.CenterWindow();
  dlg.ShowWindow(pf::SW_SHOW);
  dlg.SetMessage(L"Profile 1 loaded", CRect());
  if (!g_shot.empty()) {
    // Let the main window settle (activation arrives asynchronously on X),
    // bring every decoration up, then the modal child takes the picture once
    // its own frames are out; the worker closes it.
    auto pump = [&dlg](int ms) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
      while (std::chrono::steady_clock::now() < until) {
        pf::MSG m;
        while (pf::PeekMessage(&m, nullptr, 0, 0, pf::PM_REMOVE)) {
          if (!dlg.PreTranslateMessage(&m)) {
            pf::TranslateMessage(&m);
            pf::DispatchMessage(&m);
          }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    };
    pump(300);
    CRect me;
    dlg.GetWindowRect(me);
    // The menu, balloon and cursor are all set up before the second pump, so they are on screen
    // when the child takes the picture.
    dlg.OpenMenu(CPoint(me.left + 560, me.top + 300));
    dlg.ShowBalloon();
    // The pointer is moved to 30 px right and 20 px down inside the Apply tile, which is id 71.
    // The headless backend has its own mouse input.
    CRect tr = dlg.GetControl(71)->GetRect();
    if (std::strcmp(pf::BackendName(), "headless") == 0)
      pf::headless::MouseMove(me.left + tr.left + 30, me.top + tr.top + 20);
    else
      pf::SetCursorPos(me.left + tr.left + 30, me.top + tr.top + 20);
    pump(700);
    // The screenshot is written inside RunChild, from the child's timer. After it returns, the
    // window is destroyed and the exit code reports whether the write worked.
    dlg.RunChild();
    dlg.DestroyWindow();
    pf::ShutdownBackend();
    return g_exitCode;
  }
  // In an interactive run, the dialog's modal loop runs until the window closes.
  dlg.ShowModal();
  pf::ShutdownBackend();
  return 0;
}

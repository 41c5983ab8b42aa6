// Push buttons: press/release pairing, states, cursors' counterpart
// (states), the timer button's count-down, skins that are missing or too
// small, and titles of any content.
#include <gtest/gtest.h>

#include <chrono>

#include "kelvo/controls/button.h"
#include "kelvo/controls/color_button.h"
#include "kelvo/render.h"
#include "tests/ui/controls/buttons_test_util.h"
#include "ui/controls/button_util.h"

namespace kelvo {
namespace {
using testing::Owner;

// Each step is one input event. The In variants act at (60,40), inside the button's rect; the Out
// variants act at (300,300), outside it.
enum Step { MoveIn, MoveOut, DownIn, DownOut, UpIn, UpOut, Disable, Enable };

// One case of the shared table. The steps run in order on a fresh button. codes lists the report
// codes the owner must receive, in order. state is the final look: 0 normal, 1 hovered, 2 pressed,
// 3 disabled, as the rows and the paint test below show.
struct Row {
  const char* what;
  std::vector<Step> steps;
  std::vector<unsigned> codes;
  int state;
};

// The machine every push-like button shares.
const Row kPushRows[] = {
    {"hover", {MoveIn}, {}, 1},
    {"hover then leave", {MoveIn, MoveOut}, {}, 0},
    {"click", {MoveIn, DownIn, UpIn}, {NOTIFY_LBUTTONDOWN, NOTIFY_CLICK}, 1},
    {"press, drag out, release outside", {MoveIn, DownIn, MoveOut, UpOut}, {NOTIFY_LBUTTONDOWN}, 0},
    {"press, drag out and back, release inside", {DownIn, MoveOut, MoveIn, UpIn}, {NOTIFY_LBUTTONDOWN, NOTIFY_CLICK}, 1},
    {"release inside without a press", {MoveIn, UpIn}, {}, 1},
    {"press outside, release inside", {DownOut, UpIn}, {}, 0},
    {"disabled ignores everything", {Disable, MoveIn, DownIn, UpIn}, {}, 3},
    {"enabled again starts normal", {Disable, Enable}, {}, 0},
};

// Each row gets its own Owner and button, so no hover, press or enabled state leaks from one row
// into the next. Make casts through dynamic_cast, so a factory name that builds another type
// yields nullptr. The ASSERT then returns from this function and ends the run for that class.
template <class T>
void RunPushRows(const wchar_t* cls) {
  for (const Row& row : kPushRows) {
    Owner owner;
    // The rect (20,20)-(140,58) holds the point (60,40) but not (300,300).
    T* b = owner.Make<T>(cls, 7, CRect(20, 20, 140, 58), L"Apply");
    ASSERT_NE(b, nullptr);
    const CPoint in(60, 40), out(300, 300);
    for (Step s : row.steps) {
      switch (s) {
        // Moves go straight to the button's handler, while presses and releases go through the
        // owner so the tree decides which child receives them.
        case MoveIn: b->OnControlMouseMove(0, in); break;
        case MoveOut: b->OnControlMouseMove(0, out); break;
        // The tree binds the press to the control it started on.
        case DownIn: owner.OnLButtonDown(1, in); break;
        // The point (300,300) lies inside the owner's 600 × 400 rect but outside the button, so no
        // child takes this press. A later UpIn therefore gives no click, as the "press outside"
        // row expects.
        case DownOut: owner.OnLButtonDown(1, out); break;
        case UpIn: owner.OnLButtonUp(0, in); break;
        case UpOut: owner.OnLButtonUp(0, out); break;
        case Disable: b->SetEnabled(0); break;
        case Enable: b->SetEnabled(1); break;
      }
    }
    // TakeCodes returns the codes in arrival order and empties the owner's notes.
    EXPECT_EQ(owner.TakeCodes(), row.codes) << row.what;
    EXPECT_EQ(b->GetState(), row.state) << row.what;
    for (const auto& n : owner.notes) EXPECT_EQ(n.id, 7u);
  }
}

// The same press/release table must hold for every push-like class the factory builds.
TEST(PushButton, PressReleasePairingForEveryPushButton) {
  RunPushRows<MButton>(L"MButton");
  RunPushRows<CImageButton>(L"CImageButton");
  RunPushRows<CHelpButton>(L"CHelpButton");
  RunPushRows<CTextButton>(L"CTextButton");
  RunPushRows<CTimerButton>(L"CTimerButton");
  RunPushRows<CIconButton>(L"CIconButton");
}

// The first move changes the state from 0 to 1 and returns 1. The second move keeps it at 1,
// returns 0 and asks for no repaint. updates counts every repaint request; redraws counts only
// those that also rebuild the cached frames, and only a new title does that.
TEST(PushButton, StateChangeAsksForRepaintWithoutRebuildingTheCache) {
  Owner owner;
  auto* b = owner.Make<MButton>(L"MButton", 7, CRect(20, 20, 140, 58), L"Apply");
  // Counters are zeroed so that requests made while the button was being created don't count.
  owner.updates = owner.redraws = 0;
  EXPECT_EQ(b->OnControlMouseMove(0, CPoint(30, 30)), 1);
  EXPECT_EQ(b->OnControlMouseMove(0, CPoint(31, 30)), 0) << "no change, no repaint";
  EXPECT_EQ(owner.updates, 1);
  EXPECT_EQ(owner.redraws, 0);
  b->SetTitle(L"Save");
  EXPECT_EQ(owner.redraws, 1) << "a new title rebuilds the frames";
}

// Each name must be accepted for panels and must build a control whose class name matches the
// table. Several names share the "FSControl" class name.
TEST(PushButton, FactoryNamesBuildTheirClasses) {
  struct {
    const wchar_t* name;
    const wchar_t* classOf;
  } rows[] = {{L"MButton", L"FSControl"},       {L"CImageButton", L"FSControl"}, {L"CTextButton", L"FSControl"},
              {L"CHelpButton", L"FSControl"},   {L"CTimerButton", L"FSControl"}, {L"CIconButton", L"IconButton"},
              {L"CColorButton", L"ColorButton"}, {L"CRadioButton", L"RadioButton"}, {L"CCheckButton", L"FSControl"},
              {L"CSwitchButton", L"FSControl"}, {L"MText", L"FSControl"}};
  for (auto& r : rows) {
    EXPECT_TRUE(ControlFactory::PanelAccepts(r.name));
    // There is no parent to adopt the control, so the unique_ptr owns and deletes it.
    std::unique_ptr<MControl> c(ControlFactory::Create(r.name, nullptr, 1, CRect(0, 0, 10, 10), L"", 1, 1));
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->GetClassNameW(), r.classOf);
  }
}

// With the modifier it was registered with, the hot key is consumed (returns 1), yet the owner
// gets no report. The same key without the modifier is not consumed.
TEST(PushButton, HotKeyIsConsumedWithoutAReportOfItsOwn) {
  Owner owner;
  auto* b = owner.Make<MButton>(L"MButton", 7, CRect(20, 20, 140, 58), L"Apply");
  b->SetHotKey('S', MOD_CTRL_WORD);
  EXPECT_EQ(b->OnControlKeyDown('S', 1, MOD_CTRL_WORD), 1);
  EXPECT_EQ(b->OnControlKeyDown('S', 1, 0), 0);
  EXPECT_TRUE(owner.TakeCodes().empty());
}

// ---------------------------------------------------------------------------

uint64_t g_now = 0;
// The timer button reads time through this function, so each test sets the time in milliseconds
// through g_now.
uint64_t FakeNow() { return g_now; }

// The count starts at 1000 ms with 10 seconds to go. At 2900 ms, 1900 ms have passed and 9 seconds
// show. At 11000 ms exactly 10000 ms have passed: 0 shows, but the timer still runs. Only at 11001
// does it stop and report one click. Later ticks report nothing.
TEST(TimerButton, CountsDownAndClicksOnceWhenTenSecondsPassed) {
  Owner owner;
  auto* t = owner.Make<CTimerButton>(L"CTimerButton", 9, CRect(0, 0, 120, 34), L"Resend");
  t->SetClock(&FakeNow);
  g_now = 1000;
  EXPECT_EQ(t->SetRun(1), 1);
  EXPECT_EQ(t->SecondsLeft(), 10);
  struct {
    uint64_t at;
    int running;
    int seconds;
    std::vector<unsigned> codes;
  } rows[] = {
      {1500, 1, 10, {}}, {2900, 1, 9, {}}, {7000, 1, 4, {}}, {11000, 1, 0, {}}, {11001, 0, 0, {NOTIFY_CLICK}},
      {12500, 0, 0, {}},
  };
  for (auto& r : rows) {
    g_now = r.at;
    t->OnControlTimer();
    EXPECT_EQ(t->IsRunning(), r.running) << r.at;
    EXPECT_EQ(t->SecondsLeft(), r.seconds) << r.at;
    EXPECT_EQ(owner.TakeCodes(), r.codes) << r.at;
  }
}

// Ticks come every 100 ms from 100 to 2000. The expected repaints fall at 900 and 1800 ms: the
// first tick more than 800 ms after the start, then the first tick more than 800 ms after that.
TEST(TimerButton, RepaintsAtMostEvery800MsAndNotWhileDisabled) {
  Owner owner;
  auto* t = owner.Make<CTimerButton>(L"CTimerButton", 9, CRect(0, 0, 120, 34), L"Resend");
  t->SetClock(&FakeNow);
  g_now = 0;
  t->SetRun(1);
  // Zeroed after SetRun, so any repaint caused by starting the timer is not counted.
  owner.redraws = 0;
  for (uint64_t ms = 100; ms <= 2000; ms += 100) {
    g_now = ms;
    t->OnControlTimer();
  }
  EXPECT_EQ(owner.redraws, 2) << "at 900 and 1800 ms";
  t->SetRun(0);
  t->SetEnabled(0);
  // SetRun returns the running flag it ends with. A disabled button refuses to start, so 0 comes
  // back.
  EXPECT_EQ(t->SetRun(1), 0) << "disabled: the running flag comes back";
  EXPECT_EQ(t->IsRunning(), 0);
}

// ---------------------------------------------------------------------------

class ButtonPaint : public ::testing::Test {
 protected:
  // Each paint test needs the headless backend and the built skins before any dialog opens.
  // TearDown shuts the backend again.
  void SetUp() override {
    ASSERT_TRUE(platform::InitBackend("headless"));
    testing::UseBuiltSkins();
  }
  void TearDown() override { platform::ShutdownBackend(); }
};

// The skin holds four frames side by side, each fw pixels wide. For state s, the pixel at
// (s*fw+sx, sy) of the raw strip must match the rendered pixel at the button's origin (40,40) plus
// (sx,sy). Blue, green and red are compared within 3; alpha is not compared.
TEST_F(ButtonPaint, EachStateShowsItsSkinFrame) {
  testing::TestDialog dlg;
  MButton* b = nullptr;
  dlg.build = [&](testing::TestDialog& d, CRect) {
    b = static_cast<MButton*>(d.CreateControl(L"MButton", 7, CRect(40, 40, 200, 78), L"", 1, 1));
    ASSERT_EQ(b->SetImage(L"btn_apply.png", 4), 1);
  };
  ASSERT_NE(dlg.Open(CRect(0, 0, 300, 200)), nullptr);
  ASSERT_NE(b, nullptr);
  const Image& skin = *b->GetImage();
  Canvas strip(skin.Width(), skin.Height());
  strip.DrawImage(skin, 0, 0);
  const int fw = b->GetImageSize().cx;
  // Inside the left margin, mid-height: a pixel the nine-grid copies 1:1.
  const int sx = 5, sy = 19;
  for (int state : {0, 1, 2, 3}) {
    // States build up in turn: hover, then press, then disable. A disabled button shows state 3
    // even though it was pressed.
    if (state == 1) b->OnControlMouseMove(0, CPoint(100, 60));
    if (state == 2) b->OnControlLButtonDown(1, CPoint(100, 60));
    if (state == 3) b->SetEnabled(0);
    ASSERT_EQ(b->GetState(), state);
    Canvas shot = testing::RenderDialog(dlg);
    const ARGB want = strip.PixelAt(state * fw + sx, sy);
    const ARGB got = shot.PixelAt(40 + sx, 40 + sy);
    for (int sh : {0, 8, 16})
      EXPECT_NEAR(static_cast<int>((got >> sh) & 0xFF), static_cast<int>((want >> sh) & 0xFF), 3)
          << "state " << state << " channel " << sh;
  }
  dlg.DestroyWindow();
}

// The title is three full-block glyphs in pure red, so it paints solid red pixels. reddest scores
// each pixel as red minus blue. first returns the first pixel, row by row, whose RGB equals the
// colour exactly, alpha ignored. A pressed title must start one pixel right and one pixel down.
TEST_F(ButtonPaint, DisabledTitleIsGreyAndPressedTitleMovesOnePixel) {
  testing::TestDialog dlg;
  MButton* b = nullptr;
  dlg.build = [&](testing::TestDialog& d, CRect) {
    b = static_cast<MButton*>(d.CreateControl(L"MButton", 7, CRect(20, 20, 140, 60), L"\u2588\u2588\u2588", 1, 1));
    b->SetTextColor(0xFFFF0000);
  };
  ASSERT_NE(dlg.Open(CRect(0, 0, 200, 100)), nullptr);
  auto reddest = [](const Canvas& c) {
    int best = -1;
    CPoint at;
    for (int y = 20; y < 60; ++y)
      for (int x = 20; x < 140; ++x) {
        const ARGB p = c.PixelAt(x, y);
        const int red = static_cast<int>((p >> 16) & 0xFF) - static_cast<int>(p & 0xFF);
        if (red > best) best = red, at = CPoint(x, y);
      }
    return std::make_pair(best, at);
  };
  auto first = [](const Canvas& c, ARGB colour) {
    for (int y = 20; y < 60; ++y)
      for (int x = 20; x < 140; ++x)
        if ((c.PixelAt(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF)) return CPoint(x, y);
    return CPoint(-1, -1);
  };
  Canvas normal = testing::RenderDialog(dlg);
  EXPECT_GT(reddest(normal).first, 200) << "title in the text colour";
  const CPoint n = first(normal, 0xFFFF0000);
  b->OnControlLButtonDown(1, CPoint(80, 40));
  Canvas pressed = testing::RenderDialog(dlg);
  const CPoint p = first(pressed, 0xFFFF0000);
  EXPECT_EQ(p.x, n.x + 1);
  EXPECT_EQ(p.y, n.y + 1);
  // Released before disabling, so the disabled render is not also drawn pressed.
  b->OnControlLButtonUp(0, CPoint(80, 40));
  b->SetEnabled(0);
  Canvas disabled = testing::RenderDialog(dlg);
  EXPECT_LT(reddest(disabled).first, 10) << "no red left";
  // The disabled title must leave no pixel with red at least 10 above blue, and must contain at
  // least one pixel of exactly 0x808080.
  EXPECT_NE(first(disabled, 0xFF808080).x, -1) << "grey title";
  dlg.DestroyWindow();
}

// A missing skin makes SetImage return 0 on both calls but is logged once. A skin too small for
// its margins still loads (returns 1) and is logged once over three renders. stderr is captured
// only after the dialog opens, so only these messages count.
TEST_F(ButtonPaint, MissingOrTooSmallSkinDrawsWithoutItAndLogsOnce) {
  testing::TestDialog dlg;
  MButton *missing = nullptr, *tiny = nullptr;
  dlg.build = [&](testing::TestDialog& d, CRect) {
    missing = static_cast<MButton*>(d.CreateControl(L"MButton", 7, CRect(0, 0, 100, 40), L"A", 1, 1));
    tiny = static_cast<MButton*>(d.CreateControl(L"MButton", 8, CRect(0, 50, 100, 90), L"B", 1, 1));
  };
  ASSERT_NE(dlg.Open(CRect(0, 0, 200, 100)), nullptr);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(missing->SetImage(L"no_such_skin.png", 4), 0);
  EXPECT_EQ(missing->SetImage(L"no_such_skin.png", 4), 0);
  // 14 × 14 split in 4: frames 3 pixels wide, below the 21 a margin of 10 needs.
  EXPECT_EQ(tiny->SetImage(L"img_palette_thumb.png", 4), 1);
  for (int i = 0; i < 3; ++i) {
    // Marks the cache stale, so each of the three renders really draws the undersized frames
    // again.
    tiny->SetUpdate(0, 0);
    testing::RenderDialog(dlg);
  }
  const std::string log = ::testing::internal::GetCapturedStderr();
  auto count = [&](const std::string& what) {
    size_t n = 0;
    // The search moves on by one character after each hit, so overlapping occurrences are counted
    // too.
    for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("no_such_skin.png"), 1u) << log;
  EXPECT_EQ(count("img_palette_thumb.png"), 1u) << log;
  dlg.DestroyWindow();
}

// Control characters \x01, \x1b and \x7f each become one space. The lone surrogate 0xD800 and the
// out-of-range 0x110000 each become U+FFFD. By default \n and \t become spaces; with the second
// argument true they are kept. Text longer than kMaxShownChars is cut to exactly that length.
TEST(ShownText, BoundedAndFreeOfControlCharactersAndInvalidCodePoints) {
  std::wstring bad = L"a\x01\x1b\x7f";
  bad.push_back(static_cast<wchar_t>(0xD800));
  bad.push_back(static_cast<wchar_t>(0x110000));
  bad += L"\n\tz";
  EXPECT_EQ(controls::ShownText(bad), L"a   \xFFFD\xFFFD  z");
  EXPECT_EQ(controls::ShownText(bad, true), L"a   \xFFFD\xFFFD\n\tz");
  const std::wstring huge(100000, L'W');
  EXPECT_EQ(controls::ShownText(huge).size(), controls::kMaxShownChars);
}

// Each title gets a fresh dialog. The test passes when any pixel in the button's rect has red
// above 200, so titles with invalid code points, 100000 characters or control sequences must still
// draw something.
TEST_F(ButtonPaint, AnyTitleIsDrawn) {
  std::wstring invalid = L"ok ";
  invalid.push_back(static_cast<wchar_t>(0xDFFF));
  invalid.push_back(static_cast<wchar_t>(0x7FFFFFFF));
  const std::wstring titles[] = {invalid, std::wstring(100000, L'x'), L"tab\tbell\abackspace\b\r\n",
                                 L"\x01\x02\x1b[31m escape"};
  for (const auto& title : titles) {
    testing::TestDialog dlg;
    MButton* b = nullptr;
    dlg.build = [&](testing::TestDialog& d, CRect) {
      b = static_cast<MButton*>(d.CreateControl(L"MButton", 7, CRect(20, 20, 140, 60), L"", 1, 1));
      b->SetTextColor(0xFFFF0000);
    };
    ASSERT_NE(dlg.Open(CRect(0, 0, 200, 100)), nullptr);
    b->SetTitle(title.c_str());
    Canvas shot = testing::RenderDialog(dlg);
    bool red = false;
    for (int y = 20; y < 60 && !red; ++y)
      for (int x = 20; x < 140 && !red; ++x) red = ((shot.PixelAt(x, y) >> 16) & 0xFF) > 200;
    EXPECT_TRUE(red) << "title of " << title.size() << " characters shows";
    dlg.DestroyWindow();
  }
}

}  // namespace
}  // namespace kelvo

namespace kelvo {
namespace {

// Every skin image these controls load: present, split into the frame
// count the drawing code uses, each frame large enough for its nine-grid.
TEST(ButtonSkins, ImagesExistWithTheFramesTheDrawingExpects) {
  // Every skin must load and its width must divide into the frame count. With a nonzero margin,
  // each frame must be at least 2*margin+1 pixels in both sizes: btn_apply.png with margin 10
  // needs frames at least 21 × 21. The ASSERT stops the test at the first missing file.
  testing::UseBuiltSkins();
  struct {
    const wchar_t* file;
    int count;
    int margin;  // nine-grid margin, 0 when drawn at natural size
  } rows[] = {
      {L"btn_apply.png", 4, 10},         {L"btn_checkbox.png", 8, 0},       {L"btn_radiobox.png", 8, 0},
      {L"imgbtn_add.png", 4, 0},         {L"imgbtn_del.png", 4, 0},         {L"imgbtn_edit.png", 4, 0},
      {L"imgbtn_import.png", 4, 0},      {L"imgbtn_export.png", 4, 0},      {L"imgbtn_copy.png", 4, 0},
      {L"imgbtn_up.png", 4, 0},          {L"imgbtn_down.png", 4, 0},        {L"main_sysbtn_close.png", 4, 0},
      {L"main_sysbtn_min.png", 4, 0},    {L"main_sysbtn_website.png", 4, 0}, {L"btn_openfile.png", 4, 0},
      {L"img_spin_up.png", 4, 0},        {L"img_spin_down.png", 4, 0},      {L"btn_switch_on.png", 4, 0},
      {L"btn_switch_off.png", 4, 0},     {L"img_photo_frame.png", 4, 8},    {L"img_progress_bk.png", 1, 4},
      {L"img_progress_fg.png", 1, 4},    {L"img_palette_thumb.png", 1, 0},  {L"img_circlepalette.png", 1, 0},
      {L"img_color_rainbow.png", 1, 0},
  };
  for (auto& r : rows) {
    ImagePtr img = Image::FromFile(Manager::SkinPath(r.file));
    ASSERT_NE(img, nullptr) << "missing " << r.file;
    EXPECT_EQ(img->Width() % r.count, 0) << r.file;
    const int fw = img->Width() / r.count, fh = img->Height();
    if (r.margin) {
      EXPECT_GE(fw, 2 * r.margin + 1) << r.file;
      EXPECT_GE(fh, 2 * r.margin + 1) << r.file;
    }
  }
  // Already asserted to load in the loop above; its size must also be exactly 140 × 140.
  ImagePtr wheel = Image::FromFile(Manager::SkinPath(L"img_circlepalette.png"));
  EXPECT_EQ(wheel->Width(), 140);
  EXPECT_EQ(wheel->Height(), 140);
  ImagePtr gif = Image::FromFile(Manager::SkinPath(L"loading/loading.gif"));
  ASSERT_NE(gif, nullptr);
  EXPECT_GE(gif->FrameCount(), 2);
}

}  // namespace
}  // namespace kelvo

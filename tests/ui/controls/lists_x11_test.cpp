// Editing a list row and a macro step's delay in place on a real X server:
// the pointer and the keyboard are XTest events, the text goes through the
// toolkit's edit window, Enter applies it.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "kelvo/controls/list_box.h"
#include "kelvo/controls/record_list.h"
#include "kelvo/window.h"
#include "tests/ui/controls/lists_test_util.h"
#include "tests/ui/xvfb_fixture.h"
#include "ui/platform/common/platform.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace kelvo {
namespace {
namespace pf = kelvo::platform;
using testing::Report;

// The same offset places the dialog in Create and turns client points into screen points in Click.
constexpr int kX = 100, kY = 100;  // the window's place on the screen
constexpr CRect kList(20, 20, 320, 180);
constexpr CRect kSteps(20, 200, 480, 410);

// Dialog with the list box (id 66, three rows) and the record list (id 233, six steps); OnMessage
// keeps every report so tests can look for NOTIFY_EDIT_END afterwards.
class ListsDialog : public MDialog {
 public:
  void InitUI(CRect) override {
    list = new DListBox(this, 66, kList, 1, 1);
    pm_.AddControl(1, list);
    list->EnableShowEdit(1);
    for (const wchar_t* t : {L"Profile 1", L"Profile 2", L"Profile 3"}) list->AddString(t, 0L, 0);
    steps = new CRecordList(this, 233, kSteps, 1);
    pm_.AddControl(1, steps);
    for (int i = 0; i < 6; ++i) steps->AddString(L"A", i % 2 ? 3 : 2, 0x41, 20);
    steps->GetScrollVertical()->SetPosition(0);
  }
  long OnMessage(unsigned id, unsigned code, unsigned w, long l) override {
    reports.push_back({id, code, w, l});
    return 0;
  }
  DListBox* list = nullptr;
  CRecordList* steps = nullptr;
  std::vector<Report> reports;
};

class ListsX11 : public testing::XvfbTest {
 protected:
  // A skipped test returns before the display opens, so x_ stays null and TearDown does not close
  // it.
  void SetUp() override {
    XvfbTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(pf::InitBackend("x11"));
    x_ = XOpenDisplay(Display().c_str());
    ASSERT_NE(x_, nullptr);
  }
  void TearDown() override {
    if (x_) XCloseDisplay(x_);
    x_ = nullptr;
    pf::ShutdownBackend();
  }
  // Drains the message queue again and again until the time is up; the do-while still drains it
  // once when ms is 0.
  static void Pump(int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
      pf::MSG m;
      while (pf::PeekMessage(&m, nullptr, 0, 0, pf::PM_REMOVE)) {
        pf::TranslateMessage(&m);
        pf::DispatchMessage(&m);
      }
    } while (std::chrono::steady_clock::now() < until);
  }
  // Checks after each 10 ms pump for up to 3 seconds, then checks once more, so a condition met
  // right at the deadline still passes.
  static bool PumpUntil(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < until) {
      Pump(10);
      if (done()) return true;
    }
    return done();
  }
  void Click(CPoint client) {
    // A first motion one pixel to the left means the second motion always moves the pointer onto
    // the target, even when it is already there.
    XTestFakeMotionEvent(x_, -1, kX + client.x - 1, kY + client.y, CurrentTime);
    XSync(x_, False);
    Pump(30);
    XTestFakeMotionEvent(x_, -1, kX + client.x, kY + client.y, CurrentTime);
    XSync(x_, False);
    Pump(30);
    // Press and release go out together, followed by a longer pump so the click is handled before
    // the test goes on.
    XTestFakeButtonEvent(x_, 1, True, CurrentTime);
    XTestFakeButtonEvent(x_, 1, False, CurrentTime);
    XSync(x_, False);
    Pump(50);
  }
  // Maps the keysym to the display's keycode and sends a press and a release; no modifier is sent.
  void Key(KeySym sym) {
    const KeyCode code = XKeysymToKeycode(x_, sym);
    XTestFakeKeyEvent(x_, code, True, CurrentTime);
    XTestFakeKeyEvent(x_, code, False, CurrentTime);
    XSync(x_, False);
    Pump(20);
  }
  // Each character becomes a one-character keysym name, which covers the letters and digits these
  // tests type.
  void Type(const char* text) {
    for (const char* p = text; *p; ++p) {
      const char s[2] = {*p, 0};
      Key(XStringToKeysym(s));
    }
  }
  ::Display* x_ = nullptr;
};

TEST_F(ListsX11, ARowIsRenamedInPlaceByTypingAndEnter) {
  ListsDialog dlg;
  ASSERT_NE(dlg.Create(nullptr, L"lists", pf::WS_POPUP | pf::WS_VISIBLE, 0, CRect(kX, kY, kX + 520, kY + 440)),
            nullptr);
  HWND hwnd = dlg.GetSafeHwnd();
  ASSERT_TRUE(PumpUntil([&] { return pf::GetActiveWindow() == hwnd; }));
  // The assert that follows confirms that this point falls in row 1.
  Click(CPoint(kList.left + 100, kList.top + 32 + 16));
  ASSERT_TRUE(PumpUntil([&] { return dlg.list->GetCurSel() == 1; }));
  Key(XK_F2);
  ASSERT_TRUE(PumpUntil([&] { return dlg.list->IsEditing(); })) << "F2 opens the editor on the current row";
  // "Profile 2" has 9 characters, so nine backspaces empty the editor before "work" is typed.
  for (int i = 0; i < 9; ++i) Key(XK_BackSpace);
  Type("work");
  Key(XK_Return);
  ASSERT_TRUE(PumpUntil([&] { return !dlg.list->IsEditing(); }));
  EXPECT_EQ(dlg.list->GetItemText(1), L"work");
  bool reported = false;
  // The report's lParam is the edited row, 1 here.
  for (const auto& r : dlg.reports) reported |= r == Report{66, NOTIFY_EDIT_END, 0, 1};
  EXPECT_TRUE(reported) << "code 29 with the row";
  // Escape leaves the row as it was.
  Key(XK_F2);
  // F2 opens the editor again on the same row, which now reads "work".
  ASSERT_TRUE(PumpUntil([&] { return dlg.list->IsEditing(); }));
  Type("zz");
  Key(XK_Escape);
  ASSERT_TRUE(PumpUntil([&] { return !dlg.list->IsEditing(); }));
  EXPECT_EQ(dlg.list->GetItemText(1), L"work");
  dlg.DestroyWindow();
  Pump(20);
}

TEST_F(ListsX11, ADelayTypedInPlaceIsClampedAndStored) {
  ListsDialog dlg;
  ASSERT_NE(dlg.Create(nullptr, L"lists", pf::WS_POPUP | pf::WS_VISIBLE, 0, CRect(kX, kY, kX + 520, kY + 440)),
            nullptr);
  HWND hwnd = dlg.GetSafeHwnd();
  ASSERT_TRUE(PumpUntil([&] { return pf::GetActiveWindow() == hwnd; }));
  // Opens the editor on row 2's delay cell with one press; GetEditRow confirms the row.
  Click(dlg.steps->DelayCell(2).CenterPoint());
  ASSERT_TRUE(PumpUntil([&] { return dlg.steps->IsEditing(); })) << "a press on the delay opens the editor";
  EXPECT_EQ(dlg.steps->GetEditRow(), 2);
  Type("99999");
  Key(XK_Return);
  ASSERT_TRUE(PumpUntil([&] { return !dlg.steps->IsEditing(); }));
  // 99999 is beyond the largest allowed delay, so the stored value is kMaxRecordDelay.
  EXPECT_EQ(dlg.steps->GetRecordItems()[2]->delay, kMaxRecordDelay);
  bool reported = false;
  // This report's lParam is row 2, the row that was edited.
  for (const auto& r : dlg.reports) reported |= r == Report{233, NOTIFY_EDIT_END, 0, 2};
  EXPECT_TRUE(reported);
  // Letters do not reach a delay.
  Click(dlg.steps->DelayCell(1).CenterPoint());
  ASSERT_TRUE(PumpUntil([&] { return dlg.steps->IsEditing(); }));
  Type("x7");
  Key(XK_Return);
  ASSERT_TRUE(PumpUntil([&] { return !dlg.steps->IsEditing(); }));
  // The x is dropped and only the 7 is stored.
  EXPECT_EQ(dlg.steps->GetRecordItems()[1]->delay, 7);
  dlg.DestroyWindow();
  Pump(20);
}

}  // namespace
}  // namespace kelvo

// The desktop-wide key capture on a private Xvfb: the real grab, keys typed
// through XTest, another client that wants the keyboard, a loop that stops
// serving the capture and a server that goes away.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "app/platform/key_capture.h"
#include "app/window/key_capture_host.h"
#include "kelvo/winapi.h"
#include "ui/xvfb_server.h"

// Last: Xlib's macros (None, Bool) would break the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace brumkey {
namespace {

namespace pf = kelvo::platform;
using Clock = std::chrono::steady_clock;

class KeyCaptureX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!server_.Start(&why)) GTEST_SKIP() << why;
    setenv("DISPLAY", server_.display().c_str(), 1);
    unsetenv("BRUMKEY_TEST_RECORD_XTEST");
  }
  void TearDown() override { unsetenv("BRUMKEY_TEST_RECORD_XTEST"); }

  // Whether another program could take the keyboard now; it gives it back
  // at once.
  bool KeyboardFree() { return MakeX11KeyCapture(server_.display().c_str())->Start({}); }
  // Press and release of a Linux input key code, typed through XTest.
  void TypeThroughXTest(int code) {
    Display* d = XOpenDisplay(server_.display().c_str());
    ASSERT_NE(d, nullptr);
    XTestFakeKeyEvent(d, static_cast<unsigned>(code + 8), True, 0);
    XTestFakeKeyEvent(d, static_cast<unsigned>(code + 8), False, 0);
    XSync(d, False);
    XCloseDisplay(d);
  }
  // Runs `capture` as its owner would for ms.
  static void Serve(KeyCapture& capture, int ms) {
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < until && capture.Active()) {
      capture.Dispatch();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  kelvo::testing::XvfbServer server_;
};

// A window of another client that has the focus and counts the keys it gets.
class FocusedClient {
 public:
  explicit FocusedClient(const std::string& display) : dpy_(XOpenDisplay(display.c_str())) {
    win_ = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 50, 50, 0, 0, 0);
    XSelectInput(dpy_, win_, KeyPressMask | StructureNotifyMask);
    XMapWindow(dpy_, win_);
    for (XEvent e;;) {
      XNextEvent(dpy_, &e);
      if (e.type == MapNotify) break;
    }
    XSetInputFocus(dpy_, win_, RevertToParent, CurrentTime);
    XSync(dpy_, False);
  }
  ~FocusedClient() { XCloseDisplay(dpy_); }
  int Presses() {
    XSync(dpy_, False);
    while (XPending(dpy_) > 0) {
      XEvent e;
      XNextEvent(dpy_, &e);
      presses_ += e.type == KeyPress;
    }
    return presses_;
  }

 private:
  Display* dpy_;
  Window win_ = 0;
  int presses_ = 0;
};

TEST_F(KeyCaptureX11, KeysTypedThroughXTestAreWithheldButRecordedOnlyWhenTestsAskForThem) {
  struct Case {
    bool hook;
    int delivered;
  };
  for (const Case c : {Case{false, 0}, Case{true, 2}}) {
    SCOPED_TRACE(c.hook ? "with the test hook" : "as the program runs");
    if (c.hook) setenv("BRUMKEY_TEST_RECORD_XTEST", "1", 1);
    FocusedClient client(server_.display());
    auto capture = MakeX11KeyCapture(server_.display().c_str());
    int delivered = 0;
    uint32_t vk = 0;
    ASSERT_TRUE(capture->Start({[&](const KeyHookEvent& e) {
                                  ++delivered;
                                  vk = e.vkCode;
                                },
                                {}}))
        << capture->Error();
    TypeThroughXTest(30);  // A
    Serve(*capture, 400);
    EXPECT_EQ(delivered, c.delivered);
    if (c.delivered) EXPECT_EQ(vk, static_cast<uint32_t>('A'));
    EXPECT_EQ(client.Presses(), 0) << "the grab withholds them from everyone else";
    capture->Stop();
    TypeThroughXTest(30);
    EXPECT_EQ(client.Presses(), 1) << "after stop the keys reach the client again";
  }
}

TEST_F(KeyCaptureX11, ALoopThatStopsServingTheCaptureLosesTheGrabAndHearsWhy) {
  setenv("KELVO_PLATFORM", "x11", 1);
  ASSERT_STREQ(pf::BackendName(), "x11");
  auto capture = OpenKeyCapture();
  std::optional<CaptureEnd> ended;
  ASSERT_TRUE(capture->Start({[](const KeyHookEvent&) {}, [&](CaptureEnd why) { ended = why; }})) << capture->Error();
  auto pump = [](int ms) {
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < until) {
      pf::MSG m;
      while (pf::PeekMessage(&m, nullptr, 0, 0, pf::PM_REMOVE)) pf::DispatchMessage(&m);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  };
  // Served, though no key comes, the grab stays well past the stall time.
  pump(kCaptureStallMs + 600);
  EXPECT_TRUE(capture->Active());
  EXPECT_FALSE(KeyboardFree());
  EXPECT_FALSE(ended.has_value());

  // This thread, the capture's loop, now does something else for long.
  const auto stalled = Clock::now();
  bool freed = false;
  while (!freed && Clock::now() < stalled + std::chrono::seconds(4)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    freed = KeyboardFree();
  }
  ASSERT_TRUE(freed) << "the keyboard stayed held while nobody served the capture";
  // Back in the loop, the capture learns it ended and why.
  pump(300);
  ASSERT_TRUE(ended.has_value());
  EXPECT_EQ(*ended, CaptureEnd::Stalled);
  EXPECT_FALSE(capture->Active());
  EXPECT_TRUE(KeyboardFree());
}

TEST_F(KeyCaptureX11, AServerThatGoesAwayEndsTheCaptureNotTheProgram) {
  auto capture = MakeX11KeyCapture(server_.display().c_str());
  std::optional<CaptureEnd> ended;
  ASSERT_TRUE(capture->Start({[](const KeyHookEvent&) {}, [&](CaptureEnd why) { ended = why; }}));
  server_.Stop();
  Serve(*capture, 1000);
  ASSERT_TRUE(ended.has_value());
  EXPECT_EQ(*ended, CaptureEnd::DisplayGone);
  EXPECT_FALSE(capture->Active());
}

}  // namespace
}  // namespace brumkey

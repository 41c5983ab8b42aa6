// The desktop-wide key capture on a private Xvfb: the real grab, keys typed
// through XTest, another client that wants the keyboard, a loop that stops
// serving the capture and a server that goes away.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <optional>
#include <string>
#include <thread>

#include "app/platform/key_capture.h"
#include "app/window/key_capture_host.h"
#include "keys/key_codes.h"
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

// The key code a Linux input key code is recorded as; 0 for none.
int RecordedAs(int inputCode) {
  KeyHookEvent e;
  return HookEventForInputCode(inputCode, false, e) ? VkToKeyCode(static_cast<int>(e.vkCode)) : 0;
}

TEST(KeyCaptureTable, InputCodesAreRecordedAsTheirKeys) {
  struct Case {
    int input;
    int key;
  };
  const Case cases[] = {
      {30, 0x04},  {2, 0x1E},   {11, 0x27},  {57, 0x2C},  {86, 0x64},  {43, 0x31},  {125, 0xE3},
      {71, 0x5F},  {83, 0x63},  {98, 0x54},  {55, 0x55},
      {89, 0x87},   // ABNT2 "/?" (KEY_RO)
      {121, 0x85},  // keypad "," (KEY_KPCOMMA)
      {117, 0x67},  // keypad "=" (KEY_KPEQUAL)
      {93, 0x88},   // Katakana/Hiragana
      {124, 0x89},  // Yen
      {92, 0x8A},   // Henkan
      {94, 0x8B},   // Muhenkan
      {122, 0x90},  // Hangul
      {123, 0x91},  // Hanja
  };
  for (const Case& c : cases) EXPECT_EQ(RecordedAs(c.input), c.key) << "input code " << c.input;
}

// Every key of the shipped layouts is recorded as itself from some input
// code, but Fn (no computer sees it), the keyboard's own media codes, the
// ISO "#~" key (Linux reports it as the backslash key) and keypad Enter (it
// shares Enter's virtual key).
TEST(KeyCaptureTable, EveryKeyOfTheShippedLayoutsCanBeRecorded) {
  std::set<int> recordable;
  for (int input = 0; input < 256; ++input)
    if (const int key = RecordedAs(input)) recordable.insert(key);
  const std::regex code(R"re(<key code="0x([0-9A-Fa-f]+)")re");
  int seen = 0;
  namespace fs = std::filesystem;
  for (const auto& entry : fs::directory_iterator(fs::path(BRUMKEY_TEST_SOURCE_DIR) / "data/layouts")) {
    std::ifstream in(entry.path());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (std::sregex_iterator m(text.begin(), text.end(), code), end; m != end; ++m) {
      const int key = std::stoi((*m)[1].str(), nullptr, 16);
      if (key == 0xFF || key == 0x32 || key == 0x58 || (key >= 232 && key <= 249)) continue;
      ++seen;
      EXPECT_TRUE(recordable.count(key)) << entry.path().filename() << " key 0x" << std::hex << key;
    }
  }
  EXPECT_GT(seen, 100);
}

// The ABNT2 "/?" key, pressed on the X server, is recorded as that key.
TEST_F(KeyCaptureX11, TheAbnt2SlashKeyIsRecordedAsItsKey) {
  setenv("BRUMKEY_TEST_RECORD_XTEST", "1", 1);
  auto capture = MakeX11KeyCapture(server_.display().c_str());
  std::vector<int> keys;
  ASSERT_TRUE(capture->Start({[&](const KeyHookEvent& e) {
                                if (e.message == kHookKeyDown) keys.push_back(VkToKeyCode(static_cast<int>(e.vkCode)));
                              },
                              {}}))
      << capture->Error();
  TypeThroughXTest(89);  // KEY_RO, X key code 97
  Serve(*capture, 400);
  capture->Stop();
  EXPECT_EQ(keys, std::vector<int>{0x87});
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

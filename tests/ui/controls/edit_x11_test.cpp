// The input controls on a real X server, driven through XTest: a slider
// dragged, a combo box opened and a row chosen, "ação" typed with dead keys
// through the input method and composed by a real input method server, and
// the CLIPBOARD shared with another X client (xclip) both ways.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "kelvo/controls/combo_box.h"
#include "kelvo/controls/edit.h"
#include "kelvo/controls/slider.h"
#include "tests/ui/core_test_util.h"
#include "tests/ui/xvfb_fixture.h"
#include "ui/platform/common/platform.h"

// After the toolkit: X defines None and friends as macros.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "tests/ui/xim_server.h"

namespace kelvo {
namespace {
namespace pf = kelvo::platform;
using testing::TestDialog;

// A second Xlib connection, probe_, fakes pointer and key events with XTest on the display that
// holds the toolkit's window, while this thread pumps the toolkit's own events between steps. Each
// input helper syncs probe_ and then drains, so an event has left the server and been dispatched
// before the next step starts.
class InputX11 : public kelvo::testing::XvfbTest {
 protected:
  void SetUp() override {
    XvfbTest::SetUp();
    // When the base fixture has skipped the test, nothing else is set up.
    if (IsSkipped()) return;
    ASSERT_TRUE(pf::InitBackend("x11"));
    testing::UseBuiltSkins();
    // Events faked on this separate client connection pass through the server just as a real
    // device's would.
    probe_ = XOpenDisplay(Display().c_str());
    ASSERT_NE(probe_, nullptr);
    // build runs inside Open, so the three control pointers are set only after Open returns; the
    // skin calls below depend on that order.
    dlg_.build = [this](TestDialog& d, CRect) {
      edit_ = static_cast<MEdit*>(d.CreateControl(L"MEdit", 204, CRect(20, 20, 320, 58), L"type here", 1, 1));
      slider_ = static_cast<MSlider*>(d.CreateControl(L"MSlider", 75, CRect(20, 80, 256, 136), L"", 1, 1));
      combo_ = static_cast<MComboBox*>(d.CreateControl(L"MComboBox", 237, CRect(20, 160, 220, 198), L"", 1, 1));
    };
    hwnd_ = dlg_.Open(CRect(100, 100, 600, 500));
    ASSERT_NE(hwnd_, nullptr);
    edit_->SetImage(L"img_edit.png", 4);
    slider_->SetImage(L"img_slider_track.png", 1);
    slider_->SetThumbImage(L"img_slider_thumb.png");
    combo_->SetImage(L"img_combobox.png", 4);
    combo_->SetBackImage(L"img_combobox_bk.png");
    for (const wchar_t* t : {L"English", L"Portugu\u00eas", L"Deutsch"}) combo_->AddItem(t);
    // XTest key events go to the focused window, so the tests wait until the dialog is active.
    ASSERT_TRUE(PumpUntil([&] { return pf::GetActiveWindow() == hwnd_; }));
  }
  void TearDown() override {
    // The dialog is destroyed and its teardown events pumped before probe_ closes and the backend
    // shuts down.
    if (hwnd_ && pf::IsWindow(hwnd_)) dlg_.DestroyWindow();
    testing::Pump();
    if (probe_) XCloseDisplay(probe_);
    probe_ = nullptr;
    pf::ShutdownBackend();
  }
  // Pumps at least once (do–while), then keeps pumping in 2 ms steps until ms has passed; Drain(0)
  // is a single pump.
  static void Drain(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
      testing::Pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } while (std::chrono::steady_clock::now() < end);
  }
  // Checks pred after every 10 ms drain; the call after the deadline gives a slow condition one
  // last chance.
  static bool PumpUntil(const std::function<bool()>& pred, int seconds = 3) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
      Drain(10);
      if (pred()) return true;
    }
    return pred();
  }
  void Motion(int x, int y) {
    // Absolute move on screen -1, the current screen; XSync returns once the server has handled
    // it.
    XTestFakeMotionEvent(probe_, -1, x, y, CurrentTime);
    XSync(probe_, False);
    Drain(30);
  }
  void Button(bool down) {
    // Always button 1.
    XTestFakeButtonEvent(probe_, 1, down ? True : False, CurrentTime);
    XSync(probe_, False);
    Drain(30);
  }
  // Screen point of a client point of the dialog.
  void ClickClient(int x, int y) { ClickScreen(100 + x, 100 + y); }
  void ClickScreen(int x, int y) {
    // A move to a neighbouring pixel first makes the second move a real change, so the window sees
    // motion at the target even when the pointer already rests there.
    Motion(x - 1, y);
    Motion(x, y);
    Button(true);
    Button(false);
  }
  // A keycode that types sym, bound to a spare code when the map has none.
  KeyCode CodeFor(KeySym sym) {
    KeyCode code = XKeysymToKeycode(probe_, sym);
    // A keysym already in the server's map is used as it is; a spare code is bound only when the
    // map lacks the symbol.
    if (code) return code;
    int lo = 0, hi = 0, per = 0;
    XDisplayKeycodes(probe_, &lo, &hi);
    KeySym* map = XGetKeyboardMapping(probe_, lo, hi - lo + 1, &per);
    // Scans from the highest keycode down for one whose every column is NoSymbol, so free codes at
    // the top of the range are taken first.
    for (int k = hi; k >= lo && !code; --k) {
      bool empty = true;
      for (int i = 0; i < per; ++i) empty = empty && map[(k - lo) * per + i] == NoSymbol;
      if (empty) code = static_cast<KeyCode>(k);
    }
    XFree(map);
    if (!code) return 0;
    // Both columns hold sym, so the key types the same symbol with or without Shift. The binding
    // stays on the server, and later calls find it through XKeysymToKeycode.
    KeySym syms[2] = {sym, sym};
    XChangeKeyboardMapping(probe_, code, 2, syms, 1);
    XSync(probe_, False);
    Drain(50);  // the mapping change reaches the program
    return code;
  }
  void Tap(KeySym sym, KeySym modifier = NoSymbol) {
    const KeyCode code = CodeFor(sym);
    // A fatal assertion here returns only from Tap; the calling test keeps running with the
    // failure recorded.
    ASSERT_NE(code, 0) << "no keycode for " << sym;
    const KeyCode mod = modifier != NoSymbol ? CodeFor(modifier) : 0;
    // A given modifier is held around the key's press and release, giving chords such as Ctrl+A.
    if (mod) XTestFakeKeyEvent(probe_, mod, True, CurrentTime);
    XTestFakeKeyEvent(probe_, code, True, CurrentTime);
    XTestFakeKeyEvent(probe_, code, False, CurrentTime);
    if (mod) XTestFakeKeyEvent(probe_, mod, False, CurrentTime);
    XSync(probe_, False);
    Drain(30);
  }
  // Runs a shell command while this thread keeps answering the X server,
  // so the command may ask us for the selection. Its standard output.
  std::string RunClient(const std::string& cmd) {
    // The command runs on another thread because a client such as xclip, when it asks for our
    // selection, waits for our answer; if this thread blocked in fread, neither side would move.
    auto out = std::async(std::launch::async, [cmd] {
      std::string text;
      if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[256];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
        ::pclose(p);
      }
      return text;
    });
    while (out.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) Drain(10);
    return out.get();
  }
  ::Display* probe_ = nullptr;
  TestDialog dlg_;
  HWND hwnd_ = nullptr;
  // Owned by the dialog's control tree; set by build during Open.
  MEdit* edit_ = nullptr;
  MSlider* slider_ = nullptr;
  MComboBox* combo_ = nullptr;
};

TEST_F(InputX11, DeadKeysTypeComposedCharacters) {
  // (100, 39) lies inside the edit at (20,20)-(320,58), at its vertical middle (20 + 58) / 2;
  // ClickClient adds the dialog's screen origin (100, 100).
  ClickClient(100, 39);
  ASSERT_TRUE(PumpUntil([&] { return edit_->IsEditFocused() != 0; }));
  // Each dead key followed by a letter composes a single character, so six taps make four
  // characters; the wait is on the length, the check on the exact text.
  Tap(XK_a);
  Tap(XK_dead_cedilla);
  Tap(XK_c);
  Tap(XK_dead_tilde);
  Tap(XK_a);
  Tap(XK_o);
  ASSERT_TRUE(PumpUntil([&] { return edit_->GetEditText().size() >= 4; }));
  EXPECT_EQ(edit_->GetEditText(), L"a\u00e7\u00e3o");
}

TEST_F(InputX11, ClipboardIsSharedWithAnotherClientBothWays) {
  ClickClient(100, 39);
  ASSERT_TRUE(PumpUntil([&] { return edit_->IsEditFocused() != 0; }));
  for (KeySym k : {XK_h, XK_e, XK_l, XK_l, XK_o}) Tap(k);
  ASSERT_TRUE(PumpUntil([&] { return edit_->GetEditText() == L"hello"; }));
  // Ctrl+A selects everything, and Ctrl+C then makes this program the CLIPBOARD owner.
  Tap(XK_a, XK_Control_L);
  Tap(XK_c, XK_Control_L);
  EXPECT_EQ(RunClient("xclip -selection clipboard -o"), "hello");
  // Selecting also offers the PRIMARY selection.
  EXPECT_EQ(RunClient("xclip -selection primary -o"), "hello");
  // The other client takes the clipboard; we paste from it.
  const Atom clipboard = XInternAtom(probe_, "CLIPBOARD", False);
  // After the copy our window owns CLIPBOARD; the wait below is for a different owner.
  const Window ours = XGetSelectionOwner(probe_, clipboard);
  // With & and output sent to /dev/null, the shell returns at once and the pipe closes, so
  // RunClient does not wait for xclip, which keeps serving until one request (-loops 1) is
  // answered. The octal escapes are the raw bytes the paste must turn into the expected text.
  RunClient("printf 'ol\\303\\241 mundo' | xclip -selection clipboard -i -loops 1 >/dev/null 2>&1 &");
  ASSERT_TRUE(PumpUntil([&] {
    const Window owner = XGetSelectionOwner(probe_, clipboard);
    return owner != None && owner != ours;
  }));
  // Lets events from the ownership change be pumped before the paste asks for the selection.
  Drain(100);
  // Selecting everything first makes the paste replace "hello" instead of adding to it.
  Tap(XK_a, XK_Control_L);
  Tap(XK_v, XK_Control_L);
  ASSERT_TRUE(PumpUntil([&] { return edit_->GetEditText() != L"hello"; }));
  EXPECT_EQ(edit_->GetEditText(), L"ol\u00e1 mundo");
}

TEST_F(InputX11, DraggingTheSliderThumb) {
  // ThumbRect is in dialog client coordinates; every screen point below adds the dialog origin
  // 100.
  const CRect thumb = slider_->ThumbRect();
  // Moves 5 px and then 6 px in from the thumb's left and 10 px down, so the press lands on the
  // thumb after a real motion.
  Motion(100 + thumb.left + 5, 100 + thumb.top + 10);
  Motion(100 + thumb.left + 6, 100 + thumb.top + 10);
  Button(true);
  // Four moves, at 10, 40, 70 and 100 px right of the press point; the release comes at the last
  // one.
  for (int x = 10; x <= 100; x += 30) Motion(100 + thumb.left + 6 + x, 100 + thumb.top + 10);
  Button(false);
  ASSERT_TRUE(PumpUntil([&] { return !dlg_.notes.empty() && dlg_.notes.back().code == NOTIFY_CLICK; }));
  const int track = slider_->TrackLength();
  // Takes the pointer's final client x, thumb.left + 106, subtracts the slider's left edge 20, and
  // scales by 11 over the track length. For example, thumb.left 20 and a 220 px track give (20 −
  // 20 + 106) × 11 / 220 = 5 after integer division.
  EXPECT_EQ(slider_->GetProgress(), (thumb.left - 20 + 6 + 100) * 11 / track);
  bool sawPosition = false;
  // Besides the final click, at least one position-changed note must come during the drag.
  for (const auto& n : dlg_.notes) sawPosition = sawPosition || n.code == NOTIFY_POS_CHANGED;
  EXPECT_TRUE(sawPosition);
}

TEST_F(InputX11, OpeningTheComboBoxAndChoosingARow) {
  // (100, 179) hits the combo box (20,160)-(220,198) at its vertical middle.
  ClickClient(100, 179);
  // The popup is a separate window; the wait covers both its creation and its becoming visible.
  ASSERT_TRUE(PumpUntil([&] { return combo_->GetPopup() && combo_->GetPopup()->GetSafeHwnd() &&
                                     pf::IsWindowVisible(combo_->GetPopup()->GetSafeHwnd()); }));
  HWND popup = combo_->GetPopup()->GetSafeHwnd();
  pf::RECT r;
  ASSERT_TRUE(pf::GetWindowRect(popup, &r));
  // Screen top = dialog origin 100 + combo bottom 198 + a 2 px gap.
  EXPECT_EQ(r.top, 100 + 198 + 2);
  // Three rows of 30 px plus 12 px more: 102 px in all.
  EXPECT_EQ(r.bottom - r.top, 3 * 30 + 12);
  Drain(100);
  // 6 px below the popup's top, past row 0's 30 px, then 15 px into row 1: the middle of the
  // second item.
  ClickScreen(r.left + 40, r.top + 6 + 30 + 15);
  ASSERT_TRUE(PumpUntil([&] { return combo_->GetCurSel() == 1; }));
  EXPECT_EQ(combo_->GetTitle(), L"Portugu\u00eas");
  // Choosing a row destroys the popup window rather than only hiding it.
  ASSERT_TRUE(PumpUntil([&] { return !pf::IsWindow(popup); }));
  ASSERT_FALSE(dlg_.notes.empty());
  EXPECT_EQ(dlg_.notes.back().code, unsigned{NOTIFY_CLICK});
  // The final note is the click, and it carries the chosen row index.
  EXPECT_EQ(dlg_.notes.back().wParam, 1u);
}

// The same window with a real input method server: what it composes is
// shown at the caret, and what it commits is typed.
class InputMethodServerX11 : public InputX11 {
 protected:
  // Runs once for the suite. Unless the base already set a skip reason, it starts the input method
  // server and points XMODIFIERS at it before any test's SetUp starts the backend.
  static void SetUpTestSuite() {
    InputX11::SetUpTestSuite();
    if (!why_.empty()) return;
    imServer_ = new testing::XimServer;
    std::string why;
    switch (imServer_->Start(Display(), &why)) {
      case testing::XimServer::Result::Running:
        // The previous value is kept so TearDownTestSuite can restore it.
        if (const char* old = std::getenv("XMODIFIERS")) oldModifiers_ = old;
        ::setenv("XMODIFIERS", testing::XimServer::kModifiers, 1);
        break;
      // A server that is not installed becomes the suite's skip reason; a failed start goes into
      // failure_, so every test fails with it in SetUp.
      case testing::XimServer::Result::NotInstalled: why_ = why; break;
      case testing::XimServer::Result::Failed: failure_ = why; break;
    }
  }
  static void TearDownTestSuite() {
    // An empty saved value is treated as no value, so the variable is removed.
    if (oldModifiers_.empty())
      ::unsetenv("XMODIFIERS");
    else
      ::setenv("XMODIFIERS", oldModifiers_.c_str(), 1);
    delete imServer_;
    imServer_ = nullptr;
    failure_.clear();
    InputX11::TearDownTestSuite();
  }
  void SetUp() override {
    // Fails before the base SetUp opens any window when the server did not start.
    ASSERT_TRUE(failure_.empty()) << failure_;
    InputX11::SetUp();
  }
  // The presented pixel of the window at a client point.
  uint32_t Presented(int x, int y) {
    // Copy of the last presented frame; returns 0 when there is no frame or the point lies outside
    // it, which a caller cannot tell apart from a transparent black pixel.
    cairo_surface_t* s = pf::CopyPresentedFrame(hwnd_);
    if (!s) return 0;
    // The flush must come before the data is read directly; the pixel is a native-endian 32-bit
    // value at y × stride + 4 × x bytes.
    cairo_surface_flush(s);
    uint32_t px = 0;
    if (x >= 0 && y >= 0 && x < cairo_image_surface_get_width(s) && y < cairo_image_surface_get_height(s))
      px = *reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s) +
                                              x * 4);
    cairo_surface_destroy(s);
    return px;
  }

  // Shared by the suite's tests: created in SetUpTestSuite and deleted in TearDownTestSuite.
  static inline testing::XimServer* imServer_ = nullptr;
  static inline std::string failure_, oldModifiers_;
};

TEST_F(InputMethodServerX11, WhatTheServerComposesIsShownAtTheCaretThenCommitted) {
  ClickClient(100, 39);
  ASSERT_TRUE(PumpUntil([&] { return edit_->IsEditFocused() != 0; }));
  CEditWnd* ed = edit_->GetEditWnd();
  ASSERT_NE(ed, nullptr);
  Tap(XK_backslash, XK_Control_L);  // the method's on key
  Tap(XK_a);
  ASSERT_TRUE(PumpUntil([&] { return edit_->GetEditText() == L"a"; }));
  Drain(100);
  // Taken once "a" is typed; 8 pixels on the caret's bottom row, starting at its left, become the
  // reference for the underline.
  const CRect caret = ed->CaretRect();
  std::vector<uint32_t> before;
  for (int x = caret.left; x < caret.left + 8; ++x) before.push_back(Presented(x, caret.bottom - 1));

  // "~" waits for its letter: shown at the caret, not typed.
  Tap(XK_asciitilde, XK_Shift_L);
  // The server's pre-edit is "~", with its caret after that one character.
  ASSERT_TRUE(PumpUntil([&] { return ed->GetPreedit() == L"~"; })) << "no pre-edit from the server";
  EXPECT_EQ(ed->GetPreeditCaret(), 1);
  EXPECT_EQ(edit_->GetEditText(), L"a") << "composing changes no text";
  Drain(100);
  int marked = 0;
  // Counts how many of the 8 sampled pixels changed; at least 5 must differ for the underline to
  // count as drawn.
  for (int x = caret.left; x < caret.left + 8; ++x) marked += Presented(x, caret.bottom - 1) != before[x - caret.left];
  EXPECT_GE(marked, 5) << "the composing text is underlined at the caret on screen";

  // Its letter commits the composed character and the pre-edit goes.
  Tap(XK_c);
  ASSERT_TRUE(PumpUntil([&] { return edit_->GetEditText().size() >= 2; }));
  EXPECT_EQ(edit_->GetEditText(), L"a\u00e7");
  EXPECT_EQ(ed->GetPreedit(), L"");
  // The second tilde composes with "a"; "o" is typed plainly.
  Tap(XK_asciitilde, XK_Shift_L);
  Tap(XK_a);
  Tap(XK_o);
  ASSERT_TRUE(PumpUntil([&] { return edit_->GetEditText().size() >= 4; }));
  EXPECT_EQ(edit_->GetEditText(), L"a\u00e7\u00e3o");
  EXPECT_EQ(ed->GetPreedit(), L"");
}

}  // namespace
}  // namespace kelvo

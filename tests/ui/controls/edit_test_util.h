#pragma once
// A headless window hosting controls under test, with input injected as
// device events so the whole path (window system, paint manager, control
// tree) runs as it does on screen.
#include <gtest/gtest.h>

#include <string>

#include "kelvo/control.h"
#include "kelvo/window.h"
#include "tests/ui/core_test_util.h"
#include "ui/platform/headless/headless.h"

namespace kelvo::testing {

class HeadlessWindowTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Opens the dialog (client 600 × 400 at screen (100, 100)) and runs build.
  void Open(std::function<void(TestDialog&, CRect)> build, CRect rect = CRect(100, 100, 700, 500));

  // Input in client coordinates of the dialog.
  void MoveTo(int x, int y);
  void Press(int x, int y, int button = 1);
  void Release(int x, int y, int button = 1);
  void Click(int x, int y, int button = 1);
  void DoubleClick(int x, int y);
  void Drag(CPoint from, CPoint to);
  void Wheel(int x, int y, int delta);
  // A key with modifiers held (VK_SHIFT, VK_CONTROL).
  void Key(unsigned vk, std::initializer_list<unsigned> mods = {});
  // Types text as the input method delivers it: one character per key.
  void Type(const std::wstring& text);

  // What the screen shows of the dialog after the pending paints.
  ARGB PixelAt(int x, int y);
  void SaveFrame(const std::string& path);

  TestDialog dlg;
  HWND hwnd = nullptr;
  CRect placed;
};

}  // namespace kelvo::testing

#pragma once
// A screenshot of the window shows a drawn frame, and the named controls
// are drawn where the window has them: a blank or misplaced frame fails.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/window/screenshot.h"
#include "kelvo/control.h"
#include "kelvo/window.h"
#include "tests/support/png_content.h"

namespace brumkey::testing {

struct DrawnControl {
  kelvo::CRect rect;  // as the window places it
  const char* name;
};

inline void ExpectNotBlank(const Frame& frame) {
  double share = 1.0;
  frame.Dominant(&share);
  EXPECT_LT(share, 0.9) << "the frame is nearly one colour";
  EXPECT_GE(frame.Colours(), 16u) << "the frame holds hardly any drawing";
}

// Each control's rectangle holds a drawing of many colours (keys, labels,
// icons), not a stretch of the plain backdrop.
inline void ExpectDrawn(const Frame& frame, const std::vector<DrawnControl>& controls) {
  ExpectNotBlank(frame);
  for (const DrawnControl& c : controls) {
    SCOPED_TRACE(c.name);
    const kelvo::CRect& r = c.rect;
    ASSERT_GT(r.Width(), 0) << "not placed";
    ASSERT_GT(r.Height(), 0) << "not placed";
    EXPECT_GE(frame.Colours(r.left, r.top, r.right, r.bottom), 32u)
        << "at " << r.left << "," << r.top << " " << r.Width() << "x" << r.Height();
  }
}

// The window's picture with the control and without it differ, and only
// inside the control's rectangle: its pixels are drawn where the window
// places it. Leaves the control shown.
inline void ExpectDrawnInPlace(kelvo::MDialog& window, unsigned id, const char* name, const std::string& dir) {
  SCOPED_TRACE(name);
  kelvo::MControl* c = window.GetControl(id);
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(c->IsVisible());
  const kelvo::CRect r = c->GetRect();
  const std::string with = dir + "/with.png", without = dir + "/without.png";
  ASSERT_TRUE(WriteWindowPng(window.GetSafeHwnd(), with));
  c->SetVisible(0, 1);
  const bool written = WriteWindowPng(window.GetSafeHwnd(), without);
  c->SetVisible(1, 1);
  ASSERT_TRUE(written);
  Frame a, b;
  ASSERT_TRUE(a.Load(with));
  ASSERT_TRUE(b.Load(without));
  ASSERT_EQ(a.width, b.width);
  ASSERT_EQ(a.height, b.height);
  ExpectNotBlank(a);
  size_t inside = 0, outside = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      if (a.At(x, y) != b.At(x, y)) ++(r.PtInRect(kelvo::CPoint(x, y)) ? inside : outside);
  EXPECT_EQ(outside, 0u) << "pixels changed outside " << r.left << "," << r.top << " " << r.Width() << "x"
                         << r.Height();
  EXPECT_GT(double(inside) / (double(r.Width()) * r.Height()), 0.01) << "the control drew almost nothing";
}

}  // namespace brumkey::testing

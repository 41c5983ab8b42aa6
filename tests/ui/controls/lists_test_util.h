#pragma once
// Fixtures of the list, record list and tab control tests: a parent that
// records what its controls report, clicks made of move + press + release,
// and a canvas to paint on.
#include <string>
#include <vector>

#include "kelvo/control.h"
#include "kelvo/geometry.h"
#include "ui/platform/gfx/canvas.h"

namespace kelvo::testing {

struct Report {
  unsigned id, code, wParam;
  long lParam;
  bool operator==(const Report&) const = default;
};

// Stands where a dialog would: records reports and repaint requests.
class ListHost : public MObject {
 public:
  const wchar_t* GetClassNameW() const override { return L"MDialog"; }
  long OnBaseMessage(unsigned id, unsigned code, unsigned w, long l) override {
    reports.push_back({id, code, w, l});
    if (onReport) onReport(reports.back());
    return 0;
  }
  long OnControlUpdate(CRect rect, int redraw, MControl*) override {
    ++updates;
    rects.push_back(rect);
    return 0;
  }
  // Reports of one code, in order.
  std::vector<Report> Of(unsigned code) const {
    std::vector<Report> out;
    for (const auto& r : reports)
      if (r.code == code) out.push_back(r);
    return out;
  }
  std::vector<Report> reports;
  std::function<void(const Report&)> onReport;
  int updates = 0;
  std::vector<CRect> rects;
};

inline void Move(MControl& c, CPoint p) { c.OnMouseMove(0, p); }
inline void Click(MControl& c, CPoint p) {
  c.OnMouseMove(0, p);
  c.OnLButtonDown(1, p);
  c.OnLButtonUp(0, p);
}
inline void RightClick(MControl& c, CPoint p) {
  c.OnMouseMove(0, p);
  c.OnRButtonDown(2, p);
  c.OnRButtonUp(0, p);
}

// Keys and characters as the window hands them to its controls while an
// editor is open (raw window messages, offered down the tree).
void KeyInto(MControl& owner, unsigned vk);
void TypeInto(MControl& owner, const std::wstring& text);

// A canvas of w × h filled with one opaque colour.
inline Canvas Backdrop(int w, int h, ARGB colour = 0xFF101418) {
  Canvas c(w, h);
  c.FillRect(CRect(0, 0, w, h), colour);
  return c;
}

// Pixels of a rectangle that differ from `colour`.
inline int PixelsNot(const Canvas& c, const CRect& r, ARGB colour) {
  int n = 0;
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) n += c.PixelAt(x, y) != colour;
  return n;
}

// The build tree's program directory, so skins load.
void UseBuiltSkinsForLists();

}  // namespace kelvo::testing

#pragma once
// Fixtures for the keyboard controls' tests: the shipped layouts read into
// key lists, and a headless dialog holding one control.
#include <string>
#include <vector>

#include "kelvo/controls/keyboard_ctrl.h"
#include "tests/ui/core_test_util.h"

namespace kelvo::testing {

struct LayoutKey {
  unsigned long code = 0;
  std::wstring name;
  std::wstring desc;
  CRect rect;
};

struct Layout {
  std::wstring image;
  int width = 0;
  int height = 0;
  std::vector<LayoutKey> keys;
};

// data/layouts/<name>.xml of the source tree; empty keys when unreadable.
Layout LoadLayout(const std::string& name);
// The layouts shipped in data/layouts, by name ("K100", "K201").
std::vector<std::string> ShippedLayouts();
// Gives the view the layout's picture, size and keys, in file order.
void FillKeys(KeyboardCtrl& view, const Layout& layout);

// Channel distance between two colours (alpha included).
int ColourDiff(ARGB a, ARGB b);

// A headless window of the given size whose dialog holds one control made
// by class name at rect (inside a panel for the classes only panels make).
class ControlHost {
 public:
  ControlHost(const wchar_t* className, CRect rect, CSize window, CPoint origin = CPoint());
  ~ControlHost();
  MControl* control() const { return control_; }
  TestDialog& dialog() { return dlg_; }
  PaintManager& pm() { return dlg_.GetPaintManager(); }
  // The whole client as the next paint would show it.
  Canvas Render();
  void Move(CPoint pt, unsigned flags = 0);
  void Click(CPoint pt);
  void RightDrag(const std::vector<CPoint>& path);

 private:
  TestDialog dlg_;
  MControl* control_ = nullptr;
  CSize size_;
};

}  // namespace kelvo::testing

#pragma once
// The program's windows as a screen reader sees them: a copy taken on the
// window thread that another thread may read at leisure. Nodes name their
// controls only to find them again on the window thread.
#include <cstdint>
#include <vector>

#include "kelvo/accessible.h"
#include "kelvo/winapi.h"

namespace kelvo {

class MControl;
class MWindow;

// What a node stands for: a window, a control or one of a control's items.
struct AccKey {
  const void* object = nullptr;
  int item = -1;
  auto operator<=>(const AccKey&) const = default;
};

struct AccNode {
  AccKey key;
  AccInfo info;        // items already turned into children
  CRect rect;          // window coordinates (before any scaling)
  int row = -1;
  int column = -1;
  std::vector<AccNode> children;
  bool operator==(const AccNode&) const = default;
};

struct AccWindow {
  platform::HWND hwnd = nullptr;
  CPoint origin;  // the client area's top-left corner on the screen
  AccNode node;
  bool operator==(const AccWindow&) const = default;
};

// Every visible window of the calling thread, topmost last.
std::vector<AccWindow> SnapshotAccessibleWindows();

// Runs an action (or sets a value, when action is -1) on what key names,
// if it is still there; false when it is gone or has no such action.
bool RunAccessibleAction(platform::HWND hwnd, const AccKey& key, int action, double value);

}  // namespace kelvo

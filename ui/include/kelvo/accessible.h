#pragma once
// What a control tells assistive technologies (screen readers) about
// itself, in the toolkit's own words; the platform layer maps it onto the
// desktop's accessibility interfaces. Controls fill it on the window thread.
#include <string>
#include <vector>

#include "kelvo/geometry.h"

namespace kelvo {

enum class AccRole : int {
  None = 0,  // not shown on its own: its children take its place
  Window,
  Dialog,
  Alert,
  Panel,
  Label,
  PushButton,
  ToggleButton,
  CheckBox,
  RadioButton,
  Slider,
  SpinButton,
  ProgressBar,
  Text,
  List,
  ListItem,
  PageTabList,
  PageTab,
  Menu,
  MenuItem,
  CheckMenuItem,
  RadioMenuItem,
  ComboBox,
  Table,
  TableCell,
  Image,
};

enum AccState : unsigned {
  ACC_ENABLED = 1u << 0,
  ACC_VISIBLE = 1u << 1,
  ACC_FOCUSABLE = 1u << 2,
  ACC_FOCUSED = 1u << 3,
  ACC_CHECKABLE = 1u << 4,
  ACC_CHECKED = 1u << 5,
  ACC_SELECTABLE = 1u << 6,
  ACC_SELECTED = 1u << 7,
  ACC_EDITABLE = 1u << 8,
  ACC_MULTI_LINE = 1u << 9,
  ACC_ACTIVE = 1u << 10,
  ACC_PRESSED = 1u << 11,
};

// A part of a control that is no control of its own: a row, a tab, a key.
struct AccItem {
  AccRole role = AccRole::None;
  std::wstring name;
  std::wstring description;
  unsigned states = 0;
  CRect rect;  // window coordinates, as the control's own rectangle
  int row = -1;
  int column = -1;
  bool operator==(const AccItem&) const = default;
};

struct AccInfo {
  AccRole role = AccRole::None;
  std::wstring name;
  std::wstring description;
  unsigned states = 0;
  // A value within a range (sliders, progress).
  bool hasValue = false;
  double value = 0;
  double minimum = 0;
  double maximum = 0;
  double step = 1;
  // Text the user reads or types, and the caret in characters (-1: none).
  bool hasText = false;
  std::wstring text;
  int caret = -1;
  // Names of what DoAccessibleAction runs, by index ("click").
  std::vector<std::wstring> actions;
  // Items the control draws itself; a table lays them out in rows and columns.
  std::vector<AccItem> items;
  int rows = 0;
  int columns = 0;
  bool operator==(const AccInfo&) const = default;
};

// The text a screen reader gets for a control: what it shows, else its tip.
std::wstring AccessibleNameOf(const std::wstring& shown, const std::wstring& tooltip);

}  // namespace kelvo

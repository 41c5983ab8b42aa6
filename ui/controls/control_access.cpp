// What each standard control tells a screen reader: its role, the words it
// shows, its states, and what can be done to it. Kept beside each other so
// the roles stay consistent across the family.
#include <algorithm>
#include <cmath>

#include "kelvo/controls/button.h"
#include "kelvo/controls/check_button.h"
#include "kelvo/controls/combo_box.h"
#include "kelvo/controls/edit.h"
#include "kelvo/controls/edit_window.h"
#include "kelvo/controls/keyboard_ctrl.h"
#include "kelvo/controls/list_box.h"
#include "kelvo/controls/progress.h"
#include "kelvo/controls/slider.h"
#include "kelvo/controls/switch_button.h"
#include "kelvo/controls/tab_ctrl.h"
#include "kelvo/controls/text.h"
#include "kelvo/menu.h"

namespace kelvo {

namespace {
// Characters before a byte offset of UTF-8 text.
int CharsBefore(const std::string& utf8, int bytes) {
  int n = 0;
  // Stops at the end of the string, so an offset past it counts every character, and a zero or
  // negative offset gives 0.
  for (int i = 0; i < bytes && i < static_cast<int>(utf8.size()); ++i)
    if ((static_cast<unsigned char>(utf8[static_cast<size_t>(i)]) & 0xC0) != 0x80) ++n;
  return n;
}
}  // namespace

void MButton::DescribeAccessible(AccInfo& info) {
  // Each describer starts from what MControl::DescribeAccessible sets and then overrides the role
  // and name, while states are OR-ed in rather than replaced.
  MControl::DescribeAccessible(info);
  info.role = AccRole::PushButton;
  info.name = AccessibleNameOf(GetControlTitle(), tooltip_);
  info.states |= ACC_FOCUSABLE;
  // Only a state_ of 2 reports as pressed; every other value leaves that flag clear.
  if (state_ == 2) info.states |= ACC_PRESSED;
  info.actions = {L"click"};
}

void CTextButton::DescribeAccessible(AccInfo& info) {
  MControl::DescribeAccessible(info);
  info.role = AccRole::PushButton;
  info.name = AccessibleNameOf(GetControlTitle(), tooltip_);
  info.states |= ACC_FOCUSABLE;
  info.actions = {L"click"};
}

void CCheckButton::DescribeAccessible(AccInfo& info) {
  MControl::DescribeAccessible(info);
  // Radio buttons share this describer: the dynamic_cast makes a CRadioButton report RadioButton
  // and every other instance CheckBox.
  info.role = dynamic_cast<CRadioButton*>(this) ? AccRole::RadioButton : AccRole::CheckBox;
  info.name = AccessibleNameOf(GetControlTitle(), tooltip_);
  info.states |= ACC_FOCUSABLE | ACC_CHECKABLE | (check_ ? ACC_CHECKED : 0u);
  info.actions = {L"click"};
}

void CSwitchButton::DescribeAccessible(AccInfo& info) {
  MControl::DescribeAccessible(info);
  info.role = AccRole::ToggleButton;
  info.name = AccessibleNameOf(GetControlTitle(), tooltip_);
  // An on switch sets both checked and pressed; an off switch sets neither.
  info.states |= ACC_FOCUSABLE | ACC_CHECKABLE | (check_ ? ACC_CHECKED | ACC_PRESSED : 0u);
  info.actions = {L"click"};
}

void MSlider::DescribeAccessible(AccInfo& info) {
  MControl::DescribeAccessible(info);
  info.role = AccRole::Slider;
  info.name = AccessibleNameOf(GetControlTitle(), tooltip_);
  info.states |= ACC_FOCUSABLE;
  info.hasValue = true;
  info.value = progress_;
  info.minimum = minimum_;
  // The maximum is never reported below the minimum: with minimum_ 10 and maximum_ 5 the range is
  // 10 to 10.
  info.maximum = std::max(minimum_, maximum_);
  // One step matches the whole-number positions that SetAccessibleValue rounds to.
  info.step = 1;
}

bool MSlider::SetAccessibleValue(double value) {
  // Refused when disabled or for NaN and infinities; any finite value is otherwise accepted, and
  // true is returned whether or not Step moved the thumb.
  if (!enabled_ || !std::isfinite(value)) return false;
  // As the keys do: the thumb moves, and the owner hears a move and its end.
  if (Step(static_cast<int>(std::lround(value)))) {
    SendMessageW(NOTIFY_POS_CHANGED, static_cast<unsigned>(progress_), 0);
    SendMessageW(NOTIFY_CLICK, 0, 0);
  }
  return true;
}

void MEdit::DescribeAccessible(AccInfo& info) {
  MControl::DescribeAccessible(info);
  info.role = AccRole::Text;
  // The name comes from tip_, the text the field draws while empty, not from what was typed; the
  // typed words go in text.
  info.name = AccessibleNameOf(tip_, tooltip_);
  info.states |= ACC_FOCUSABLE | (readOnly_ ? 0u : ACC_EDITABLE);
  info.hasText = true;
  info.text = GetEditText();
  // While the editor is open the caret comes from its core, converted from a byte offset to a
  // character count; otherwise the caret is reported at the end of the text.
  if (editor_ && editor_->IsShown()) {
    const EditCore& core = editor_->Core();
    info.caret = CharsBefore(core.Text(), core.Caret());
    // Only the open editor's focus sets ACC_FOCUSED here.
    if (editor_->IsFocused()) info.states |= ACC_FOCUSED;
  } else {
    info.caret = static_cast<int>(info.text.size());
  }
}

void DListBox::DescribeAccessible(AccInfo& info) {
  MControl::DescribeAccessible(info);
  info.role = AccRole::List;
  info.states |= ACC_FOCUSABLE;
  // itemsLock_ is held for the whole walk so items_ cannot change while rows are read.
  std::lock_guard g(itemsLock_);
  for (int row = 0; row < static_cast<int>(items_.size()); ++row) {
    AccItem item;
    item.role = AccRole::ListItem;
    item.name = items_[static_cast<size_t>(row)].text;
    // Items count as enabled only when the whole list is.
    item.states = ACC_SELECTABLE | (enabled_ ? ACC_ENABLED : 0u);
    if (row == current_) item.states |= ACC_SELECTED;
    // Only rows in the shown range get VISIBLE and a rectangle; others keep the rect AccItem
    // starts with. Example: rect_.top 100, firstVisible_ 3, row 5, rowHeight_ 20, scrollOffset_ 4
    // gives top 100 + 40 - 4 = 136.
    if (firstVisible_ >= 0 && row >= firstVisible_ && row <= lastVisible_) {
      item.states |= ACC_VISIBLE;
      const int top = rect_.top + (row - firstVisible_) * rowHeight_ - scrollOffset_;
      item.rect = CRect(rect_.left, top, rect_.left + RowWidth(), top + rowHeight_);
    }
    info.items.push_back(std::move(item));
  }
}

void MTabCtrl::DescribeAccessible(AccInfo& info) {
  MControl::DescribeAccessible(info);
  info.role = AccRole::PageTabList;
  info.states |= ACC_FOCUSABLE;
  // Tabs are listed in items_ order, each with its stored rectangle; hidden tabs are still listed,
  // just without VISIBLE.
  for (int i = 0; i < static_cast<int>(items_.size()); ++i) {
    const TabItemInfo& tab = items_[static_cast<size_t>(i)];
    AccItem item;
    item.role = AccRole::PageTab;
    item.name = tab.title;
    item.states = ACC_SELECTABLE | (enabled_ ? ACC_ENABLED : 0u);
    if (tab.visible) item.states |= ACC_VISIBLE;
    if (i == selected_) item.states |= ACC_SELECTED;
    item.rect = tab.rect;
    info.items.push_back(std::move(item));
  }
}

void MText::DescribeAccessible(AccInfo& info) {
  MControl::DescribeAccessible(info);
  info.name = AccessibleNameOf(GetControlTitle(), tooltip_);
  // A text with no name keeps whatever role MControl gave it.
  if (!info.name.empty()) info.role = AccRole::Label;
}

void CTextArea::DescribeAccessible(AccInfo& info) {
  MControl::DescribeAccessible(info);
  info.name = AccessibleNameOf(GetControlTitle(), tooltip_);
  // Same rule as MText: the Label role only when there is a name.
  if (!info.name.empty()) info.role = AccRole::Label;
}

void MComboBox::DescribeAccessible(AccInfo& info) {
  MControl::DescribeAccessible(info);
  info.role = AccRole::ComboBox;
  // The name is the selected item's text, so it follows the selection; the tooltip is passed as
  // the second source.
  info.name = AccessibleNameOf(GetItemText(curSel_), tooltip_);
  info.states |= ACC_FOCUSABLE;
  info.actions = {L"click"};
}

void MProgress::DescribeAccessible(AccInfo& info) {
  MControl::DescribeAccessible(info);
  info.role = AccRole::ProgressBar;
  info.name = AccessibleNameOf(GetControlTitle(), tooltip_);
  info.hasValue = true;
  info.value = progress_;
  info.maximum = max_;
}

void MenuItem::DescribeAccessible(AccInfo& info) {
  MControl::DescribeAccessible(info);
  // A separator keeps only the base description: no role, name, states or actions of its own.
  if (separator_) return;
  info.role = checkable_ ? AccRole::CheckMenuItem : AccRole::MenuItem;
  info.name = AccessibleNameOf(GetControlTitle(), tooltip_);
  info.states |= ACC_FOCUSABLE | ACC_SELECTABLE;
  if (checkable_) info.states |= ACC_CHECKABLE | (check_ ? ACC_CHECKED : 0u);
  // A state_ of 1 reports the item as selected.
  if (state_ == 1) info.states |= ACC_SELECTED;
  info.actions = {L"click"};
}

void MenuWnd::DescribeAccessible(AccInfo& info) {
  MDialog::DescribeAccessible(info);
  // Built on MDialog's description; only the role changes.
  info.role = AccRole::Menu;
}

void KeyboardCtrl::DescribeAccessible(AccInfo& info) {
  MControl::DescribeAccessible(info);
  info.role = AccRole::Table;
  info.states |= ACC_FOCUSABLE;
  std::lock_guard g(itemsLock_);
  // Rows are the keys whose tops lie within half a key of the first key of
  // the row; columns count from the left.
  std::vector<const KEY_INFO*> keys(items_.begin(), items_.end());
  // Sorting by top and then left, stable for ties, makes the grouping below walk the keys in
  // reading order.
  std::stable_sort(keys.begin(), keys.end(), [](const KEY_INFO* a, const KEY_INFO* b) {
    return a->rect.top != b->rect.top ? a->rect.top < b->rect.top : a->rect.left < b->rect.left;
  });
  std::vector<std::vector<const KEY_INFO*>> rows;
  for (const KEY_INFO* k : keys) {
    // The tolerance is half the current key's height, at least 1, measured against the first key
    // of the open row. Example: keys 40 high with tops 0, 3 and 45: 3 - 0 < 20 joins row 0, while
    // 45 - 0 >= 20 opens row 1.
    const int tolerance = std::max(1, k->rect.Height() / 2);
    if (rows.empty() || k->rect.top - rows.back().front()->rect.top >= tolerance) rows.emplace_back();
    rows.back().push_back(k);
  }
  int columns = 0;
  for (auto& row : rows) {
    // Each row is re-sorted by left, since a key a little lower but further left can follow its
    // neighbour in the first sort.
    std::stable_sort(row.begin(), row.end(),
                     [](const KEY_INFO* a, const KEY_INFO* b) { return a->rect.left < b->rect.left; });
    // The column count is the length of the longest row; shorter rows simply have fewer cells.
    columns = std::max(columns, static_cast<int>(row.size()));
  }
  info.rows = static_cast<int>(rows.size());
  info.columns = columns;
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    for (int c = 0; c < static_cast<int>(rows[static_cast<size_t>(r)].size()); ++c) {
      const KEY_INFO& key = *rows[static_cast<size_t>(r)][static_cast<size_t>(c)];
      AccItem item;
      item.role = AccRole::TableCell;
      // A hook, when set, replaces the default name, which is the key name followed by ", " and
      // its tip text.
      if (keyNameHook_) {
        item.name = keyNameHook_(key);
      } else {
        item.name = key.name;
        if (!key.tipText.empty()) item.name += L", " + key.tipText;
      }
      item.description = key.desc;
      item.states = ACC_VISIBLE | ACC_SELECTABLE | (enabled_ ? ACC_ENABLED : 0u);
      // A key reads as selected when it is checked or its index equals selected_, so several keys
      // may be selected at once.
      if (key.check || key.index == selected_) item.states |= ACC_SELECTED;
      item.rect = KeyWindowRect(key);
      item.row = r;
      item.column = c;
      info.items.push_back(std::move(item));
    }
  }
}

}  // namespace kelvo

// The toolkit's side of screen reading: the controls' base descriptions and
// the copy of every window's tree that the platform layer publishes.
#include <algorithm>

#include "kelvo/control.h"
#include "kelvo/manager.h"
#include "kelvo/window.h"
#include "ui/core/accessible_tree.h"

namespace kelvo {
namespace pf = kelvo::platform;

// Returns the tooltip when the shown text consists only of spaces and newlines, which includes
// empty text.
std::wstring AccessibleNameOf(const std::wstring& shown, const std::wstring& tooltip) {
  // Skins draw some captions as pictures; their tip is then the only words.
  const bool blank = std::all_of(shown.begin(), shown.end(), [](wchar_t c) { return c == L' ' || c == L'\n'; });
  return blank ? tooltip : shown;
}

// Base description: the name comes from the tooltip and the states from the control's flags. The
// control counts as focused if its own flag is set or the manager reports it as the focus control.
// Role, actions and items are left for overriding descriptions to fill.
void MControl::DescribeAccessible(AccInfo& info) {
  info.name = tooltip_;
  if (visible_) info.states |= ACC_VISIBLE;
  if (enabled_) info.states |= ACC_ENABLED;
  if (tabStop_) info.states |= ACC_FOCUSABLE;
  if (focused_ || (manager_ && manager_->GetFocusControl() == this)) info.states |= ACC_FOCUSED;
}

// Replays a left click at pt as a move, a press and a release, so the control's own handlers run
// as for a real click; e.g. a DevicePushButton then sends NOTIFY_CLICK.
void MControl::ClickAt(CPoint pt) {
  OnMouseMove(0, pt);
  OnLButtonDown(platform::MK_LBUTTON, pt);
  OnLButtonUp(0, pt);
}

// Only action 0 is handled, and only on visible, enabled controls. With item < 0 the control's
// centre is clicked if it describes any action; otherwise the centre of that item's rect is
// clicked. An out-of-range item returns false.
bool MControl::DoAccessibleAction(int item, int action) {
  if (action != 0 || !visible_ || !enabled_) return false;
  AccInfo info;
  DescribeAccessible(info);
  if (item < 0) {
    if (info.actions.empty()) return false;
    ClickAt(rect_.CenterPoint());
    return true;
  }
  if (item >= static_cast<int>(info.items.size())) return false;
  ClickAt(info.items[static_cast<size_t>(item)].rect.CenterPoint());
  return true;
}

void MDialog::DescribeAccessible(AccInfo& info) {
  // Owned windows report the Dialog role and others report Window; the active window also gets
  // ACC_ACTIVE.
  info.role = hwnd_ && pf::GetWindow(hwnd_, pf::GW_OWNER) ? AccRole::Dialog : AccRole::Window;
  if (hwnd_) info.name = pf::GetWindowTextString(hwnd_);
  info.states = ACC_VISIBLE | (IsWindowEnabled() ? ACC_ENABLED : 0u);
  if (hwnd_ && pf::GetActiveWindow() == hwnd_) info.states |= ACC_ACTIVE;
}

namespace {

// Actions a part of a control offers by its role.
bool ItemClicks(AccRole role) {
  switch (role) {
    case AccRole::ListItem:
    case AccRole::PageTab:
    case AccRole::TableCell:
    case AccRole::MenuItem:
    case AccRole::CheckMenuItem:
    case AccRole::RadioMenuItem:
      return true;
    default:
      return false;
  }
}

// A control's children are laid out in its content: a panel whose content
// overflows shows them shifted by its scroll offsets (never its own bars).
CPoint ChildShift(MControl* parent, MControl* child) {
  // Non-panels, and panels without overflow, do not shift children, and scroll bars are never
  // shifted. E.g. with vertical offset 120, a child at y 300 is reported at y 180.
  auto* panel = dynamic_cast<MPanel*>(parent);
  if (!panel || !panel->ContentOverflows()) return CPoint(0, 0);
  if (child == panel->GetScrollVertical() ||
      child == panel->GetScrollHorizontal())
    return CPoint(0, 0);
  return CPoint(-panel->GetHorizontalOffset(), -panel->GetVerticalOffset());
}

// Declared ahead because AddChildren and AddControl recurse into each other.
void AddControl(MControl* c, CPoint shift, std::vector<AccNode>& out);

void AddChildren(MControl* c, CPoint shift, std::vector<AccNode>& out) {
  // The child list is copied before recursing, so the loop walks a snapshot.
  std::vector<MControl*> kids = *c->GetControls();
  for (MControl* k : kids) {
    const CPoint s = ChildShift(c, k);
    AddControl(k, CPoint(shift.x + s.x, shift.y + s.y), out);
  }
}

void AddControl(MControl* c, CPoint shift, std::vector<AccNode>& out) {
  // Invisible controls are skipped with their whole subtree.
  if (!c || !c->IsVisible()) return;
  AccInfo info;
  c->DescribeAccessible(info);
  // A set accessible name overrides the described one.
  if (!c->GetAccessibleName().empty()) info.name = c->GetAccessibleName();
  // A control with role None adds no node of its own; its children join the parent's list with the
  // same shift.
  if (info.role == AccRole::None) {
    AddChildren(c, shift, out);
    return;
  }
  AccNode node;
  node.key = AccKey{c, -1};
  node.rect = c->GetRect();
  node.rect.OffsetRect(shift.x, shift.y);
  // Items are moved out so node.info holds none; each item becomes a child node keyed by its
  // index, after the child controls.
  std::vector<AccItem> items = std::move(info.items);
  info.items.clear();
  node.info = std::move(info);
  AddChildren(c, shift, node.children);
  for (size_t i = 0; i < items.size(); ++i) {
    AccNode child;
    child.key = AccKey{c, static_cast<int>(i)};
    child.info.role = items[i].role;
    child.info.name = items[i].name;
    child.info.description = items[i].description;
    child.info.states = items[i].states;
    // Only item roles listed in ItemClicks offer a click action.
    if (ItemClicks(items[i].role)) child.info.actions = {L"click"};
    child.rect = items[i].rect;
    child.rect.OffsetRect(shift.x, shift.y);
    child.row = items[i].row;
    child.column = items[i].column;
    node.children.push_back(std::move(child));
  }
  out.push_back(std::move(node));
}

// Depth-first search by address; returns the first match or null.
MControl* FindControl(MControl* c, const void* wanted) {
  if (c == wanted) return c;
  std::vector<MControl*> kids = *c->GetControls();
  for (MControl* k : kids)
    if (MControl* f = FindControl(k, wanted)) return f;
  return nullptr;
}

// Maps a window handle to its registered window as an MDialog; returns null when no window matches
// or the match is not an MDialog.
MDialog* DialogOf(pf::HWND hwnd) {
  for (MWindow* w : Manager::GetWnds())
    if (w->GetSafeHwnd() == hwnd) return dynamic_cast<MDialog*>(w);
  return nullptr;
}

}  // namespace

std::vector<AccWindow> SnapshotAccessibleWindows() {
  std::vector<AccWindow> out;
  // Only dialogs created on the calling thread are taken, and only when visible and not minimised.
  const pf::DWORD me = pf::GetCurrentThreadId();
  for (MWindow* w : Manager::GetWnds()) {
    auto* dlg = dynamic_cast<MDialog*>(w);
    const pf::HWND hwnd = w->GetSafeHwnd();
    if (!dlg || !hwnd || !pf::IsWindow(hwnd) || pf::GetWindowThreadProcessId(hwnd, nullptr) != me) continue;
    if (!pf::IsWindowVisible(hwnd) || pf::IsIconic(hwnd)) continue;
    AccWindow win;
    win.hwnd = hwnd;
    pf::POINT o{0, 0};
    // The client area's top-left corner is converted to screen coordinates to give the origin.
    pf::ClientToScreen(hwnd, &o);
    win.origin = CPoint(o.x, o.y);
    win.node.key = AccKey{w, -1};
    dlg->DescribeAccessible(win.node.info);
    CRect client;
    w->GetClientRect(client);
    win.node.rect = client;
    PaintManager& pm = dlg->GetPaintManager();
    std::vector<MControl*> top = *pm.GetControls();
    for (MControl* c : top) AddControl(c, CPoint(0, 0), win.node.children);
    // The banner across the bottom is how the window tells of a failure.
    if (pm.GetBannerAlpha() > 0 && !pm.GetBannerText().empty()) {
      AccNode banner;
      // The banner is keyed by its paint manager plus its serial masked to 31 bits, so the item
      // stays non-negative and a new serial gives a new key.
      banner.key = AccKey{&pm, static_cast<int>(pm.GetBannerSerial() & 0x7FFFFFFF)};
      // Info-level banners read as labels; any other level reads as an alert.
      banner.info.role = pm.GetBannerLevel() == MSG_LEVEL_INFO ? AccRole::Label : AccRole::Alert;
      banner.info.name = pm.GetBannerText();
      banner.info.states = ACC_VISIBLE | ACC_ENABLED;
      banner.rect = pm.GetBannerRect();
      win.node.children.push_back(std::move(banner));
    }
    out.push_back(std::move(win));
  }
  return out;
}

// The object is looked up again among the dialog's controls. A negative action sets the value
// instead of running an action. Returns false when the dialog or the object is gone.
bool RunAccessibleAction(pf::HWND hwnd, const AccKey& key, int action, double value) {
  MDialog* dlg = DialogOf(hwnd);
  if (!dlg || !key.object) return false;
  std::vector<MControl*> top = *dlg->GetPaintManager().GetControls();
  for (MControl* c : top) {
    MControl* found = FindControl(c, key.object);
    if (!found) continue;
    return action < 0 ? found->SetAccessibleValue(value) : found->DoAccessibleAction(key.item, action);
  }
  return false;
}

}  // namespace kelvo

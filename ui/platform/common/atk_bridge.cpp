// The windows as ATK objects on the accessibility bus. The window thread
// copies its windows' trees (ui/core/accessible_tree.h) every tick and when
// an action ran, and hands a copy that changed to the GLib thread; that
// thread owns every ATK object, answers the bus from the copy and turns the
// differences into events. Actions go back as tasks the window thread runs
// from its loop. The GLib thread iterates the default main context, which
// the bridge attaches its connections to; nothing else in the process
// iterates it.
#include "ui/platform/common/accessibility.h"

#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kelvo/manager.h"
#include "ui/core/accessible_tree.h"
#include "ui/platform/common/wide.h"

// After the toolkit's headers: GLib's TRUE and FALSE are macros.
#include <atk-bridge.h>
#include <atk/atk.h>

namespace kelvo::platform {
namespace {

// How often the window thread looks for changes while published.
constexpr long kTickMs = 100;

std::string Utf8(const std::wstring& w) { return WideToUtf8(w); }

// ---- what the window thread asks of the GLib thread and back ------------------
struct Task {
  // The window the node belonged to when the GLib thread queued the task; RunTasks drops the task
  // if IsWindow no longer knows that window by the time it runs.
  HWND hwnd = nullptr;
  AccKey key;
  int action = 0;  // -1: set the value
  double value = 0;
};

// The only state both threads touch, all of it under mu: Publish fills snapshot and TakeSnapshot
// empties it, while QueueTask appends to tasks and RunTasks swaps them out.
struct Shared {
  std::mutex mu;
  // A newer copy replaces one the GLib thread has not taken yet, so that thread only ever applies
  // the latest tree and never a backlog.
  std::vector<AccWindow> snapshot;  // the newest copy not yet taken
  bool snapshotWaiting = false;
  // True from the moment Publish attaches an idle source until TakeSnapshot runs it; three
  // publishes between two GLib iterations attach one source, and the third copy is the one
  // applied.
  bool idleQueued = false;
  std::vector<Task> tasks;
};

// ---- the ATK objects ------------------------------------------------------------
enum IfaceBits : unsigned {
  // These bits choose the GType of a node, one registered subtype per combination; a slider with
  // actions and a value is kAction | kValue = 3.
  kAction = 1u << 0,
  kValue = 1u << 1,
  kText = 1u << 2,
  kTable = 1u << 3,
  kWindow = 1u << 4,
};

// Counts NodeData alive; it is atomic because the GLib thread creates and frees nodes while any
// thread may read it through AccessibleObjectsAlive.
std::atomic<int> g_nodesAlive{0};

// The per-object data of a KelvoAccessible: made in NodeInstanceInit, deleted in NodeFinalize, and
// rewritten by Sync on each tree that changed.
struct NodeData {
  NodeData() { ++g_nodesAlive; }
  ~NodeData() { --g_nodesAlive; }
  NodeData(const NodeData&) = delete;
  NodeData& operator=(const NodeData&) = delete;
  AccKey key;
  HWND hwnd = nullptr;
  // Screen position of the window: rect is in the window's coordinates and NodeGetExtents adds
  // this for ATK_XY_SCREEN.
  CPoint origin;
  AccInfo info;
  CRect rect;
  // The parent node's rect, subtracted for ATK_XY_PARENT; it is an empty CRect for top-level
  // windows.
  CRect parentRect;
  // Copied from the node; CellAt and TableIndexAt match table cells on row and column.
  int row = -1;
  int column = -1;
  // The interface bits the object's type was built with; Sync replaces the object when a node's
  // bits change, because an instance cannot take on interfaces of another type.
  unsigned ifaces = 0;
  // Set once the object has left objects_: its state set then holds only DEFUNCT, and ActionDo and
  // ValueSet refuse it.
  bool defunct = false;
  std::string name, description, text;
  std::vector<std::string> actions;
  std::vector<AtkObject*> children;  // each holds a reference
};

// AtkObject comes first so the GObject casts on an instance work; data points to the NodeData the
// instance owns.
struct KelvoAccessible {
  AtkObject parent;
  NodeData* data;
};
struct KelvoAccessibleClass {
  AtkObjectClass parent;
};

// Only valid for instances of NodeBaseType and its subtypes; the root is a KelvoApp and has no
// data, so callers must not pass g_root here.
NodeData* D(gpointer obj) { return reinterpret_cast<KelvoAccessible*>(obj)->data; }

class Bridge;
Bridge* g_bridge = nullptr;
void QueueTask(const Task& task);

// AccRole::None, and any role not listed, map to ATK_ROLE_UNKNOWN.
AtkRole MapRole(AccRole role) {
  switch (role) {
    case AccRole::Window: return ATK_ROLE_FRAME;
    case AccRole::Dialog: return ATK_ROLE_DIALOG;
    case AccRole::Alert: return ATK_ROLE_ALERT;
    case AccRole::Panel: return ATK_ROLE_PANEL;
    case AccRole::Label: return ATK_ROLE_LABEL;
    case AccRole::PushButton: return ATK_ROLE_PUSH_BUTTON;
    case AccRole::ToggleButton: return ATK_ROLE_TOGGLE_BUTTON;
    case AccRole::CheckBox: return ATK_ROLE_CHECK_BOX;
    case AccRole::RadioButton: return ATK_ROLE_RADIO_BUTTON;
    case AccRole::Slider: return ATK_ROLE_SLIDER;
    case AccRole::SpinButton: return ATK_ROLE_SPIN_BUTTON;
    case AccRole::ProgressBar: return ATK_ROLE_PROGRESS_BAR;
    case AccRole::Text: return ATK_ROLE_ENTRY;
    case AccRole::List: return ATK_ROLE_LIST;
    case AccRole::ListItem: return ATK_ROLE_LIST_ITEM;
    case AccRole::PageTabList: return ATK_ROLE_PAGE_TAB_LIST;
    case AccRole::PageTab: return ATK_ROLE_PAGE_TAB;
    case AccRole::Menu: return ATK_ROLE_MENU;
    case AccRole::MenuItem: return ATK_ROLE_MENU_ITEM;
    case AccRole::CheckMenuItem: return ATK_ROLE_CHECK_MENU_ITEM;
    case AccRole::RadioMenuItem: return ATK_ROLE_RADIO_MENU_ITEM;
    case AccRole::ComboBox: return ATK_ROLE_COMBO_BOX;
    case AccRole::Table: return ATK_ROLE_TABLE;
    case AccRole::TableCell: return ATK_ROLE_TABLE_CELL;
    case AccRole::Image: return ATK_ROLE_IMAGE;
    case AccRole::None: break;
  }
  return ATK_ROLE_UNKNOWN;
}

// Our states and the ATK states they stand for.
struct StateMap {
  unsigned ours;
  AtkStateType atk;
};
// One of our bits can stand for two ATK states, ACC_ENABLED giving both ENABLED and SENSITIVE; the
// same table builds state sets and drives the change notices in Sync.
constexpr StateMap kStates[] = {
    {ACC_ENABLED, ATK_STATE_ENABLED},     {ACC_ENABLED, ATK_STATE_SENSITIVE},
    {ACC_VISIBLE, ATK_STATE_VISIBLE},     {ACC_VISIBLE, ATK_STATE_SHOWING},
    {ACC_FOCUSABLE, ATK_STATE_FOCUSABLE}, {ACC_FOCUSED, ATK_STATE_FOCUSED},
    {ACC_CHECKABLE, ATK_STATE_CHECKABLE}, {ACC_CHECKED, ATK_STATE_CHECKED},
    {ACC_SELECTABLE, ATK_STATE_SELECTABLE}, {ACC_SELECTED, ATK_STATE_SELECTED},
    {ACC_EDITABLE, ATK_STATE_EDITABLE},   {ACC_MULTI_LINE, ATK_STATE_MULTI_LINE},
    {ACC_ACTIVE, ATK_STATE_ACTIVE},       {ACC_PRESSED, ATK_STATE_PRESSED},
};

// -- AtkObject --
const gchar* NodeGetName(AtkObject* obj) { return D(obj)->name.c_str(); }
// These pointers point into NodeData strings and stay valid only until Sync next rewrites them on
// the GLib thread.
const gchar* NodeGetDescription(AtkObject* obj) { return D(obj)->description.c_str(); }
gint NodeGetNChildren(AtkObject* obj) { return static_cast<gint>(D(obj)->children.size()); }
// Returns a new reference for the caller, or null for an index outside the child list.
AtkObject* NodeRefChild(AtkObject* obj, gint i) {
  auto& kids = D(obj)->children;
  if (i < 0 || i >= static_cast<gint>(kids.size())) return nullptr;
  return ATK_OBJECT(g_object_ref(kids[static_cast<size_t>(i)]));
}
// The children of g_root in the order published; SetChildren keeps one reference on each.
std::vector<AtkObject*> g_windows;  // the GLib thread's; each holds a reference
// The application object made in Thread; UtilGetRoot hands it out through atk_get_root.
AtkObject* g_root = nullptr;

// The root's children live in g_windows rather than in a NodeData, so a parent that is g_root is
// looked up there; returns -1 once the object has left its parent's list.
gint NodeGetIndexInParent(AtkObject* obj) {
  AtkObject* parent = obj->accessible_parent;
  if (!parent) return -1;
  const auto& kids = parent == g_root ? g_windows : D(parent)->children;
  for (size_t i = 0; i < kids.size(); ++i)
    if (kids[i] == obj) return static_cast<gint>(i);
  return -1;
}
AtkRole NodeGetRole(AtkObject* obj) { return MapRole(D(obj)->info.role); }
// A defunct object reports DEFUNCT and nothing else; SINGLE_LINE is not in kStates but follows
// from having text without ACC_MULTI_LINE.
AtkStateSet* NodeRefStateSet(AtkObject* obj) {
  AtkStateSet* set = atk_state_set_new();
  const NodeData* d = D(obj);
  if (d->defunct) {
    atk_state_set_add_state(set, ATK_STATE_DEFUNCT);
    return set;
  }
  for (const StateMap& s : kStates)
    if (d->info.states & s.ours) atk_state_set_add_state(set, s.atk);
  if (d->info.hasText && !(d->info.states & ACC_MULTI_LINE)) atk_state_set_add_state(set, ATK_STATE_SINGLE_LINE);
  return set;
}

// -- AtkComponent --
void NodeGetExtents(AtkComponent* c, gint* x, gint* y, gint* w, gint* h, AtkCoordType type) {
  // With rect (10,20,110,50) and origin (300,200), screen gives x 310, y 220, w 100, h 30; with
  // parentRect at (5,5), parent gives x 5, y 15; any other coordinate type returns rect as it is.
  const NodeData* d = D(c);
  CRect r = d->rect;
  if (type == ATK_XY_SCREEN) r.OffsetRect(d->origin.x, d->origin.y);
  if (type == ATK_XY_PARENT) r.OffsetRect(-d->parentRect.left, -d->parentRect.top);
  if (x) *x = r.left;
  if (y) *y = r.top;
  if (w) *w = r.Width();
  if (h) *h = r.Height();
}
// Only extents are filled in; every node type inherits this interface from the base type.
void ComponentInit(gpointer g, gpointer) { static_cast<AtkComponentIface*>(g)->get_extents = NodeGetExtents; }

// -- AtkAction --
gint ActionCount(AtkAction* a) { return static_cast<gint>(D(a)->actions.size()); }
const gchar* ActionName(AtkAction* a, gint i) {
  const auto& names = D(a)->actions;
  return i >= 0 && i < static_cast<gint>(names.size()) ? names[static_cast<size_t>(i)].c_str() : nullptr;
}
// Nothing runs here: the action becomes a task for the window thread, so TRUE means it was queued,
// not that it was done.
gboolean ActionDo(AtkAction* a, gint i) {
  const NodeData* d = D(a);
  if (d->defunct || i < 0 || i >= static_cast<gint>(d->actions.size())) return FALSE;
  QueueTask(Task{d->hwnd, d->key, i, 0});
  return TRUE;
}
void ActionInit(gpointer g, gpointer) {
  auto* iface = static_cast<AtkActionIface*>(g);
  iface->get_n_actions = ActionCount;
  iface->get_name = ActionName;
  // The same untranslated name serves as the localized one.
  iface->get_localized_name = ActionName;
  iface->do_action = ActionDo;
}

// -- AtkValue --
void SetDouble(GValue* v, double d) {
  g_value_init(v, G_TYPE_DOUBLE);
  g_value_set_double(v, d);
}
// Every value getter reads the copy taken at the last Sync, never the control itself.
void ValueCurrent(AtkValue* o, GValue* v) { SetDouble(v, D(o)->info.value); }
void ValueMinimum(AtkValue* o, GValue* v) { SetDouble(v, D(o)->info.minimum); }
void ValueMaximum(AtkValue* o, GValue* v) { SetDouble(v, D(o)->info.maximum); }
void ValueIncrementOld(AtkValue* o, GValue* v) { SetDouble(v, D(o)->info.step); }
// There is no text form of a value, so text is always null.
void ValueAndText(AtkValue* o, gdouble* value, gchar** text) {
  if (value) *value = D(o)->info.value;
  if (text) *text = nullptr;
}
AtkRange* ValueRange(AtkValue* o) { return atk_range_new(D(o)->info.minimum, D(o)->info.maximum, nullptr); }
gdouble ValueIncrement(AtkValue* o) { return D(o)->info.step; }
// A value change travels as a task with action -1; on a defunct object it is dropped without a
// word.
void ValueSet(AtkValue* o, gdouble value) {
  const NodeData* d = D(o);
  if (!d->defunct) QueueTask(Task{d->hwnd, d->key, -1, value});
}
// Integer values are converted to double and go the same way as ValueSet; a value of any other
// type is refused with FALSE.
gboolean ValueSetOld(AtkValue* o, const GValue* v) {
  if (!G_VALUE_HOLDS(v, G_TYPE_DOUBLE) && !G_VALUE_HOLDS(v, G_TYPE_INT)) return FALSE;
  ValueSet(o, G_VALUE_HOLDS(v, G_TYPE_DOUBLE) ? g_value_get_double(v) : g_value_get_int(v));
  return TRUE;
}
void ValueInit(gpointer g, gpointer) {
  auto* iface = static_cast<AtkValueIface*>(g);
  iface->get_current_value = ValueCurrent;
  iface->get_minimum_value = ValueMinimum;
  iface->get_maximum_value = ValueMaximum;
  // Both the older GValue calls and the newer ones are filled, so clients of either kind get the
  // same numbers.
  iface->get_minimum_increment = ValueIncrementOld;
  iface->set_current_value = ValueSetOld;
  iface->get_value_and_text = ValueAndText;
  iface->get_range = ValueRange;
  iface->get_increment = ValueIncrement;
  iface->set_value = ValueSet;
}

// -- AtkText (offsets in characters) --
gint TextCount(AtkText* t) { return static_cast<gint>(g_utf8_strlen(D(t)->text.c_str(), -1)); }
// A negative end, or one past the text, means the end; on "hello" (n 5), start 3 and end -1 give
// "lo", while start 7 and end 2 become 2 and 2 and give an empty string.
gchar* TextGet(AtkText* t, gint start, gint end) {
  const std::string& s = D(t)->text;
  const gint n = static_cast<gint>(g_utf8_strlen(s.c_str(), -1));
  if (end < 0 || end > n) end = n;
  if (start < 0) start = 0;
  if (start > end) start = end;
  return g_utf8_substring(s.c_str(), start, end);
}
// Returns 0 for an offset outside the text.
gunichar TextCharAt(AtkText* t, gint offset) {
  const std::string& s = D(t)->text;
  if (offset < 0 || offset >= static_cast<gint>(g_utf8_strlen(s.c_str(), -1))) return 0;
  return g_utf8_get_char(g_utf8_offset_to_pointer(s.c_str(), offset));
}
// The caret as the control reported it; Sync never announces a negative one.
gint TextCaret(AtkText* t) { return D(t)->info.caret; }
// Only character granularity is honoured: any other granularity returns the whole text as 0..n. On
// five characters, offset 9 clamps to s 5, e 5 and gives an empty string.
gchar* TextStringAt(AtkText* t, gint offset, AtkTextGranularity granularity, gint* start, gint* end) {
  const gint n = TextCount(t);
  gint s = 0, e = n;
  if (granularity == ATK_TEXT_GRANULARITY_CHAR) {
    s = std::clamp(offset, 0, n);
    e = std::min(s + 1, n);
  }
  if (start) *start = s;
  if (end) *end = e;
  return TextGet(t, s, e);
}
void TextInit(gpointer g, gpointer) {
  auto* iface = static_cast<AtkTextIface*>(g);
  iface->get_text = TextGet;
  iface->get_character_count = TextCount;
  iface->get_character_at_offset = TextCharAt;
  iface->get_caret_offset = TextCaret;
  iface->get_string_at_offset = TextStringAt;
}

// -- AtkTable --
AtkObject* CellAt(AtkTable* t, gint row, gint column) {
  for (AtkObject* c : D(t)->children)
    if (D(c)->row == row && D(c)->column == column) return c;
  return nullptr;
}
// Adds the reference that ref_at promises the caller.
AtkObject* TableRefAt(AtkTable* t, gint row, gint column) {
  AtkObject* c = CellAt(t, row, column);
  return c ? ATK_OBJECT(g_object_ref(c)) : nullptr;
}
gint TableIndexAt(AtkTable* t, gint row, gint column) {
  const auto& kids = D(t)->children;
  for (size_t i = 0; i < kids.size(); ++i)
    if (D(kids[i])->row == row && D(kids[i])->column == column) return static_cast<gint>(i);
  return -1;
}
gint TableRowAt(AtkTable* t, gint index) {
  const auto& kids = D(t)->children;
  return index >= 0 && index < static_cast<gint>(kids.size()) ? D(kids[static_cast<size_t>(index)])->row : -1;
}
gint TableColumnAt(AtkTable* t, gint index) {
  const auto& kids = D(t)->children;
  return index >= 0 && index < static_cast<gint>(kids.size()) ? D(kids[static_cast<size_t>(index)])->column : -1;
}
// The counts come from the table's own info, not from its cells, so they hold even when some cells
// are not children.
gint TableRows(AtkTable* t) { return D(t)->info.rows; }
gint TableColumns(AtkTable* t) { return D(t)->info.columns; }
void TableInit(gpointer g, gpointer) {
  auto* iface = static_cast<AtkTableIface*>(g);
  iface->ref_at = TableRefAt;
  iface->get_index_at = TableIndexAt;
  iface->get_row_at_index = TableRowAt;
  iface->get_column_at_index = TableColumnAt;
  iface->get_n_rows = TableRows;
  iface->get_n_columns = TableColumns;
}

// The window interface has nothing to fill; it is added so top-level objects can emit its create,
// activate and deactivate signals, as Apply and Sync do.
void WindowInit(gpointer, gpointer) {}

// -- the type, one subtype per set of interfaces --
gpointer g_nodeParentClass = nullptr;
// Drops the reference held on each child and the NodeData before chaining to the parent class; the
// subtypes have no class_init, so they inherit this finalize.
void NodeFinalize(GObject* obj) {
  NodeData* d = D(obj);
  for (AtkObject* c : d->children) g_object_unref(c);
  delete d;
  G_OBJECT_CLASS(g_nodeParentClass)->finalize(obj);
}
// Runs for the base type only; the subtypes copy this class struct from it, which is how they get
// these functions.
void NodeClassInit(gpointer klass, gpointer) {
  g_nodeParentClass = g_type_class_peek_parent(klass);
  G_OBJECT_CLASS(klass)->finalize = NodeFinalize;
  AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
  atk->get_name = NodeGetName;
  atk->get_description = NodeGetDescription;
  atk->get_n_children = NodeGetNChildren;
  atk->ref_child = NodeRefChild;
  atk->get_index_in_parent = NodeGetIndexInParent;
  atk->get_role = NodeGetRole;
  atk->ref_state_set = NodeRefStateSet;
}
// Every instance, of the base type and of each subtype, gets fresh NodeData here.
void NodeInstanceInit(GTypeInstance* instance, gpointer) {
  reinterpret_cast<KelvoAccessible*>(instance)->data = new NodeData();
}

// Registered once on first use; every node answers AtkComponent, whatever its other interfaces.
GType NodeBaseType() {
  static GType type = [] {
    GTypeInfo info{};
    info.class_size = sizeof(KelvoAccessibleClass);
    info.class_init = NodeClassInit;
    info.instance_size = sizeof(KelvoAccessible);
    info.instance_init = NodeInstanceInit;
    const GType t = g_type_register_static(ATK_TYPE_OBJECT, "KelvoAccessible", &info, GTypeFlags(0));
    const GInterfaceInfo component{ComponentInit, nullptr, nullptr};
    g_type_add_interface_static(t, ATK_TYPE_COMPONENT, &component);
    return t;
  }();
  return type;
}

// The map is unlocked because only the GLib thread calls this; each type stays registered for the
// life of the process.
GType NodeType(unsigned ifaces) {
  static std::map<unsigned, GType> types;  // the GLib thread's own
  auto it = types.find(ifaces);
  if (it != types.end()) return it->second;
  GTypeInfo info{};
  info.class_size = sizeof(KelvoAccessibleClass);
  info.instance_size = sizeof(KelvoAccessible);
  // Bits 9 (actions and table) register the name "KelvoAccessible9".
  const std::string name = "KelvoAccessible" + std::to_string(ifaces);
  const GType t = g_type_register_static(NodeBaseType(), name.c_str(), &info, GTypeFlags(0));
  auto add = [t](GType iface, GInterfaceInitFunc init) {
    const GInterfaceInfo i{init, nullptr, nullptr};
    g_type_add_interface_static(t, iface, &i);
  };
  if (ifaces & kAction) add(ATK_TYPE_ACTION, ActionInit);
  if (ifaces & kValue) add(ATK_TYPE_VALUE, ValueInit);
  if (ifaces & kText) add(ATK_TYPE_TEXT, TextInit);
  if (ifaces & kTable) add(ATK_TYPE_TABLE, TableInit);
  if (ifaces & kWindow) add(ATK_TYPE_WINDOW, WindowInit);
  types.emplace(ifaces, t);
  return t;
}

// A table with actions gives kAction | kTable = 9; only top-level windows get kWindow.
unsigned IfacesOf(const AccNode& node, bool topLevel) {
  unsigned bits = 0;
  if (!node.info.actions.empty()) bits |= kAction;
  if (node.info.hasValue) bits |= kValue;
  if (node.info.hasText) bits |= kText;
  if (node.info.role == AccRole::Table) bits |= kTable;
  if (topLevel) bits |= kWindow;
  return bits;
}

// -- the application: the root the bridge publishes --
struct KelvoApp {
  AtkObject parent;
};
struct KelvoAppClass {
  AtkObjectClass parent;
};
// Replaced in Start, before the GLib thread exists, with the toolkit's window class name.
std::string g_appName = "KelvoUI";

const gchar* AppGetName(AtkObject*) { return g_appName.c_str(); }
gint AppGetNChildren(AtkObject*) { return static_cast<gint>(g_windows.size()); }
// Returns a new reference, or null for an index outside g_windows.
AtkObject* AppRefChild(AtkObject*, gint i) {
  if (i < 0 || i >= static_cast<gint>(g_windows.size())) return nullptr;
  return ATK_OBJECT(g_object_ref(g_windows[static_cast<size_t>(i)]));
}
AtkRole AppGetRole(AtkObject*) { return ATK_ROLE_APPLICATION; }
void AppClassInit(gpointer klass, gpointer) {
  AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
  atk->get_name = AppGetName;
  atk->get_n_children = AppGetNChildren;
  atk->ref_child = AppRefChild;
  atk->get_role = AppGetRole;
}
GType AppType() {
  static GType type = [] {
    GTypeInfo info{};
    info.class_size = sizeof(KelvoAppClass);
    info.class_init = AppClassInit;
    info.instance_size = sizeof(KelvoApp);
    return g_type_register_static(ATK_TYPE_OBJECT, "KelvoApplication", &info, GTypeFlags(0));
  }();
  return type;
}

// -- the AtkUtil of this toolkit: atk_get_root and the toolkit's name --
AtkObject* UtilGetRoot() { return g_root; }
const gchar* UtilToolkitName() { return "KelvoUI"; }
const gchar* UtilToolkitVersion() { return "1"; }
struct KelvoAtkUtil {
  AtkUtil parent;
};
struct KelvoAtkUtilClass {
  AtkUtilClass parent;
};
// Runs the first time Thread refs UtilType; the reference taken on the AtkUtil class is never
// dropped, so these functions stay in place.
void UtilClassInit(gpointer, gpointer) {
  // atk_get_root asks the class of AtkUtil itself, so that is where ours go.
  auto* base = static_cast<AtkUtilClass*>(g_type_class_ref(ATK_TYPE_UTIL));
  base->get_root = UtilGetRoot;
  base->get_toolkit_name = UtilToolkitName;
  base->get_toolkit_version = UtilToolkitVersion;
}
GType UtilType() {
  static GType type = [] {
    GTypeInfo info{};
    info.class_size = sizeof(KelvoAtkUtilClass);
    info.class_init = UtilClassInit;
    info.instance_size = sizeof(KelvoAtkUtil);
    return g_type_register_static(ATK_TYPE_UTIL, "KelvoAtkUtil", &info, GTypeFlags(0));
  }();
  return type;
}

// ---- the bridge ---------------------------------------------------------------------
class Bridge {
 public:
  // Window thread.
  bool Start();
  // Stop and the publishing methods run on the window thread; Thread, TakeSnapshot, Apply, Sync
  // and SetChildren run on the GLib thread.
  void Stop();
  void Publish();
  void RunTasks();
  // Written by the GLib thread around its main loop and read by the window thread in Publish and
  // AccessibilityPublished.
  std::atomic<bool> published{false};
  Shared shared;
  // The eventfd that QueueTask writes to; its watch on the window thread runs RunTasks.
  int wakeFd = -1;

 private:
  void Thread();
  // GLib thread.
  static gboolean TakeSnapshot(gpointer self);
  void Apply(std::vector<AccWindow> windows);
  AtkObject* Sync(const AccNode& node, AtkObject* parent, const CRect& parentRect, HWND hwnd, CPoint origin,
                  bool topLevel);
  void SetChildren(AtkObject* parent, std::vector<AtkObject*>& list, std::vector<AtkObject*> next);

  std::thread thread_;
  // Created in Start on the window thread and run by Thread; Stop unrefs it only after the join.
  GMainLoop* loop_ = nullptr;
  int timerFd_ = -1;
  UINT wakeWatch_ = 0, timerWatch_ = 0;
  DWORD owner_ = 0;
  // The copy most recently handed over; Publish sends nothing while the new copy equals it.
  std::vector<AccWindow> lastSent_;       // window thread
  // Every live node by key, with one reference held on each.
  std::map<AccKey, AtkObject*> objects_;  // GLib thread; references held
  // Keys reached during the current Apply; an object in objects_ whose key is missing here is
  // retired. It holds no references.
  std::map<AccKey, AtkObject*> seen_;
};

// Called on the GLib thread by ActionDo and ValueSet; the write adds one to the eventfd counter,
// and the window thread drains it and runs every queued task in one pass.
void QueueTask(const Task& task) {
  Bridge* b = g_bridge;
  {
    std::lock_guard g(b->shared.mu);
    b->shared.tasks.push_back(task);
  }
  std::uint64_t one = 1;
  (void)!::write(b->wakeFd, &one, sizeof one);
}

// The descriptors and watches are set up before the thread starts; on failure StartAccessibility
// calls Stop, which closes whichever descriptor did open.
bool Bridge::Start() {
  owner_ = GetCurrentThreadId();
  g_appName = Utf8(Manager::GetWindowClassName());
  wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  timerFd_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (wakeFd < 0 || timerFd_ < 0) return false;
  itimerspec every{};
  // 100 ms is 100,000,000 ns in tv_nsec, used for both the first expiry and the interval; timerfd
  // takes tv_nsec only below one second, so kTickMs must stay under 1000.
  every.it_interval.tv_nsec = every.it_value.tv_nsec = kTickMs * 1000000L;
  timerfd_settime(timerFd_, 0, &every, nullptr);
  // The watch callbacks run on the window thread; reading until the nonblocking descriptor is
  // empty turns any number of wakes into one call.
  wakeWatch_ = WatchFd(wakeFd, kFdReadable, [this](int fd, short) {
    std::uint64_t n;
    while (::read(fd, &n, sizeof n) > 0) {
    }
    RunTasks();
  });
  // Ticks missed while the window thread was busy collapse into a single Publish.
  timerWatch_ = WatchFd(timerFd_, kFdReadable, [this](int fd, short) {
    std::uint64_t n;
    while (::read(fd, &n, sizeof n) > 0) {
    }
    Publish();
  });
  loop_ = g_main_loop_new(g_main_context_default(), FALSE);
  thread_ = std::thread([this] { Thread(); });
  return true;
}

// If another thread owns the default context this returns at once and nothing is published; the
// util class is set up and the root made before atk_bridge_adaptor_init, so the bridge finds the
// root through atk_get_root.
void Bridge::Thread() {
  GMainContext* ctx = g_main_context_default();
  if (!g_main_context_acquire(ctx)) return;
  g_type_class_unref(g_type_class_ref(UtilType()));
  g_root = ATK_OBJECT(g_object_new(AppType(), nullptr));
  if (atk_bridge_adaptor_init(nullptr, nullptr) == 0) {
    published = true;
    g_main_loop_run(loop_);
    // Reached once Stop's idle source quits the loop.
    published = false;
    // Every object goes before the bridge that published them.
    Apply({});
    atk_bridge_adaptor_cleanup();
    // What the bridge still had queued for the bus.
    while (g_main_context_iteration(ctx, FALSE)) {
    }
  }
  // Drops the root and sets g_root back to null.
  g_clear_object(&g_root);
  g_main_context_release(ctx);
}

// The watches are removed first, so no Publish or RunTasks starts while the thread winds down.
void Bridge::Stop() {
  if (wakeWatch_) UnwatchFd(wakeWatch_);
  if (timerWatch_) UnwatchFd(timerWatch_);
  wakeWatch_ = timerWatch_ = 0;
  if (thread_.joinable()) {
    // Quit from inside the loop: a quit before the loop ran would be lost.
    GSource* quit = g_idle_source_new();
    g_source_set_callback(
        quit, [](gpointer l) { g_main_loop_quit(static_cast<GMainLoop*>(l)); return G_SOURCE_REMOVE; }, loop_,
        nullptr);
    g_source_attach(quit, g_main_context_default());
    g_source_unref(quit);
    // A bridge that never connected ends its thread at once.
    thread_.join();
  }
  // Unreffed only after the join, since the thread may still be running the loop before that.
  if (loop_) g_main_loop_unref(loop_);
  loop_ = nullptr;
  if (wakeFd >= 0) ::close(wakeFd);
  if (timerFd_ >= 0) ::close(timerFd_);
  wakeFd = timerFd_ = -1;
  // The next Publish then finds nothing to compare with and sends the full tree.
  lastSent_.clear();
}

// The copy is taken on the window thread, which owns the controls; an unchanged copy costs no
// lock, and a changed one attaches an idle source only if none is pending.
void Bridge::Publish() {
  if (!published) return;
  std::vector<AccWindow> now = SnapshotAccessibleWindows();
  if (now == lastSent_) return;
  lastSent_ = now;
  bool attach = false;
  {
    std::lock_guard g(shared.mu);
    shared.snapshot = std::move(now);
    shared.snapshotWaiting = true;
    attach = !shared.idleQueued;
    shared.idleQueued = true;
  }
  if (attach) {
    GSource* s = g_idle_source_new();
    g_source_set_callback(s, TakeSnapshot, this, nullptr);
    g_source_attach(s, g_main_context_default());
    g_source_unref(s);
  }
}

// Tasks are swapped out under the lock but run without it, so the GLib thread can queue more
// meanwhile.
void Bridge::RunTasks() {
  std::vector<Task> tasks;
  {
    std::lock_guard g(shared.mu);
    tasks.swap(shared.tasks);
  }
  for (const Task& t : tasks)
    if (IsWindow(t.hwnd)) RunAccessibleAction(t.hwnd, t.key, t.action, t.value);
  // What the action changed is told at once, not at the next tick.
  if (!tasks.empty()) Publish();
}

// idleQueued is cleared under the lock before taking the copy, so a Publish after this point
// attaches a new source instead of relying on this one.
gboolean Bridge::TakeSnapshot(gpointer self) {
  auto* b = static_cast<Bridge*>(self);
  std::vector<AccWindow> windows;
  {
    std::lock_guard g(b->shared.mu);
    b->shared.idleQueued = false;
    if (!b->shared.snapshotWaiting) return G_SOURCE_REMOVE;
    windows.swap(b->shared.snapshot);
    b->shared.snapshotWaiting = false;
  }
  b->Apply(std::move(windows));
  return G_SOURCE_REMOVE;
}

// Replaces a child list, telling what left and what came.
void Bridge::SetChildren(AtkObject* parent, std::vector<AtkObject*>& list, std::vector<AtkObject*> next) {
  std::vector<AtkObject*> before = std::move(list);
  list = std::move(next);
  for (AtkObject* c : list) g_object_ref(c);
  for (size_t i = 0; i < before.size(); ++i)
    if (std::find(list.begin(), list.end(), before[i]) == list.end())
      g_signal_emit_by_name(parent, "children-changed::remove", static_cast<guint>(i), before[i]);
  for (size_t i = 0; i < list.size(); ++i)
    if (std::find(before.begin(), before.end(), list[i]) == before.end())
      g_signal_emit_by_name(parent, "children-changed::add", static_cast<guint>(i), list[i]);
  for (AtkObject* c : before) g_object_unref(c);
}

// Works depth first, and children are synced before this node's own notices are sent; a node keeps
// its object across ticks as long as its key and interface bits stay the same.
AtkObject* Bridge::Sync(const AccNode& node, AtkObject* parent, const CRect& parentRect, HWND hwnd, CPoint origin,
                        bool topLevel) {
  const unsigned ifaces = IfacesOf(node, topLevel);
  AtkObject* obj = nullptr;
  auto it = objects_.find(node.key);
  // The same key with other interface bits needs an object of another type, so the old one is
  // retired below.
  if (it != objects_.end() && D(it->second)->ifaces == ifaces) obj = it->second;
  const bool fresh = obj == nullptr;
  if (fresh) {
    obj = ATK_OBJECT(g_object_new(NodeType(ifaces), nullptr));
    D(obj)->ifaces = ifaces;
    D(obj)->key = node.key;
    if (it != objects_.end()) {
      D(it->second)->defunct = true;
      atk_object_set_parent(it->second, nullptr);
      g_object_unref(it->second);
      objects_.erase(it);
    }
    objects_.emplace(node.key, obj);
    atk_object_set_parent(obj, parent);
  } else if (obj->accessible_parent != parent) {
    atk_object_set_parent(obj, parent);
  }
  // Marks the key as still shown, so Apply does not retire it.
  seen_.emplace(node.key, obj);
  NodeData* d = D(obj);
  // The old info is kept to tell what changed once the new one is in.
  const AccInfo before = d->info;
  d->hwnd = hwnd;
  d->origin = origin;
  d->info = node.info;
  d->rect = node.rect;
  d->parentRect = parentRect;
  d->row = node.row;
  d->column = node.column;
  d->name = Utf8(node.info.name);
  d->description = Utf8(node.info.description);
  d->text = Utf8(node.info.text);
  d->actions.clear();
  for (const std::wstring& a : node.info.actions) d->actions.push_back(Utf8(a));

  std::vector<AtkObject*> kids;
  // This node's rect becomes each child's parentRect; origin and hwnd stay the same throughout one
  // window.
  for (const AccNode& child : node.children) kids.push_back(Sync(child, obj, node.rect, hwnd, origin, false));
  SetChildren(obj, d->children, std::move(kids));

  // A new object sends no change notices apart from focus, since it has no earlier state.
  if (fresh) {
    if (node.info.states & ACC_FOCUSED) atk_object_notify_state_change(obj, ATK_STATE_FOCUSED, TRUE);
    return obj;
  }
  if (before.name != node.info.name) g_object_notify(G_OBJECT(obj), "accessible-name");
  if (before.description != node.info.description) g_object_notify(G_OBJECT(obj), "accessible-description");
  // From ENABLED|VISIBLE to ENABLED|FOCUSED, changed is VISIBLE|FOCUSED: VISIBLE and SHOWING are
  // told false and FOCUSED true.
  const unsigned changed = before.states ^ node.info.states;
  for (const StateMap& s : kStates)
    if (changed & s.ours) atk_object_notify_state_change(obj, s.atk, (node.info.states & s.ours) != 0);
  // Activation is told only for top-level windows, which carry the window interface.
  if (topLevel && (changed & ACC_ACTIVE))
    g_signal_emit_by_name(obj, (node.info.states & ACC_ACTIVE) ? "activate" : "deactivate");
  if (node.info.hasValue && before.value != node.info.value) {
    g_object_notify(G_OBJECT(obj), "accessible-value");
    g_signal_emit_by_name(obj, "value-changed", node.info.value, "");
  }
  // The whole text is told replaced: "abc" becoming "abd" sends delete 0,3 and then insert 0,3.
  if (node.info.hasText && before.text != node.info.text) {
    const gint oldLength = static_cast<gint>(g_utf8_strlen(Utf8(before.text).c_str(), -1));
    const gint newLength = static_cast<gint>(g_utf8_strlen(d->text.c_str(), -1));
    if (oldLength > 0) g_signal_emit_by_name(obj, "text-changed::delete", 0, oldLength);
    if (newLength > 0) g_signal_emit_by_name(obj, "text-changed::insert", 0, newLength);
  }
  // A negative caret is not told.
  if (node.info.hasText && before.caret != node.info.caret && node.info.caret >= 0)
    g_signal_emit_by_name(obj, "text-caret-moved", node.info.caret);
  return obj;
}

// Apply({}) from Thread retires every object; windows made this round hear "create" only once they
// are in the root's child list.
void Bridge::Apply(std::vector<AccWindow> windows) {
  seen_.clear();
  std::vector<AtkObject*> tops;
  std::vector<AtkObject*> created;
  for (const AccWindow& w : windows) {
    // Checked before Sync, which adds the key to objects_.
    const bool known = objects_.count(w.node.key) != 0;
    AtkObject* top = Sync(w.node, g_root, CRect(), w.hwnd, w.origin, true);
    if (!known) created.push_back(top);
    tops.push_back(top);
  }
  SetChildren(g_root, g_windows, std::move(tops));
  for (AtkObject* top : created) g_signal_emit_by_name(top, "create");
  // What is no longer shown: told defunct, then let go.
  for (auto it = objects_.begin(); it != objects_.end();) {
    if (seen_.count(it->first)) {
      ++it;
      continue;
    }
    AtkObject* gone = it->second;
    // defunct is set before the notice, so a client asking in response already sees only DEFUNCT.
    D(gone)->defunct = true;
    atk_object_notify_state_change(gone, ATK_STATE_DEFUNCT, TRUE);
    // A child holds its parent: letting go of the parent ends the cycle.
    atk_object_set_parent(gone, nullptr);
    // This drops objects_' reference; the old parent's list let go of it in SetChildren.
    g_object_unref(gone);
    it = objects_.erase(it);
  }
  seen_.clear();
}

// Guards g_started for Start, Stop and AccessibilityPublished; g_bridge is the pointer QueueTask
// uses.
std::mutex g_startMu;
Bridge* g_started = nullptr;

// NO_AT_BRIDGE=1 wins; next, a non-empty KELVO_ACCESSIBILITY decides alone, with only "0" turning
// it off, so "no" turns it on. Otherwise x11 needs an accessibility bus, a session bus, or a bus
// socket in XDG_RUNTIME_DIR.
bool Wanted() {
  const char* no = std::getenv("NO_AT_BRIDGE");
  if (no && std::atoi(no) == 1) return false;
  const char* force = std::getenv("KELVO_ACCESSIBILITY");
  if (force && *force) return std::strcmp(force, "0") != 0;
  if (std::strcmp(BackendName(), "x11") != 0) return false;
  // Without a session bus the bridge would have the bus library launch one
  // for the display: no desktop, no screen reader to tell.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  return std::getenv("AT_SPI_BUS_ADDRESS") || std::getenv("DBUS_SESSION_BUS_ADDRESS") ||
         (runtime && ::access((std::string(runtime) + "/bus").c_str(), F_OK) == 0);
}

}  // namespace

// g_bridge is set before Start because QueueTask reads it; after a failed start g_started stays
// null, so a later call tries again.
void StartAccessibility() {
  std::lock_guard g(g_startMu);
  if (g_started || !Wanted()) return;
  auto* b = new Bridge();
  g_bridge = b;
  if (!b->Start()) {
    b->Stop();
    delete b;
    g_bridge = nullptr;
    return;
  }
  g_started = b;
}

// Clears g_bridge only after the join, once no GLib-thread code can still queue a task.
void StopAccessibility() {
  std::lock_guard g(g_startMu);
  if (!g_started) return;
  g_started->Stop();
  delete g_started;
  g_started = nullptr;
  g_bridge = nullptr;
}

// Counts node data only; the root and the util object are not included.
int AccessibleObjectsAlive() { return g_nodesAlive; }

bool AccessibilityPublished() {
  std::lock_guard g(g_startMu);
  return g_started && g_started->published;
}

}  // namespace kelvo::platform

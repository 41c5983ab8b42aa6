/*
 * Publishes a StatusNotifierItem and its dbusmenu on the session bus, answering the hosts'
 * property reads and method calls from a bus thread. Add fills Impl's fixed fields (id, tooltip,
 * callbacks, converted icon pixels) and the menu, then starts the thread. The thread's Setup
 * registers both objects, takes a per-process bus name and hands it to the StatusNotifierWatcher.
 * The static handlers receive the Impl as user data; menu and revision are the state shared with
 * the caller's thread, guarded by mu, and SetMenuLabels bumps the revision and emits LayoutUpdated
 * so hosts fetch the layout again.
 */
#include "app/platform/tray_icon.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <unistd.h>

#include <mutex>

#include "app/platform/dbus_bus.h"
#include "app/platform/glib_loop.h"
#include "util/text.h"

namespace brumkey {
namespace {

constexpr char kItemPath[] = "/StatusNotifierItem";
constexpr char kMenuPath[] = "/MenuBar";

constexpr char kItemXml[] = R"(<node>
 <interface name='org.kde.StatusNotifierItem'>
  <property name='Category' type='s' access='read'/>
  <property name='Id' type='s' access='read'/>
  <property name='Title' type='s' access='read'/>
  <property name='Status' type='s' access='read'/>
  <property name='WindowId' type='i' access='read'/>
  <property name='IconName' type='s' access='read'/>
  <property name='IconPixmap' type='a(iiay)' access='read'/>
  <property name='ToolTip' type='(sa(iiay)ss)' access='read'/>
  <property name='ItemIsMenu' type='b' access='read'/>
  <property name='Menu' type='o' access='read'/>
  <method name='ContextMenu'><arg name='x' type='i' direction='in'/><arg name='y' type='i' direction='in'/></method>
  <method name='Activate'><arg name='x' type='i' direction='in'/><arg name='y' type='i' direction='in'/></method>
  <method name='SecondaryActivate'><arg name='x' type='i' direction='in'/><arg name='y' type='i' direction='in'/></method>
  <method name='Scroll'><arg name='delta' type='i' direction='in'/><arg name='orientation' type='s' direction='in'/></method>
  <signal name='NewIcon'/>
  <signal name='NewToolTip'/>
  <signal name='NewStatus'><arg name='status' type='s'/></signal>
 </interface>
</node>)";

constexpr char kMenuXml[] = R"(<node>
 <interface name='com.canonical.dbusmenu'>
  <property name='Version' type='u' access='read'/>
  <property name='TextDirection' type='s' access='read'/>
  <property name='Status' type='s' access='read'/>
  <property name='IconThemePath' type='as' access='read'/>
  <method name='GetLayout'>
   <arg type='i' name='parentId' direction='in'/>
   <arg type='i' name='recursionDepth' direction='in'/>
   <arg type='as' name='propertyNames' direction='in'/>
   <arg type='u' name='revision' direction='out'/>
   <arg type='(ia{sv}av)' name='layout' direction='out'/>
  </method>
  <method name='GetGroupProperties'>
   <arg type='ai' name='ids' direction='in'/>
   <arg type='as' name='propertyNames' direction='in'/>
   <arg type='a(ia{sv})' name='properties' direction='out'/>
  </method>
  <method name='GetProperty'>
   <arg type='i' name='id' direction='in'/>
   <arg type='s' name='name' direction='in'/>
   <arg type='v' name='value' direction='out'/>
  </method>
  <method name='Event'>
   <arg type='i' name='id' direction='in'/>
   <arg type='s' name='eventId' direction='in'/>
   <arg type='v' name='data' direction='in'/>
   <arg type='u' name='timestamp' direction='in'/>
  </method>
  <method name='EventGroup'>
   <arg type='a(isvu)' name='events' direction='in'/>
   <arg type='ai' name='idErrors' direction='out'/>
  </method>
  <method name='AboutToShow'>
   <arg type='i' name='id' direction='in'/>
   <arg type='b' name='needUpdate' direction='out'/>
  </method>
  <method name='AboutToShowGroup'>
   <arg type='ai' name='ids' direction='in'/>
   <arg type='ai' name='updatesNeeded' direction='out'/>
   <arg type='ai' name='idErrors' direction='out'/>
  </method>
  <signal name='ItemsPropertiesUpdated'><arg type='a(ia{sv})'/><arg type='a(ias)'/></signal>
  <signal name='LayoutUpdated'><arg type='u'/><arg type='i'/></signal>
  <signal name='ItemActivationRequested'><arg type='i'/><arg type='u'/></signal>
 </interface>
</node>)";

}  // namespace

struct TrayIcon::Impl {
  // Set before the thread starts, read-only afterwards.
  std::string id, tip;
  // The loaded pixbuf's size, at most 32 each; 0 until an icon loads.
  int iconW = 0, iconH = 0;
  std::vector<uint8_t> iconArgb;  // network byte order
  TrayCallbacks callbacks;

  std::mutex mu;  // menu and revision
  std::vector<TrayMenuItem> menu;
  // Starts at 1 and only grows; Layout sends it with each layout, and LayoutUpdated carries each
  // new value.
  unsigned revision = 1;

  GDBusConnection* conn = nullptr;
  GDBusNodeInfo* itemInfo = nullptr;
  GDBusNodeInfo* menuInfo = nullptr;
  guint itemReg = 0, menuReg = 0;
  std::string busName;
  GLoopThread thread;
  bool added = false;

  bool Setup();
  void Teardown();
  void LoadIcon(const std::string& file);

  // Properties of one flat item: its label converted from wide text to UTF-8, always enabled and
  // visible. The floating result is taken over by the "@a{sv}" of the tuple that encloses it.
  GVariant* MenuItemProps(const TrayMenuItem& item) {
    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&props, "{sv}", "label", g_variant_new_string(WideToUtf8(item.label).c_str()));
    g_variant_builder_add(&props, "{sv}", "enabled", g_variant_new_boolean(TRUE));
    g_variant_builder_add(&props, "{sv}", "visible", g_variant_new_boolean(TRUE));
    return g_variant_builder_end(&props);
  }

  // Answers GetLayout with the whole menu, whatever parentId, depth and property names were asked.
  // Root id 0 holds each item as a childless (id, props, []) entry. The revision is read under the
  // same lock as the items, so the two agree.
  GVariant* Layout() {
    std::lock_guard lock(mu);
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    for (const TrayMenuItem& item : menu) {
      GVariant* child = g_variant_new("(i@a{sv}@av)", item.id, MenuItemProps(item), g_variant_new_array(G_VARIANT_TYPE_VARIANT, nullptr, 0));
      g_variant_builder_add(&children, "v", child);
    }
    GVariantBuilder rootProps;
    g_variant_builder_init(&rootProps, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&rootProps, "{sv}", "children-display", g_variant_new_string("submenu"));
    return g_variant_new("(u(i@a{sv}@av))", revision, 0, g_variant_builder_end(&rootProps), g_variant_builder_end(&children));
  }

  // The tooltip tuple is icon name, pixmaps, title and text; only the text is filled, with an
  // empty pixmap array.
  GVariant* ToolTip() {
    GVariantBuilder pixmaps;
    g_variant_builder_init(&pixmaps, G_VARIANT_TYPE("a(iiay)"));
    return g_variant_new("(s@a(iiay)ss)", "", g_variant_builder_end(&pixmaps), tip.c_str(), "");
  }

  // An empty array when no icon loaded; else one (width, height, bytes) entry. The bytes go with
  // element size 1, so a 32x32 icon sends 4096 of them.
  GVariant* Pixmaps() {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a(iiay)"));
    if (!iconArgb.empty()) {
      GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, iconArgb.data(), iconArgb.size(), 1);
      g_variant_builder_add(&b, "(ii@ay)", iconW, iconH, bytes);
    }
    return g_variant_builder_end(&b);
  }

  static GVariant* GetItemProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                   GError**, gpointer user) {
    auto* self = static_cast<Impl*>(user);
    const std::string p = name;
    if (p == "Category") return g_variant_new_string("ApplicationStatus");
    if (p == "Id") return g_variant_new_string(self->id.c_str());
    if (p == "Title") return g_variant_new_string(self->tip.c_str());
    if (p == "Status") return g_variant_new_string("Active");
    if (p == "WindowId") return g_variant_new_int32(0);
    // A themed name is offered only when no pixmap was loaded; with a pixmap the name is empty, so
    // hosts draw IconPixmap.
    if (p == "IconName") return g_variant_new_string(self->iconArgb.empty() ? "input-keyboard" : "");
    if (p == "IconPixmap") return self->Pixmaps();
    if (p == "ToolTip") return self->ToolTip();
    if (p == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    if (p == "Menu") return g_variant_new_object_path(kMenuPath);
    return nullptr;
  }

  static void CallItem(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                       GVariant* params, GDBusMethodInvocation* inv, gpointer user) {
    auto* self = static_cast<Impl*>(user);
    const std::string m = method;
    // Both kinds of click run the same activate callback; their x and y are not read.
    if (m == "Activate" || m == "SecondaryActivate") {
      if (self->callbacks.activate) self->callbacks.activate();
    } else if (m == "ContextMenu") {
      gint32 x = 0, y = 0;
      g_variant_get(params, "(ii)", &x, &y);
      if (self->callbacks.menu) self->callbacks.menu(x, y);
    }
    // Every item method, Scroll included, gets an empty reply once its callback returns, so a
    // callback that blocks holds up the host's call.
    g_dbus_method_invocation_return_value(inv, nullptr);
  }

  static GVariant* GetMenuProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                   GError**, gpointer) {
    const std::string p = name;
    // Fixed answers: dbusmenu version 3, left-to-right, normal status, no extra icon theme paths.
    if (p == "Version") return g_variant_new_uint32(3);
    if (p == "TextDirection") return g_variant_new_string("ltr");
    if (p == "Status") return g_variant_new_string("normal");
    if (p == "IconThemePath") return g_variant_new_strv(nullptr, 0);
    return nullptr;
  }

  static void CallMenu(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                       GVariant* params, GDBusMethodInvocation* inv, gpointer user) {
    auto* self = static_cast<Impl*>(user);
    const std::string m = method;
    if (m == "GetLayout") {
      g_dbus_method_invocation_return_value(inv, self->Layout());
    } else if (m == "GetGroupProperties") {
      GVariantIter* ids = nullptr;
      // Only the id list is read; the nullptr skips the requested property names, and each found
      // item gets all three properties.
      g_variant_get(params, "(aias)", &ids, nullptr);
      GVariantBuilder out;
      g_variant_builder_init(&out, G_VARIANT_TYPE("a(ia{sv})"));
      gint32 id;
      {
        std::lock_guard lock(self->mu);
        // Ids with no item are left out, and an id asked twice is answered twice. The lock keeps
        // SetMenuLabels from swapping the vector during the scan.
        while (ids && g_variant_iter_loop(ids, "i", &id))
          for (const TrayMenuItem& item : self->menu)
            if (item.id == id) g_variant_builder_add(&out, "(i@a{sv})", id, self->MenuItemProps(item));
      }
      if (ids) g_variant_iter_free(ids);
      g_dbus_method_invocation_return_value(inv, g_variant_new("(@a(ia{sv}))", g_variant_builder_end(&out)));
    } else if (m == "GetProperty") {
      // Any single property read gets an empty string, whatever id and name were asked.
      g_dbus_method_invocation_return_value(inv, g_variant_new("(v)", g_variant_new_string("")));
    } else if (m == "Event") {
      gint32 id = 0;
      const gchar* event = nullptr;
      // The "&s" borrows the event name from params for this call; the data variant and timestamp
      // are skipped.
      g_variant_get(params, "(i&svu)", &id, &event, nullptr, nullptr);
      // Only "clicked" reaches command, with the item id the host sent; any other event name is
      // acknowledged and dropped.
      if (event && std::string(event) == "clicked" && self->callbacks.command) self->callbacks.command(id);
      g_dbus_method_invocation_return_value(inv, nullptr);
    } else if (m == "EventGroup") {
      // Returns an empty idErrors list without running any command for the grouped events.
      g_dbus_method_invocation_return_value(inv, g_variant_new("(@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
    } else if (m == "AboutToShow") {
      // The layout never changes on opening, so no update is requested; the group form below
      // returns two empty lists.
      g_dbus_method_invocation_return_value(inv, g_variant_new("(b)", FALSE));
    } else if (m == "AboutToShowGroup") {
      GVariant* none = g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0);
      GVariant* none2 = g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0);
      g_dbus_method_invocation_return_value(inv, g_variant_new("(@ai@ai)", none, none2));
    } else {
      // Methods outside the interface get the standard UnknownMethod error naming the method.
      g_dbus_method_invocation_return_dbus_error(inv, "org.freedesktop.DBus.Error.UnknownMethod", method);
    }
  }
};

void TrayIcon::Impl::LoadIcon(const std::string& file) {
  GError* err = nullptr;
  // Loads the file scaled into a 32x32 box, keeping the aspect ratio, so a 64x48 image comes out
  // 32x24. On failure the fields are left as they were.
  GdkPixbuf* pix = gdk_pixbuf_new_from_file_at_size(file.c_str(), 32, 32, &err);
  if (!pix) {
    g_clear_error(&err);
    return;
  }
  // Guarantees four channels, so each source pixel is 4 bytes at x * 4. The extra reference on a
  // pixbuf that already has alpha lets both unrefs below run in either case.
  GdkPixbuf* rgba = gdk_pixbuf_get_has_alpha(pix) ? g_object_ref(pix) : gdk_pixbuf_add_alpha(pix, FALSE, 0, 0, 0);
  iconW = gdk_pixbuf_get_width(rgba);
  iconH = gdk_pixbuf_get_height(rgba);
  const int stride = gdk_pixbuf_get_rowstride(rgba);
  const guchar* px = gdk_pixbuf_read_pixels(rgba);
  iconArgb.resize(static_cast<size_t>(iconW) * iconH * 4);
  for (int y = 0; y < iconH; ++y)
    for (int x = 0; x < iconW; ++x) {
      // Source rows start at the pixbuf's rowstride, which may exceed width * 4; the destination
      // is packed. RGBA (10, 20, 30, 255) becomes the bytes 255, 10, 20, 30.
      const guchar* s = px + y * stride + x * 4;
      uint8_t* d = &iconArgb[(static_cast<size_t>(y) * iconW + x) * 4];
      d[0] = s[3];
      d[1] = s[0];
      d[2] = s[1];
      d[3] = s[2];
    }
  g_object_unref(rgba);
  g_object_unref(pix);
}

bool TrayIcon::Impl::Setup() {
  conn = OpenBusConnection(SessionBusAddress());
  if (!conn) return false;
  itemInfo = g_dbus_node_info_new_for_xml(kItemXml, nullptr);
  menuInfo = g_dbus_node_info_new_for_xml(kMenuXml, nullptr);
  static const GDBusInterfaceVTable itemVt = {&Impl::CallItem, &Impl::GetItemProperty, nullptr, {}};
  static const GDBusInterfaceVTable menuVt = {&Impl::CallMenu, &Impl::GetMenuProperty, nullptr, {}};
  // Objects are registered before the name is requested and the watcher told, so the host's first
  // property reads and GetLayout find them; each handler gets this Impl as user data.
  itemReg = g_dbus_connection_register_object(conn, kItemPath, itemInfo->interfaces[0], &itemVt, this, nullptr, nullptr);
  menuReg = g_dbus_connection_register_object(conn, kMenuPath, menuInfo->interfaces[0], &menuVt, this, nullptr, nullptr);
  if (!itemReg || !menuReg) return false;
  // One name per process: pid 4242 gives "org.kde.StatusNotifierItem-4242-1".
  busName = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
  GError* err = nullptr;
  GVariant* owned = g_dbus_connection_call_sync(conn, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "RequestName",
                                                g_variant_new("(su)", busName.c_str(), 4u), G_VARIANT_TYPE("(u)"),
                                                G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &err);
  if (!owned) {
    g_clear_error(&err);
    return false;
  }
  guint32 reply = 0;
  g_variant_get(owned, "(u)", &reply);
  g_variant_unref(owned);
  // Setup fails on any RequestName reply but 1, and also on a call error or a 2 s timeout.
  if (reply != 1) return false;
  // Without a watcher on the bus this call errors and Add reports failure. No reply type is given,
  // since nothing is read from the reply.
  GVariant* r = g_dbus_connection_call_sync(conn, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                                            "org.kde.StatusNotifierWatcher", "RegisterStatusNotifierItem",
                                            g_variant_new("(s)", busName.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE,
                                            2000, nullptr, &err);
  if (!r) {
    g_clear_error(&err);
    return false;
  }
  g_variant_unref(r);
  return true;
}

void TrayIcon::Impl::Teardown() {
  if (conn) {
    // Objects come off the bus before the connection closes; each handle is checked because Setup
    // can stop after any step.
    if (itemReg) g_dbus_connection_unregister_object(conn, itemReg);
    if (menuReg) g_dbus_connection_unregister_object(conn, menuReg);
  }
  CloseBusConnection(conn);
  conn = nullptr;
  itemReg = menuReg = 0;
  if (itemInfo) g_dbus_node_info_unref(itemInfo);
  if (menuInfo) g_dbus_node_info_unref(menuInfo);
  itemInfo = menuInfo = nullptr;
}

TrayIcon::TrayIcon() : impl_(std::make_unique<Impl>()) {}

TrayIcon::~TrayIcon() { Remove(); }

bool TrayIcon::Add(const std::wstring& id, const std::wstring& tip, const std::string& iconFile,
                   std::vector<TrayMenuItem> menu, TrayCallbacks callbacks) {
  Remove();
  Impl& d = *impl_;
  // Id, tip, callbacks and icon are written before the thread starts and only read by it, so they
  // need no lock. The menu is stored here too, before any GetLayout can run.
  d.id = WideToUtf8(id);
  d.tip = WideToUtf8(tip);
  d.callbacks = std::move(callbacks);
  d.menu = std::move(menu);
  d.LoadIcon(iconFile);
  // Setup's result decides added; on failure Remove stops whatever the thread left.
  d.added = d.thread.Start([&d] { return d.Setup(); }, [&d] { d.Teardown(); });
  if (!d.added) Remove();
  return d.added;
}

void TrayIcon::Remove() {
  Impl& d = *impl_;
  d.thread.Stop();
  d.added = false;
  d.busName.clear();
}

bool TrayIcon::Added() const { return impl_->added; }

std::string TrayIcon::BusName() const { return impl_->added ? impl_->busName : std::string(); }

void TrayIcon::SetMenuLabels(std::vector<TrayMenuItem> menu) {
  Impl& d = *impl_;
  unsigned revision;
  {
    // The revision is taken under the lock that Layout uses, so a host answering the signal
    // receives this menu or a later one.
    std::lock_guard lock(d.mu);
    d.menu = std::move(menu);
    revision = ++d.revision;
  }
  // Emitted from the caller's thread with parent 0, the root that Layout returns, so hosts
  // re-fetch the whole tree. With no item published, only the stored menu changes.
  if (d.added && d.conn)
    g_dbus_connection_emit_signal(d.conn, nullptr, kMenuPath, "com.canonical.dbusmenu", "LayoutUpdated",
                                  g_variant_new("(ui)", revision, 0), nullptr);
}

}  // namespace brumkey

// Tells Brumkey which window has the focus: under Wayland only the shell
// knows. The running program takes it on the session bus; when it is not
// running the call fails quietly (and never starts it).
const { Gio, GLib } = imports.gi;

let focusHandler = 0;
let titleHandler = 0;
let watched = null;
let lastTold = '';

function tell() {
  const win = global.display.focus_window;
  if (!win)
    return;
  // A Wayland window's app_id, or an X11 window's class: what the
  // program's window rules match as the class.
  const appId = win.get_wm_class() || win.get_gtk_application_id() || '';
  if (!appId)
    return;
  const title = win.get_title() || '';
  const told = appId + '\n' + title;
  if (told === lastTold)
    return;
  lastTold = told;
  Gio.DBus.session.call('org.brumkey.Brumkey', '/org/brumkey/Brumkey', 'org.brumkey.Brumkey', 'WindowFocused',
    new GLib.Variant('(ss)', [appId, title]), null, Gio.DBusCallFlags.NO_AUTO_START, 1000, null, null);
}

function unwatch() {
  if (watched && titleHandler) {
    try {
      watched.disconnect(titleHandler);
    } catch (e) {
      // The window is already gone.
    }
  }
  watched = null;
  titleHandler = 0;
}

function follow() {
  unwatch();
  watched = global.display.focus_window;
  if (watched)
    titleHandler = watched.connect('notify::title', tell);
  tell();
}

function init() {
}

function enable() {
  focusHandler = global.display.connect('notify::focus-window', follow);
  follow();
}

function disable() {
  if (focusHandler)
    global.display.disconnect(focusHandler);
  focusHandler = 0;
  unwatch();
  lastTold = '';
}

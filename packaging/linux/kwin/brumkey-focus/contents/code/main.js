// Tells Brumkey which window has the focus: under Wayland only KWin knows,
// and a KWin script can only call D-Bus, where the running program takes it.
var current = null;

function tell(win) {
  if (!win)
    return;
  // A Wayland window's app_id, or an X11 window's class.
  var appId = String(win.resourceClass || win.desktopFileName || "");
  if (!appId)
    return;
  callDBus("org.brumkey.Brumkey", "/org/brumkey/Brumkey", "org.brumkey.Brumkey", "WindowFocused",
           appId, String(win.caption || ""));
}

function onCaption() {
  tell(current);
}

function follow(win) {
  if (current)
    current.captionChanged.disconnect(onCaption);
  current = win;
  if (current)
    current.captionChanged.connect(onCaption);
  tell(current);
}

// Plasma 6 names them windows, Plasma 5 clients.
if (workspace.windowActivated)
  workspace.windowActivated.connect(follow);
else
  workspace.clientActivated.connect(follow);
follow(workspace.activeWindow || workspace.activeClient);

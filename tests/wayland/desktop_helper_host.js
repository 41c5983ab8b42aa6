// Runs the GNOME Shell extension or the KWin script as its shell would,
// for the desktop helpers' test: the shell's objects are stand-ins, the
// D-Bus calls they make are real (gdbus, on the session bus of the test).
// Reads commands from stdin, one a line: "focus APP_ID TITLE" makes a
// window of that class and title the focused one, "title TITLE" retitles
// the focused window; prints "ok" after each.
// Usage: node desktop_helper_host.js gnome|kwin FILE
"use strict";
const fs = require("fs");
const vm = require("vm");
const { execFileSync } = require("child_process");
const readline = require("readline");

const [kind, file] = process.argv.slice(2);
function call(appId, title) {
  execFileSync("gdbus", ["call", "--session", "--dest", "org.brumkey.Brumkey", "--object-path", "/org/brumkey/Brumkey",
                         "--method", "org.brumkey.Brumkey.WindowFocused", appId, title], { stdio: "ignore" });
}
function signal() {
  const handlers = new Map();
  let next = 1;
  return {
    connect(f) { handlers.set(next, f); return next++; },
    disconnect(id) { handlers.delete(typeof id === "function" ? [...handlers].find(([, f]) => f === id)?.[0] : id); },
    emit(...args) { for (const f of [...handlers.values()]) f(...args); },
  };
}

let setFocus, setTitle;
const sandbox = { console, String };
if (kind === "gnome") {
  const focusChanged = signal();
  const display = {
    focus_window: null,
    connect(name, f) { return name === "notify::focus-window" ? focusChanged.connect(f) : 0; },
    disconnect(id) { focusChanged.disconnect(id); },
  };
  function gnomeWindow(appId, title) {
    const titleChanged = signal();
    return {
      appId, title,
      get_wm_class() { return this.appId; },
      get_gtk_application_id() { return null; },
      get_title() { return this.title; },
      connect(name, f) { return name === "notify::title" ? titleChanged.connect(f) : 0; },
      disconnect(id) { titleChanged.disconnect(id); },
      titleChanged,
    };
  }
  sandbox.global = { display };
  sandbox.imports = { gi: {
    GLib: { Variant: function (type, values) { this.values = values; } },
    Gio: { DBusCallFlags: { NO_AUTO_START: 1 }, DBus: { session: {
      call(name, path, iface, method, params) {
        if (name === "org.brumkey.Brumkey" && path === "/org/brumkey/Brumkey" && iface === "org.brumkey.Brumkey")
          if (method === "WindowFocused") call(...params.values);
      } } } },
  } };
  setFocus = (appId, title) => { display.focus_window = gnomeWindow(appId, title); focusChanged.emit(); };
  setTitle = (title) => { display.focus_window.title = title; display.focus_window.titleChanged.emit(); };
  vm.createContext(sandbox);
  vm.runInContext(fs.readFileSync(file, "utf8") + "\ninit(); enable();", sandbox);
} else {
  const activated = signal();
  function kwinWindow(resourceClass, caption) {
    return { resourceClass, caption, captionChanged: signal() };
  }
  const workspace = { activeWindow: null, windowActivated: activated };
  sandbox.workspace = workspace;
  sandbox.callDBus = (name, path, iface, method, ...args) => {
    if (name === "org.brumkey.Brumkey" && path === "/org/brumkey/Brumkey" && iface === "org.brumkey.Brumkey" &&
        method === "WindowFocused")
      call(...args);
  };
  setFocus = (appId, title) => { workspace.activeWindow = kwinWindow(appId, title); activated.emit(workspace.activeWindow); };
  setTitle = (title) => { workspace.activeWindow.caption = title; workspace.activeWindow.captionChanged.emit(); };
  vm.createContext(sandbox);
  vm.runInContext(fs.readFileSync(file, "utf8"), sandbox);
}

const rl = readline.createInterface({ input: process.stdin });
rl.on("line", (line) => {
  const [cmd, a, ...rest] = line.split(" ");
  if (cmd === "focus") setFocus(a, rest.join(" "));
  else if (cmd === "title") setTitle([a, ...rest].join(" "));
  console.log("ok");
});

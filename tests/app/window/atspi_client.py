#!/usr/bin/python3
"""A screen reader's view of the window program, through AT-SPI.

Listens for events before the program starts, starts it on the simulated
keyboards with an SDK port this script holds, then finds the application and
each page's controls by role and name, presses buttons and check boxes and
moves a slider through the action and value interfaces, and checks the
events a screen reader hears: focus, state and value changes, list children
and the failure banner as an alert.

Usage: atspi_client.py BIN_DIR LANGUAGE_FILE
"""
import os
import socket
import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402
import pyatspi  # noqa: E402

BIN, LANGUAGE = sys.argv[1], sys.argv[2]
CTX = GLib.MainContext.default()
EVENTS = []


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def strings(path):
    out = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            number, sep, text = line.rstrip("\n").partition("=")
            if sep and number.isdigit():
                out[int(number)] = text
    return out


S = strings(LANGUAGE)


def pump(seconds):
    end = time.time() + seconds
    while time.time() < end:
        if not CTX.iteration(False):
            time.sleep(0.01)


def wait_for(what, predicate, timeout=10):
    end = time.time() + timeout
    while time.time() < end:
        found = predicate()
        if found:
            return found
        pump(0.05)
    fail("timed out waiting for " + what)


def on_event(event):
    try:
        source = event.source
        child = event.any_data if isinstance(event.any_data, Atspi.Accessible) else None
        EVENTS.append(
            {
                "type": event.type,
                "role": source.getRole() if source else None,
                "name": source.name if source else None,
                "detail1": event.detail1,
                "child_role": child.getRole() if child else None,
                "child_name": child.name if child else None,
            }
        )
    except Exception as e:  # an object gone before its event was read
        EVENTS.append({"type": event.type, "error": str(e)})


def heard(what, predicate, since=0, timeout=10):
    """The first event from EVENTS[since] on that predicate accepts."""
    return wait_for(what, lambda: next((e for e in EVENTS[since:] if predicate(e)), None), timeout)


def walk(acc):
    yield acc
    for i in range(acc.childCount):
        child = acc.getChildAtIndex(i)
        if child is not None:
            yield from walk(child)


def find(root, role, name=None):
    for acc in walk(root):
        if acc.getRole() == role and (name is None or acc.name == name):
            return acc
    return None


def states(acc):
    return set(acc.getState().getStates())


def show_page(app, title):
    tab = wait_for("the page tab " + title, lambda: find(app, pyatspi.ROLE_PAGE_TAB, title))
    action = tab.queryAction()
    if action.getName(0) != "click":
        fail("a page tab's action is " + action.getName(0))
    already = pyatspi.STATE_SELECTED in states(tab)
    since = len(EVENTS)
    action.doAction(0)
    wait_for(title + " selected", lambda: pyatspi.STATE_SELECTED in states(tab))
    if not already:
        heard(title + " selected event", lambda e: e["type"] == "object:state-changed:selected"
              and e["name"] == title and e["detail1"] == 1, since)


def main():
    held = socket.socket()
    held.bind(("127.0.0.1", 0))
    held.listen(1)
    port = held.getsockname()[1]

    for kind in ("object:state-changed", "object:children-changed", "object:property-change:accessible-value",
                 "object:value-changed", "window:create"):
        pyatspi.Registry.registerEventListener(on_event, kind)

    env = dict(os.environ)
    env.pop("NO_AT_BRIDGE", None)
    program = subprocess.Popen([BIN + "/Brumkey", "--simulate", "--sdk-server=127.0.0.1:%d" % port], env=env)
    try:
        run(program, port)
    finally:
        if program.poll() is None:
            program.kill()


def run(program, port):
    def application():
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.name == "Brumkey":
                return app
        return None

    app = wait_for("the application on the bus", application, timeout=30)
    app.set_cache_mask(Atspi.Cache.NONE)
    frame = wait_for("the window", lambda: find(app, pyatspi.ROLE_FRAME, "Brumkey"))
    tabs = wait_for("the page tabs", lambda: find(frame, pyatspi.ROLE_PAGE_TAB_LIST))
    names = [tabs.getChildAtIndex(i).name for i in range(tabs.childCount)]
    if names != [S[50], S[51], S[52], S[53], S[56]]:
        fail("page tabs: %r" % names)
    if tabs.name != S[1281]:
        fail("the page tab list is named %r" % tabs.name)

    # The keys page: the keyboard as a table of keys, the profile list.
    show_page(app, S[51])
    table = wait_for("the key table", lambda: find(frame, pyatspi.ROLE_TABLE))
    if table.name != S[1280]:
        fail("the key table is named %r" % table.name)
    cells = table.queryTable()
    if cells.nRows < 5 or cells.nColumns < 10:
        fail("key table of %d rows, %d columns" % (cells.nRows, cells.nColumns))
    if cells.getAccessibleAt(0, 0).name != "Esc" or cells.getAccessibleAt(0, 0).getRole() != pyatspi.ROLE_TABLE_CELL:
        fail("the first key is %r" % cells.getAccessibleAt(0, 0).name)
    x, y, w, h = cells.getAccessibleAt(0, 0).queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    fx, fy, fw, fh = frame.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    if not (w > 0 and h > 0 and fx <= x and x + w <= fx + fw and fy <= y and y + h <= fy + fh):
        fail("Esc lies at %r, outside the window at %r" % ((x, y, w, h), (fx, fy, fw, fh)))
    profiles = wait_for("the profile list", lambda: next(
        (a for a in walk(frame) if a.getRole() == pyatspi.ROLE_LIST and a.name == S[1282] and a.childCount), None))
    before = profiles.childCount
    new = find(frame, pyatspi.ROLE_PUSH_BUTTON, S[26])
    if new is None:
        fail("no push button named " + S[26])
    since = len(EVENTS)
    new.queryAction().doAction(0)
    heard("a profile added to the list",
          lambda e: e["type"] == "object:children-changed:add" and e["role"] == pyatspi.ROLE_LIST
          and e["child_role"] == pyatspi.ROLE_LIST_ITEM, since)
    wait_for("the list grown", lambda: profiles.childCount == before + 1)
    heard("the focus on the pressed button", lambda e: e["type"] == "object:state-changed:focused"
          and e["name"] == S[26] and e["detail1"] == 1, since)

    # A message box is an alert window of its own, named by its caption, and
    # its buttons are pressed as any other.
    delete = find(frame, pyatspi.ROLE_PUSH_BUTTON, S[27])
    since = len(EVENTS)
    delete.queryAction().doAction(0)
    box = wait_for("the delete question", lambda: find(app, pyatspi.ROLE_ALERT, S[291]))
    if box.parent != app:
        fail("the question is no window of its own")
    heard("the question's window", lambda e: e["type"] == "window:create" and e["role"] == pyatspi.ROLE_ALERT, since)
    find(box, pyatspi.ROLE_PUSH_BUTTON, S[25]).queryAction().doAction(0)
    wait_for("the question gone", lambda: find(app, pyatspi.ROLE_ALERT, S[291]) is None)
    if profiles.childCount != before + 1:
        fail("a cancelled delete took a profile away")

    # The lighting page: a slider's range and a value set through AT-SPI.
    show_page(app, S[53])
    slider = wait_for("the brightness slider", lambda: next(
        (a for a in walk(frame) if a.getRole() == pyatspi.ROLE_SLIDER and a.name == S[83].strip('"')),
        None))
    value = slider.queryValue()
    if not value.minimumValue < value.maximumValue:
        fail("slider range %r..%r" % (value.minimumValue, value.maximumValue))
    target = value.minimumValue if value.currentValue != value.minimumValue else value.maximumValue
    since = len(EVENTS)
    value.currentValue = target
    wait_for("the slider at its new value", lambda: slider.queryValue().currentValue == target)
    heard("the value change", lambda e: e["type"] in ("object:property-change:accessible-value",
                                                       "object:value-changed") and e["role"] == pyatspi.ROLE_SLIDER, since)

    # The settings page: a check box checked through its action, and the SDK
    # box whose port is taken, which the window tells as an alert.
    show_page(app, S[56])
    autostart = wait_for("the log-in box", lambda: find(frame, pyatspi.ROLE_CHECK_BOX, S[151]))
    if pyatspi.STATE_CHECKED in states(autostart):
        fail("the log-in box starts checked")
    since = len(EVENTS)
    autostart.queryAction().doAction(0)
    heard("the box checked", lambda e: e["type"] == "object:state-changed:checked" and e["name"] == S[151]
          and e["detail1"] == 1, since)
    sdk = wait_for("the SDK box", lambda: find(frame, pyatspi.ROLE_CHECK_BOX, S[1182]))
    since = len(EVENTS)
    sdk.queryAction().doAction(0)
    alert = heard("the failure announced as an alert",
                  lambda e: e["type"] == "object:children-changed:add" and e["child_role"] == pyatspi.ROLE_ALERT
                  and str(port) in (e["child_name"] or ""), since)
    if pyatspi.STATE_CHECKED in states(sdk):
        fail("the SDK box is checked though its port is taken")
    print("alert: " + alert["child_name"])

    # The program quits as it would without a screen reader.
    subprocess.run([BIN + "/brumkeyctl", "window", "quit"], check=True)
    try:
        code = program.wait(timeout=15)
    except subprocess.TimeoutExpired:
        fail("the program did not quit")
    if code != 0:
        fail("the program quit with status %d" % code)
    print("PASS")


main()

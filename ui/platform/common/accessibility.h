#pragma once
// Publishing the windows to screen readers (AT-SPI, through ATK and its
// bridge). The controls stay on the window thread; a GLib thread of the
// toolkit's own answers the bus from copies of their trees that the window
// thread sends it, and hands actions back to the window thread as tasks, so
// neither thread ever waits for the other.

namespace kelvo::platform {

// On the window thread, once a top-level window exists: starts publishing
// unless NO_AT_BRIDGE=1 or KELVO_ACCESSIBILITY=0, and only on X11 with a
// session bus to find the accessibility bus through, unless
// KELVO_ACCESSIBILITY=1. Later calls do nothing while it runs.
void StartAccessibility();
// Stops and joins the GLib thread (on the thread that started it).
void StopAccessibility();
// True while the bridge is connected to the accessibility bus.
bool AccessibilityPublished();
// ATK objects of windows and controls not yet freed.
int AccessibleObjectsAlive();

}  // namespace kelvo::platform

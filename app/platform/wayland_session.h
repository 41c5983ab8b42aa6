#pragma once
// Whether this program runs in a Wayland session (its own window then goes
// through XWayland): WAYLAND_DISPLAY names a compositor.
namespace brumkey {

bool InWaylandSession();

}  // namespace brumkey

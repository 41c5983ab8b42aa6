/*
 * A set, non-empty WAYLAND_DISPLAY counts as a Wayland session.
 */
#include "app/platform/wayland_session.h"

#include <cstdlib>

namespace brumkey {

bool InWaylandSession() {
  const char* display = std::getenv("WAYLAND_DISPLAY");
  return display && *display;
}

}  // namespace brumkey

#pragma once

namespace tavo::platform {

// Whether the desktop session announces a D-Bus session bus: its address in DBUS_SESSION_BUS_ADDRESS,
// or the socket at $XDG_RUNTIME_DIR/bus. Where it is false, anything that asks GLib or libdbus for the
// session bus would have one started (autolaunch), so nothing does.
bool sessionBusAnnounced();

}  // namespace tavo::platform

#!/usr/bin/python3
# A minimal StatusNotifierWatcher for tests: takes the watcher's name on the
# session bus and prints every item that registers.
import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
IFACE = 'org.kde.StatusNotifierWatcher'


class Watcher(dbus.service.Object):
    def __init__(self):
        self.name = dbus.service.BusName(IFACE, bus, do_not_queue=True)
        super().__init__(self.name, '/StatusNotifierWatcher')

    @dbus.service.method(IFACE, in_signature='s', sender_keyword='sender')
    def RegisterStatusNotifierItem(self, service, sender=None):
        print('registered', service, sender, flush=True)

    @dbus.service.method(IFACE, in_signature='s')
    def RegisterStatusNotifierHost(self, service):
        pass


watcher = Watcher()
print('ready', flush=True)
GLib.MainLoop().run()

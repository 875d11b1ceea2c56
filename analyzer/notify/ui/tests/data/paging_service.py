#!/usr/bin/python3
"""A stand-in paging service for the paging tests, written on GLib's own D-Bus library (Gio), so
that the analyzer's client (Qt over libdbus) talks to an implementation of the protocol that
shares no code with it.

    paging_service.py <bus address> <folder> [--execute-delay MS] [--request-delay MS]
                      [--subscribers TEXT] [--groups TEXT]

Owns org.beepwire.Beepwire on the bus, serves org.beepwire.Beepwire at /org/beepwire/Beepwire:
Execute(s) takes the server's command texts and refuses anything else with a D-Bus error;
Request(s) gives the item "Result", the answer to the last command (the name lists, or "OK" for a
page). Each command taken is appended to <folder>/commands, one a line. Prints
"ready" once the name is its own; ends on SIGTERM, which takes the name away.
"""

import argparse
import os
import re
import signal
import sys

from gi.repository import Gio, GLib

NAME = "org.beepwire.Beepwire"
PATH = "/org/beepwire/Beepwire"
INTERFACE = """
<node>
  <interface name="org.beepwire.Beepwire">
    <method name="Execute"><arg name="command" type="s" direction="in"/></method>
    <method name="Request">
      <arg name="item" type="s" direction="in"/>
      <arg name="text" type="s" direction="out"/>
    </method>
  </interface>
</node>
"""

# The commands the server knows; a quoted argument holds no quote and no bracket.
ARG = r'"[^"\[\]]*"'
COMMANDS = [
    re.compile(r"^\[send page " + ARG + " to " + ARG + r" [^\[\]\"]*\]$"),
    re.compile(r"^\[page status -?\d+\]$"),
    re.compile(r"^\[queue status -?\d+\]$"),
    re.compile(r"^\[subscriber names\]$"),
    re.compile(r"^\[group names\]$"),
    re.compile(r"^\[export (services|subscribers|messages|log) " + ARG + r" \]$"),
]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("address")
    parser.add_argument("folder")
    parser.add_argument("--execute-delay", type=int, default=0)
    parser.add_argument("--request-delay", type=int, default=0)
    parser.add_argument("--subscribers", default='"Network Administrator","Night shift",Operator')
    parser.add_argument("--groups", default='"Everyone"')
    options = parser.parse_args()

    state = {"last": ""}
    log = open(os.path.join(options.folder, "commands"), "a", encoding="utf-8")

    def later(delay, reply):
        if delay <= 0:
            reply()
        else:
            GLib.timeout_add(delay, lambda: reply() and False)

    def on_call(connection, sender, path, interface, method, parameters, invocation):
        (argument,) = parameters.unpack()
        if method == "Execute":
            if not any(c.match(argument) for c in COMMANDS):
                invocation.return_dbus_error("org.beepwire.Beepwire.Error.UnknownCommand", argument)
                return
            log.write(argument + "\n")
            log.flush()
            state["last"] = argument
            later(options.execute_delay, lambda: invocation.return_value(None))
        elif method == "Request":
            if argument != "Result":
                invocation.return_dbus_error("org.beepwire.Beepwire.Error.UnknownItem", argument)
                return
            last = state["last"]
            text = (options.subscribers if last == "[subscriber names]"
                    else options.groups if last == "[group names]" else "OK")
            later(options.request_delay, lambda: invocation.return_value(GLib.Variant("(s)", (text,))))

    connection = Gio.DBusConnection.new_for_address_sync(
        options.address,
        Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
        None, None)
    info = Gio.DBusNodeInfo.new_for_xml(INTERFACE).interfaces[0]
    connection.register_object(PATH, info, on_call, None, None)

    loop = GLib.MainLoop()

    def acquired(*_):
        print("ready", flush=True)

    def lost(*_):
        print("name lost", file=sys.stderr, flush=True)
        loop.quit()

    Gio.bus_own_name_on_connection(connection, NAME, Gio.BusNameOwnerFlags.NONE, acquired, lost)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, lambda: loop.quit() or False)
    loop.run()


if __name__ == "__main__":
    main()

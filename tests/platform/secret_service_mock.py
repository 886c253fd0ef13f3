#!/usr/bin/env python3
"""A keyring of our own on a private bus for the token protection's tests: the part of the
Secret Service that libsecret's lookup and store use, with plain sessions only. Every call is
printed as one line ("Member detail"); "ready" once the name is owned.

Arguments: the bus address, then any of --item SECRET (an entry held under the name
"trellan_token_key"), --locked (that entry is locked: unlocking asks through a prompt),
--dismiss (the user dismisses that prompt)."""
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

SERVICE = "org.freedesktop.Secret.Service"
COLLECTION = "org.freedesktop.Secret.Collection"
PROMPT = "org.freedesktop.Secret.Prompt"
PROPS = "org.freedesktop.DBus.Properties"
ROOT = "/org/freedesktop/secrets"
LOGIN = ROOT + "/collection/login"


def record(line):
    print(line, flush=True)


class Item:
    def __init__(self, path, attributes, secret, locked):
        self.path, self.attributes, self.secret, self.locked = path, attributes, secret, locked


class Store:
    def __init__(self):
        self.items = []
        self.sessions = 0
        self.dismiss = False

    def add(self, attributes, secret, locked=False):
        path = "%s/%d" % (LOGIN, len(self.items) + 1)
        self.items.append(Item(path, dict(attributes), bytes(secret), locked))
        return path

    def matching(self, attributes):
        return [i for i in self.items if all(i.attributes.get(k) == v for k, v in attributes.items())]


class Prompt(dbus.service.Object):
    def __init__(self, bus, path, store, items):
        super().__init__(bus, path)
        self.store, self.items = store, items

    @dbus.service.method(PROMPT, in_signature="s")
    def Prompt(self, window_id):
        record("Prompt")
        GLib.idle_add(self.complete)

    @dbus.service.method(PROMPT)
    def Dismiss(self):
        record("Dismiss")

    def complete(self):
        unlocked = [] if self.store.dismiss else self.items
        for item in self.store.items:
            if item.path in unlocked:
                item.locked = False
        self.Completed(self.store.dismiss, dbus.Array(unlocked, signature="o", variant_level=1))
        return False

    @dbus.service.signal(PROMPT, signature="bv")
    def Completed(self, dismissed, result):
        pass


class Collection(dbus.service.Object):
    def __init__(self, bus, store, path):
        super().__init__(bus, path)
        self.store = store

    @dbus.service.method(COLLECTION, in_signature="a{sv}(oayays)b", out_signature="oo",
                         byte_arrays=True)
    def CreateItem(self, properties, secret, replace):
        attributes = dict(properties.get("org.freedesktop.Secret.Item.Attributes", {}))
        label = properties.get("org.freedesktop.Secret.Item.Label", "")
        record("CreateItem %s %s replace=%s" % (label, attributes.get("name"), bool(replace)))
        if replace:
            self.store.items = [i for i in self.store.items if i not in self.store.matching(attributes)]
        return dbus.ObjectPath(self.store.add(attributes, secret[2])), dbus.ObjectPath("/")

    @dbus.service.method(PROPS, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return {"Label": "Login", "Locked": False}


class Service(dbus.service.Object):
    def __init__(self, bus, store):
        super().__init__(bus, ROOT)
        self.bus, self.store, self.prompts = bus, store, []

    @dbus.service.method(SERVICE, in_signature="sv", out_signature="vo")
    def OpenSession(self, algorithm, argument):
        record("OpenSession " + algorithm)
        if algorithm != "plain":
            raise dbus.exceptions.DBusException("only plain", name="org.freedesktop.DBus.Error.NotSupported")
        self.store.sessions += 1
        return dbus.String("", variant_level=1), dbus.ObjectPath("%s/session/%d" % (ROOT, self.store.sessions))

    @dbus.service.method(SERVICE, in_signature="a{ss}", out_signature="aoao")
    def SearchItems(self, attributes):
        record("SearchItems " + attributes.get("name", ""))
        found = self.store.matching(attributes)
        return (dbus.Array([i.path for i in found if not i.locked], signature="o"),
                dbus.Array([i.path for i in found if i.locked], signature="o"))

    @dbus.service.method(SERVICE, in_signature="ao", out_signature="aoo")
    def Unlock(self, objects):
        record("Unlock")
        locked = [i.path for i in self.store.items if i.locked and i.path in objects]
        if not locked:
            return dbus.Array(list(objects), signature="o"), dbus.ObjectPath("/")
        path = "%s/prompt/%d" % (ROOT, len(self.prompts) + 1)
        self.prompts.append(Prompt(self.bus, path, self.store, locked))
        return dbus.Array([o for o in objects if o not in locked], signature="o"), dbus.ObjectPath(path)

    @dbus.service.method(SERVICE, in_signature="aoo", out_signature="a{o(oayays)}")
    def GetSecrets(self, items, session):
        record("GetSecrets")
        answer = {}
        for item in self.store.items:
            if item.path in items and not item.locked:
                answer[dbus.ObjectPath(item.path)] = (
                    session, dbus.ByteArray(b""), dbus.ByteArray(item.secret), "text/plain")
        return dbus.Dictionary(answer, signature="o(oayays)")

    @dbus.service.method(SERVICE, in_signature="s", out_signature="o")
    def ReadAlias(self, name):
        record("ReadAlias " + name)
        return dbus.ObjectPath(LOGIN if name == "default" else "/")

    @dbus.service.method(PROPS, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return {"Collections": dbus.Array([LOGIN], signature="o", variant_level=1)}


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.bus.BusConnection(sys.argv[1])
    store = Store()
    args = sys.argv[2:]
    store.dismiss = "--dismiss" in args
    if "--item" in args:
        secret = args[args.index("--item") + 1].encode()
        store.add({"name": "trellan_token_key", "xdg:schema": "net.mervo.Secret"}, secret,
                  locked="--locked" in args)
    service = Service(bus, store)
    # libsecret stores into the default collection by its alias path.
    collections = [Collection(bus, store, LOGIN), Collection(bus, store, ROOT + "/aliases/default")]
    bus.request_name("org.freedesktop.secrets")
    record("ready")
    loop = GLib.MainLoop()
    bus.add_signal_receiver(loop.quit, signal_name="Disconnected")
    loop.run()
    del service, collections


if __name__ == "__main__":
    main()

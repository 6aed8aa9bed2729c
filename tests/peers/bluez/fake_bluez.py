'''A fake BlueZ for tests: one adapter with wrist sensors that advertise, connect,
resolve their GATT services, answer reads and writes, notify, disconnect, fail or
never answer, as the test scripts them over the control interface.

Run as a python3-dbusmock template on a private bus:
    /usr/bin/python3 -m dbusmock --system --template fake_bluez.py
Control interface org.quillan.FakeBluez on "/":
    AddSensor(s address, s name, ay manufacturer_data, n rssi, a{sv} options)
    SetBehaviour(s address, s operation, s behaviour, i times)
        address "" scripts the adapter: StartDiscovery, StopDiscovery;
        operation: Connect, Disconnect, Resolve, or ReadValue/WriteValue/StartNotify/
        StopNotify/AcquireNotify followed by ":" and a role (motion, selection, status,
        battery);
        behaviour: "ok", "delay:<ms>", "fail:<error name>:<message>", "hang", and for
        Resolve also "never"; times: how many calls it applies to (-1: every call).
    SetValue(s address, s role, ay value)
    Notify(s address, s role, ay value) -> b   (false when nobody is notifying)
Like BlueZ, a ReadValue also updates the characteristic's Value and signals it with
PropertiesChanged; an AcquireNotify hands the caller one end of a socket pair on which
every notification then arrives as one packet (and Value is not signalled for it).
Closing that end ends the notifications; the peer logs "NotifyReleased <address> <role>".
    NotifyTimed(s address, s role, ay value)   (bytes 4 to 11, the peak and detection
        times, both become the CLOCK_MONOTONIC time in microseconds modulo 2^32)
    NotifyWallTimed(s address, s role, ay value) -> b   (as NotifyTimed, with the
        wall-clock time; false when nobody is notifying)
    DropConnection(s address)                  (the sensor goes out of reach)
    RemoveSensor(s address)
    Log() -> as ; ClearLog()
'''

import socket
import time

import dbus
import dbus.service
from gi.repository import GLib

import dbusmock
from dbusmock import mockobject

BUS_NAME = 'org.bluez'
MAIN_OBJ = '/'
SYSTEM_BUS = True
IS_OBJECT_MANAGER = True

ADAPTER_IFACE = 'org.bluez.Adapter1'
DEVICE_IFACE = 'org.bluez.Device1'
SERVICE_IFACE = 'org.bluez.GattService1'
CHAR_IFACE = 'org.bluez.GattCharacteristic1'
PROPS_IFACE = 'org.freedesktop.DBus.Properties'
OM_IFACE = 'org.freedesktop.DBus.ObjectManager'
CONTROL_IFACE = 'org.quillan.FakeBluez'
ADAPTER_PATH = '/org/bluez/hci0'

MOTION_SERVICE = '8a7e1000-86ef-4b58-8be5-1f3c6b7eaa01'
BATTERY_SERVICE = '0000180f-0000-1000-8000-00805f9b34fb'
ROLES = {
    'motion': ('8a7e1001-86ef-4b58-8be5-1f3c6b7eaa01', 'service0010', 'char0011'),
    'selection': ('8a7e1002-86ef-4b58-8be5-1f3c6b7eaa01', 'service0010', 'char0013'),
    'status': ('8a7e1003-86ef-4b58-8be5-1f3c6b7eaa01', 'service0010', 'char0015'),
    'battery': ('00002a19-0000-1000-8000-00805f9b34fb', 'service0020', 'char0021'),
}
DEFAULT_FLAGS = {
    'motion': ['notify'],
    'selection': ['write'],
    'status': ['read', 'notify'],
    'battery': ['read', 'notify'],
}

SENSORS = {}      # address -> Sensor
LOG = []          # one line per call
DISCOVERING = set()  # senders with a discovery session
PENDING = []      # replies that are never sent
ADAPTER_BEHAVIOURS = {}  # operation -> [behaviour, times]
NOTIFY_MTU = 247


class Sensor:
    def __init__(self, address, name, manufacturer, rssi, options):
        self.address = address
        self.path = ADAPTER_PATH + '/dev_' + address.replace(':', '_')
        self.name = name
        self.manufacturer = bytes(manufacturer)
        self.rssi = int(rssi)
        self.advertise_service = bool(options.get('advertiseService', True))
        self.roles = [str(r) for r in options.get('roles', ['motion', 'selection', 'status', 'battery'])]
        self.flags = dict(DEFAULT_FLAGS)
        for role in ROLES:
            key = role + 'Flags'
            if key in options:
                self.flags[role] = [str(f) for f in options[key]]
        self.values = {
            'status': bytes(options.get('status', b'\x01\x50\x3c\x0f\x04')),
            'battery': bytes(options.get('battery', b'\x50')),
            'motion': b'',
            'selection': b'\x00',
        }
        self.resolve_delay_ms = int(options.get('resolveDelayMs', 20))
        self.connected = False
        self.notifying = {}   # role -> set of senders
        self.acquired = {}    # role -> (our end of the notify socket pair, its watch id)
        self.busy = set()     # roles with an operation in progress
        self.behaviours = {}  # operation -> [behaviour, times]

    def char_path(self, role):
        _, service, char = ROLES[role]
        return f'{self.path}/{service}/{char}'

    def service_path(self, service):
        return f'{self.path}/{service}'


def log(line):
    LOG.append(line)


def take_behaviour(behaviours, operation):
    entry = behaviours.get(operation)
    if not entry:
        return 'ok'
    behaviour, times = entry
    if times > 0:
        entry[1] = times - 1
        if entry[1] == 0:
            del behaviours[operation]
    return behaviour


def next_behaviour(sensor, operation):
    return take_behaviour(sensor.behaviours, operation)


def answer(behaviour, reply, error, value=None, before_reply=None):
    '''Answers one call as its behaviour says.'''
    def send():
        if before_reply:
            before_reply()
        if value is None:
            reply()
        elif callable(value):
            reply(*value())
        else:
            reply(value)
        return False

    if behaviour == 'ok':
        send()
    elif behaviour == 'hang':
        PENDING.append((reply, error))
    elif behaviour.startswith('delay:'):
        GLib.timeout_add(int(behaviour.split(':', 1)[1]), send)
    elif behaviour.startswith('fail:'):
        _, name, message = behaviour.split(':', 2)
        error(dbus.exceptions.DBusException(message, name=name))
    else:
        error(dbus.exceptions.DBusException('bad behaviour ' + behaviour, name='org.bluez.Error.Failed'))


def add_method(obj, iface, name, in_sig, out_sig, fn):
    method = dbus.service.method(iface, in_signature=in_sig, out_signature=out_sig,
                                 sender_keyword='sender',
                                 async_callbacks=('reply', 'error'))(fn)
    obj.methods.setdefault(iface, {})[name] = (in_sig, out_sig, '', method)


def add_object(path, iface, props):
    root = dbusmock.get_object('/')
    root.AddObject(path, iface, props, [])
    root.EmitSignal(OM_IFACE, 'InterfacesAdded', 'oa{sa{sv}}',
                    [dbus.ObjectPath(path), mockobject.objects[path].props])
    return mockobject.objects[path]


def remove_object(path):
    root = dbusmock.get_object('/')
    interfaces = list(mockobject.objects[path].props.keys())
    root.RemoveObject(path)
    root.EmitSignal(OM_IFACE, 'InterfacesRemoved', 'oas',
                    [dbus.ObjectPath(path), dbus.Array(interfaces, signature='s')])


def emit_changed(path, iface, changed, invalidated=()):
    obj = mockobject.objects[path]
    for key, value in changed.items():
        obj.props.setdefault(iface, {})[key] = value
    for key in invalidated:
        obj.props.get(iface, {}).pop(key, None)
    obj.EmitSignal(PROPS_IFACE, 'PropertiesChanged', 'sa{sv}as',
                   [iface, dbus.Dictionary(changed, signature='sv'),
                    dbus.Array(list(invalidated), signature='s')])


def sensor_at(path):
    for s in SENSORS.values():
        if path == s.path or path.startswith(s.path + '/'):
            return s
    raise dbus.exceptions.DBusException('Does Not Exist', name='org.bluez.Error.DoesNotExist')


def role_at(sensor, path):
    for role in ROLES:
        if path == sensor.char_path(role):
            return role
    raise dbus.exceptions.DBusException('Does Not Exist', name='org.bluez.Error.DoesNotExist')


# ---- adapter

def adapter_start_discovery(self, sender, reply, error):
    log('StartDiscovery')
    if sender in DISCOVERING:
        error(dbus.exceptions.DBusException('Operation already in progress',
                                            name='org.bluez.Error.InProgress'))
        return

    def start():
        DISCOVERING.add(sender)
        emit_changed(ADAPTER_PATH, ADAPTER_IFACE, {'Discovering': dbus.Boolean(True)})
        for s in SENSORS.values():
            if s.path in mockobject.objects:
                emit_changed(s.path, DEVICE_IFACE, {'RSSI': dbus.Int16(s.rssi)})
    answer(take_behaviour(ADAPTER_BEHAVIOURS, 'StartDiscovery'), reply, error, before_reply=start)


def adapter_stop_discovery(self, sender, reply, error):
    log('StopDiscovery')
    if sender not in DISCOVERING:
        error(dbus.exceptions.DBusException('No discovery started', name='org.bluez.Error.Failed'))
        return

    def stop():
        DISCOVERING.discard(sender)
        if not DISCOVERING:
            emit_changed(ADAPTER_PATH, ADAPTER_IFACE, {'Discovering': dbus.Boolean(False)})
            # BlueZ forgets the signal strength once nobody discovers.
            for s in SENSORS.values():
                if s.path in mockobject.objects:
                    emit_changed(s.path, DEVICE_IFACE, {}, ['RSSI'])
    answer(take_behaviour(ADAPTER_BEHAVIOURS, 'StopDiscovery'), reply, error, before_reply=stop)


def adapter_set_discovery_filter(self, properties, sender, reply, error):
    log('SetDiscoveryFilter')
    reply()


# ---- device

def export_gatt(sensor):
    services = {ROLES[r][1] for r in sensor.roles}
    for service in sorted(services):
        path = sensor.service_path(service)
        if path in mockobject.objects:
            continue
        uuid = MOTION_SERVICE if service == 'service0010' else BATTERY_SERVICE
        add_object(path, SERVICE_IFACE, {
            'UUID': uuid, 'Device': dbus.ObjectPath(sensor.path), 'Primary': dbus.Boolean(True),
        })
    for role in sensor.roles:
        path = sensor.char_path(role)
        if path in mockobject.objects:
            continue
        uuid, service, _ = ROLES[role]
        props = {
            'UUID': uuid,
            'Service': dbus.ObjectPath(sensor.service_path(service)),
            'Flags': dbus.Array(sensor.flags[role], signature='s'),
            'Notifying': dbus.Boolean(False),
            'Value': dbus.Array(sensor.values[role], signature='y'),
        }
        if 'notify' in sensor.flags[role]:
            props['NotifyAcquired'] = dbus.Boolean(False)
        obj = add_object(path, CHAR_IFACE, props)
        add_method(obj, CHAR_IFACE, 'ReadValue', 'a{sv}', 'ay', char_read_value)
        add_method(obj, CHAR_IFACE, 'WriteValue', 'aya{sv}', '', char_write_value)
        add_method(obj, CHAR_IFACE, 'StartNotify', '', '', char_start_notify)
        add_method(obj, CHAR_IFACE, 'StopNotify', '', '', char_stop_notify)
        add_method(obj, CHAR_IFACE, 'AcquireNotify', 'a{sv}', 'hq', char_acquire_notify)


def unexport_gatt(sensor):
    for role in list(sensor.acquired):
        release_acquired(sensor, role, signal=False)
    for role in ROLES:
        path = sensor.char_path(role)
        if path in mockobject.objects:
            remove_object(path)
    for service in ('service0010', 'service0020'):
        path = sensor.service_path(service)
        if path in mockobject.objects:
            remove_object(path)
    sensor.notifying = {}


def set_disconnected(sensor):
    if sensor.path not in mockobject.objects:
        return
    sensor.connected = False
    emit_changed(sensor.path, DEVICE_IFACE, {'Connected': dbus.Boolean(False),
                                             'ServicesResolved': dbus.Boolean(False)})
    unexport_gatt(sensor)


def resolve_services(sensor):
    behaviour = next_behaviour(sensor, 'Resolve')
    if behaviour == 'never':
        return

    def resolve():
        if sensor.connected and sensor.path in mockobject.objects:
            export_gatt(sensor)
            emit_changed(sensor.path, DEVICE_IFACE, {'ServicesResolved': dbus.Boolean(True)})
        return False

    delay = sensor.resolve_delay_ms
    if behaviour.startswith('delay:'):
        delay = int(behaviour.split(':', 1)[1])
    GLib.timeout_add(delay, resolve)


def device_connect(self, sender, reply, error):
    sensor = sensor_at(self.path)
    log('Connect ' + sensor.address)

    def connected():
        already = sensor.connected
        sensor.connected = True
        if not already:
            emit_changed(sensor.path, DEVICE_IFACE, {'Connected': dbus.Boolean(True)})
            resolve_services(sensor)

    answer(next_behaviour(sensor, 'Connect'), reply, error, before_reply=connected)


def device_disconnect(self, sender, reply, error):
    sensor = sensor_at(self.path)
    log('Disconnect ' + sensor.address)
    answer(next_behaviour(sensor, 'Disconnect'), reply, error,
           before_reply=lambda: set_disconnected(sensor))


# ---- characteristics

def busy_guard(sensor, role, reply, error):
    '''BlueZ refuses a second operation on a characteristic while one is pending.'''
    if role in sensor.busy:
        error(dbus.exceptions.DBusException('In Progress', name='org.bluez.Error.InProgress'))
        return None

    sensor.busy.add(role)

    def done_reply(*args):
        sensor.busy.discard(role)
        reply(*args)

    def done_error(e):
        sensor.busy.discard(role)
        error(e)
    return done_reply, done_error


def char_read_value(self, options, sender, reply, error):
    sensor = sensor_at(self.path)
    role = role_at(sensor, self.path)
    log(f'ReadValue {sensor.address} {role}')
    guarded = busy_guard(sensor, role, reply, error)
    if guarded:
        path = self.path

        def signal_value():
            # BlueZ stores what it read as the Value and signals the change to every client.
            if path in mockobject.objects:
                emit_changed(path, CHAR_IFACE,
                             {'Value': dbus.Array(sensor.values[role], signature='y')})
        answer(next_behaviour(sensor, 'ReadValue:' + role), guarded[0], guarded[1],
               value=lambda: (dbus.Array(sensor.values[role], signature='y'),),
               before_reply=signal_value)


def char_write_value(self, value, options, sender, reply, error):
    sensor = sensor_at(self.path)
    role = role_at(sensor, self.path)
    kind = str(options.get('type', 'request'))
    log(f'WriteValue {sensor.address} {role} {bytes(value).hex()} {kind}')
    guarded = busy_guard(sensor, role, reply, error)
    if guarded:
        def store():
            sensor.values[role] = bytes(value)
        answer(next_behaviour(sensor, 'WriteValue:' + role), guarded[0], guarded[1],
               before_reply=store)


def char_start_notify(self, sender, reply, error):
    sensor = sensor_at(self.path)
    role = role_at(sensor, self.path)
    log(f'StartNotify {sensor.address} {role}')
    if role in sensor.acquired:
        error(dbus.exceptions.DBusException('Notify acquired', name='org.bluez.Error.NotPermitted'))
        return
    sessions = sensor.notifying.setdefault(role, set())
    if sender in sessions:
        error(dbus.exceptions.DBusException('Already notifying', name='org.bluez.Error.InProgress'))
        return

    def start():
        sessions.add(sender)
        emit_changed(self.path, CHAR_IFACE, {'Notifying': dbus.Boolean(True)})
    answer(next_behaviour(sensor, 'StartNotify:' + role), reply, error, before_reply=start)


def char_stop_notify(self, sender, reply, error):
    sensor = sensor_at(self.path)
    role = role_at(sensor, self.path)
    log(f'StopNotify {sensor.address} {role}')
    sessions = sensor.notifying.setdefault(role, set())
    if sender not in sessions:
        error(dbus.exceptions.DBusException('No notify session started',
                                            name='org.bluez.Error.Failed'))
        return

    def stop():
        sessions.discard(sender)
        if not sessions:
            emit_changed(self.path, CHAR_IFACE, {'Notifying': dbus.Boolean(False)})
    answer(next_behaviour(sensor, 'StopNotify:' + role), reply, error, before_reply=stop)


def release_acquired(sensor, role, signal=True):
    '''Ends an acquired notify session: closes our end, so that the client sees the end.'''
    sock, watch = sensor.acquired.pop(role)
    GLib.source_remove(watch)
    sock.close()
    log(f'NotifyReleased {sensor.address} {role}')
    path = sensor.char_path(role)
    if signal and path in mockobject.objects:
        emit_changed(path, CHAR_IFACE, {'NotifyAcquired': dbus.Boolean(False),
                                        'Notifying': dbus.Boolean(False)})


def char_acquire_notify(self, options, sender, reply, error):
    sensor = sensor_at(self.path)
    role = role_at(sensor, self.path)
    path = self.path
    log(f'AcquireNotify {sensor.address} {role}')
    if not sensor.connected:
        error(dbus.exceptions.DBusException('Not connected', name='org.bluez.Error.Failed'))
        return
    if role in sensor.acquired:
        error(dbus.exceptions.DBusException('Notify acquired', name='org.bluez.Error.NotPermitted'))
        return
    if sensor.notifying.get(role):
        error(dbus.exceptions.DBusException('In Progress', name='org.bluez.Error.InProgress'))
        return
    if 'notify' not in sensor.flags[role]:
        error(dbus.exceptions.DBusException('Not Supported', name='org.bluez.Error.NotSupported'))
        return

    def acquired():
        ours, theirs = socket.socketpair(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        ours.setblocking(False)

        def on_event(fd, condition):
            # The client never writes: anything readable is the end of its side.
            if sensor.acquired.get(role, (None,))[0] is ours:
                release_acquired(sensor, role)
            return False
        watch = GLib.io_add_watch(ours.fileno(), GLib.PRIORITY_DEFAULT,
                                  GLib.IO_IN | GLib.IO_HUP | GLib.IO_ERR, on_event)
        sensor.acquired[role] = (ours, watch)
        emit_changed(path, CHAR_IFACE, {'NotifyAcquired': dbus.Boolean(True),
                                        'Notifying': dbus.Boolean(True)})
        fd = dbus.types.UnixFd(theirs)  # a copy of the descriptor goes with the reply
        theirs.close()
        return (fd, dbus.UInt16(NOTIFY_MTU))
    answer(next_behaviour(sensor, 'AcquireNotify:' + role), reply, error, value=acquired)


# ---- control

def control_add_sensor(self, address, name, manufacturer, rssi, options, sender, reply, error):
    sensor = Sensor(str(address), str(name), manufacturer, rssi, options)
    SENSORS[sensor.address] = sensor
    props = {
        'Address': sensor.address,
        'AddressType': 'random',
        'Adapter': dbus.ObjectPath(ADAPTER_PATH),
        'Alias': sensor.name or sensor.address.replace(':', '-'),
        'Paired': dbus.Boolean(False),
        'Connected': dbus.Boolean(False),
        'ServicesResolved': dbus.Boolean(False),
        'UUIDs': dbus.Array([MOTION_SERVICE] if sensor.advertise_service else [], signature='s'),
    }
    if sensor.name:
        props['Name'] = sensor.name
    if sensor.manufacturer:
        props['ManufacturerData'] = dbus.Dictionary(
            {dbus.UInt16(0xFFFF): dbus.Array(sensor.manufacturer, signature='y', variant_level=1)},
            signature='qv')
    if DISCOVERING:
        props['RSSI'] = dbus.Int16(sensor.rssi)
    obj = add_object(sensor.path, DEVICE_IFACE, props)
    add_method(obj, DEVICE_IFACE, 'Connect', '', '', device_connect)
    add_method(obj, DEVICE_IFACE, 'Disconnect', '', '', device_disconnect)
    reply()


def control_set_behaviour(self, address, operation, behaviour, times, sender, reply, error):
    behaviours = SENSORS[str(address)].behaviours if address else ADAPTER_BEHAVIOURS
    behaviours[str(operation)] = [str(behaviour), int(times)]
    reply()


def control_set_value(self, address, role, value, sender, reply, error):
    SENSORS[str(address)].values[str(role)] = bytes(value)
    reply()


def notify(sensor, role, value):
    if sensor.char_path(role) not in mockobject.objects:
        return False
    if role in sensor.acquired:
        sensor.values[role] = bytes(value)
        try:
            sensor.acquired[role][0].send(bytes(value))
            return True
        except BlockingIOError:
            return False  # BlueZ drops a notification that the socket cannot take
        except OSError:
            release_acquired(sensor, role)
            return False
    if not sensor.notifying.get(role):
        return False
    sensor.values[role] = bytes(value)
    emit_changed(sensor.char_path(role), CHAR_IFACE,
                 {'Value': dbus.Array(bytes(value), signature='y')})
    return True


def control_notify(self, address, role, value, sender, reply, error):
    reply(dbus.Boolean(notify(SENSORS[str(address)], str(role), bytes(value))))


def control_notify_timed(self, address, role, value, sender, reply, error):
    now_us = (time.clock_gettime_ns(time.CLOCK_MONOTONIC) // 1000) & 0xFFFFFFFF
    stamped = bytearray(value)
    stamped[4:8] = now_us.to_bytes(4, 'little')
    stamped[8:12] = now_us.to_bytes(4, 'little')
    notify(SENSORS[str(address)], str(role), bytes(stamped))
    reply()


def control_notify_wall_timed(self, address, role, value, sender, reply, error):
    now_us = (time.time_ns() // 1000) & 0xFFFFFFFF
    stamped = bytearray(value)
    stamped[4:8] = now_us.to_bytes(4, 'little')
    stamped[8:12] = now_us.to_bytes(4, 'little')
    reply(dbus.Boolean(notify(SENSORS[str(address)], str(role), bytes(stamped))))


def control_drop_connection(self, address, sender, reply, error):
    set_disconnected(SENSORS[str(address)])
    reply()


def control_remove_sensor(self, address, sender, reply, error):
    sensor = SENSORS.pop(str(address))
    unexport_gatt(sensor)
    if sensor.path in mockobject.objects:
        remove_object(sensor.path)
    reply()


def control_log(self, sender, reply, error):
    reply(dbus.Array(LOG, signature='s'))


def control_clear_log(self, sender, reply, error):
    LOG.clear()
    reply()


def load(mock, parameters):
    mock.AddObject(ADAPTER_PATH, ADAPTER_IFACE, {
        'Address': '00:11:22:33:44:55',
        'Name': 'fake-hci0',
        'Powered': dbus.Boolean(True),
        'Discovering': dbus.Boolean(False),
    }, [])
    adapter = dbusmock.get_object(ADAPTER_PATH)
    add_method(adapter, ADAPTER_IFACE, 'StartDiscovery', '', '', adapter_start_discovery)
    add_method(adapter, ADAPTER_IFACE, 'StopDiscovery', '', '', adapter_stop_discovery)
    add_method(adapter, ADAPTER_IFACE, 'SetDiscoveryFilter', 'a{sv}', '', adapter_set_discovery_filter)

    add_method(mock, CONTROL_IFACE, 'AddSensor', 'ssayna{sv}', '', control_add_sensor)
    add_method(mock, CONTROL_IFACE, 'SetBehaviour', 'sssi', '', control_set_behaviour)
    add_method(mock, CONTROL_IFACE, 'SetValue', 'ssay', '', control_set_value)
    add_method(mock, CONTROL_IFACE, 'Notify', 'ssay', 'b', control_notify)
    add_method(mock, CONTROL_IFACE, 'NotifyTimed', 'ssay', '', control_notify_timed)
    add_method(mock, CONTROL_IFACE, 'NotifyWallTimed', 'ssay', 'b', control_notify_wall_timed)
    add_method(mock, CONTROL_IFACE, 'DropConnection', 's', '', control_drop_connection)
    add_method(mock, CONTROL_IFACE, 'RemoveSensor', 's', '', control_remove_sensor)
    add_method(mock, CONTROL_IFACE, 'Log', '', 'as', control_log)
    add_method(mock, CONTROL_IFACE, 'ClearLog', '', '', control_clear_log)

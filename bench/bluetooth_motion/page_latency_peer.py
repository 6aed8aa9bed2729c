'''The D-Bus side of page_latency.mjs: a private bus with the fake BlueZ and its wrist
sensors, and a steady stream of motion notifications stamped with the wall clock.

Speaks JSON lines. On stdout, once the fake BlueZ answers:
    {"event": "ready", "address": <bus address>, "sensors": [<BlueZ addresses>]}
Then reads commands on stdin:
    {"cmd": "send", "count": N, "intervalMs": T, "jitterMs": J, "firstSequence": S}
        sends N motion notifications, one every T ms on a fixed schedule, each moved later
        by a random 0 to J ms (so that sending does not keep one phase against the
        page's millisecond clock), taking the sensors in turn; notification i carries
        sequence S + i, and the fake BlueZ writes
        its wall-clock microseconds (mod 2^32) into the peak and detection times just
        before it emits it. Answers {"event": "sent", "count": N, "unheard": U,
        "lateMs": L}: U notifications found nobody subscribed, L is the worst lag behind
        the schedule.
    {"cmd": "drop", "sensor": I}
        sensor I (from 0) goes out of reach: its connection drops and its services go.
        Answers {"event": "dropped"}.
    {"cmd": "stop"}, or the end of stdin: stops the fake BlueZ and the bus by their
        process ids and exits.
'''

import json
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import dbus
import dbus.bus

HERE = os.path.dirname(os.path.abspath(__file__))
TEMPLATE = os.path.normpath(os.path.join(HERE, '..', '..', 'tests', 'peers', 'bluez',
                                         'fake_bluez.py'))
CONTROL = 'org.quillan.FakeBluez'
SENSORS = [('C0:FF:EE:00:00:01', 'VX Sensor L'), ('C0:FF:EE:00:00:02', 'VX Sensor R')]


def say(message):
    sys.stdout.write(json.dumps(message) + '\n')
    sys.stdout.flush()


def stop_process(proc):
    if proc is None or proc.poll() is not None:
        return
    os.kill(proc.pid, signal.SIGTERM)
    try:
        proc.wait(timeout=3)
    except subprocess.TimeoutExpired:
        os.kill(proc.pid, signal.SIGKILL)
        proc.wait()


def motion_packet(sequence):
    packet = bytearray(16)
    packet[0] = 1          # format
    packet[1] = 1          # clap
    packet[2:4] = (sequence & 0xFFFF).to_bytes(2, 'little')
    packet[14] = 80        # the battery charge the sensor reports on linking: no status event
    return packet


def send(control, addresses, count, interval_ms, jitter_ms, first_sequence):
    unheard = 0
    late = 0.0
    interval = interval_ms / 1000.0
    start = time.monotonic() + interval
    for i in range(count):
        due = start + i * interval + random.random() * jitter_ms / 1000.0
        now = time.monotonic()
        if due > now:
            time.sleep(due - now)
        else:
            late = max(late, now - due)
        address = addresses[i % len(addresses)]
        heard = control.NotifyWallTimed(address, 'motion',
                                        dbus.ByteArray(bytes(motion_packet(first_sequence + i))))
        if not heard:
            unheard += 1
    return unheard, late * 1000.0


def main():
    sensor_count = int(sys.argv[1]) if len(sys.argv) > 1 else 1
    folder = tempfile.mkdtemp(prefix='quillan-page-latency-')
    log = open(os.path.join(folder, 'peer.log'), 'wb')
    daemon = mock = None
    try:
        read_fd, write_fd = os.pipe()
        daemon = subprocess.Popen(
            ['/usr/bin/dbus-daemon', '--session', '--nofork', '--nopidfile',
             '--address=unix:path=' + os.path.join(folder, 'bus'), '--print-address=%d' % write_fd],
            stdout=log, stderr=log, pass_fds=(write_fd,))
        os.close(write_fd)
        with os.fdopen(read_fd) as pipe:
            address = pipe.readline().strip()
        if not address:
            raise RuntimeError('dbus-daemon printed no address')

        env = dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=address)
        mock = subprocess.Popen(['/usr/bin/python3', '-m', 'dbusmock', '--system', '--template',
                                 TEMPLATE], env=env, stdout=log, stderr=log)

        bus = dbus.bus.BusConnection(address)
        deadline = time.monotonic() + 10
        while not bus.name_has_owner('org.bluez'):
            if mock.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError('the fake BlueZ did not come up (see %s)' % log.name)
            time.sleep(0.01)
        control = dbus.Interface(bus.get_object('org.bluez', '/'), CONTROL)

        addresses = []
        for address_text, name in SENSORS[:sensor_count]:
            control.AddSensor(address_text, name, dbus.ByteArray(b''), dbus.Int16(-50),
                              dbus.Dictionary({}, signature='sv'))
            addresses.append(address_text)
        say({'event': 'ready', 'address': address, 'sensors': addresses})

        for line in sys.stdin:
            command = json.loads(line)
            if command.get('cmd') == 'stop':
                break
            if command.get('cmd') == 'send':
                unheard, late_ms = send(control, addresses, int(command['count']),
                                        float(command['intervalMs']),
                                        float(command.get('jitterMs', 0)),
                                        int(command.get('firstSequence', 0)))
                say({'event': 'sent', 'count': int(command['count']), 'unheard': unheard,
                     'lateMs': round(late_ms, 3)})
            if command.get('cmd') == 'drop':
                control.DropConnection(addresses[int(command.get('sensor', 0))])
                say({'event': 'dropped'})
    except Exception as e:  # reported to the driver, which stops the run
        say({'event': 'error', 'message': str(e)})
        return 1
    finally:
        stop_process(mock)
        stop_process(daemon)
        log.close()
        shutil.rmtree(folder, ignore_errors=True)
    return 0


if __name__ == '__main__':
    sys.exit(main())

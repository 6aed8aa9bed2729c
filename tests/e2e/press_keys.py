'''Presses keys and pointer buttons of the X display in $DISPLAY at given moments, through the
XTEST extension, as a person at the keyboard or mouse would (the focused window, or the window
under the pointer, gets each press with the server's time stamp).

    python3 press_keys.py <keysym name> <CLOCK_MONOTONIC nanoseconds> ...

presses that key at each moment and prints the moments of the presses as they happened, as one
JSON list of nanoseconds. Each moment is absolute, so a busy machine makes a press late but
never shifts the later ones.

    python3 press_keys.py -

reads one command a line on stdin, until its end:
    key <keysym name> <due>       a key press
    click <button> <due>          a pointer button press
    move <x> <y>                  the pointer to screen position x, y
with <due> a CLOCK_MONOTONIC time in nanoseconds (a moment that has passed presses at once),
and prints one line for each press: the nanoseconds at which it was made.
'''

import ctypes
import json
import sys
import time


def open_display():
    x11 = ctypes.CDLL('libX11.so.6')
    xtst = ctypes.CDLL('libXtst.so.6')
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XStringToKeysym.restype = ctypes.c_ulong
    x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
    x11.XKeysymToKeycode.restype = ctypes.c_ubyte
    x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
    xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
    xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                          ctypes.c_ulong]
    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit('no X display')
    return x11, xtst, display


def keycode_of(x11, display, name):
    keycode = x11.XKeysymToKeycode(display, x11.XStringToKeysym(name.encode()))
    if not keycode:
        sys.exit('no key ' + name)
    return keycode


def wait_until(due):
    wait = (due - time.monotonic_ns()) / 1e9
    if wait > 0.002:
        time.sleep(wait - 0.002)
    while time.monotonic_ns() < due:
        pass


def press(x11, display, send):
    '''Sends a press (down, 30 ms, up); gives the moment the down event went to the server.'''
    send(1)
    x11.XFlush(display)
    pressed = time.monotonic_ns()
    time.sleep(0.03)
    send(0)
    x11.XFlush(display)
    return pressed


def main():
    x11, xtst, display = open_display()
    if sys.argv[1:] != ['-']:
        keycode = keycode_of(x11, display, sys.argv[1])
        pressed = []
        for due in (int(a) for a in sys.argv[2:]):
            wait_until(due)
            pressed.append(press(x11, display, lambda down: xtst.XTestFakeKeyEvent(display, keycode, down, 0)))
        x11.XCloseDisplay(display)
        print(json.dumps(pressed))
        return
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        if words[0] == 'move':
            xtst.XTestFakeMotionEvent(display, -1, int(words[1]), int(words[2]), 0)
            x11.XFlush(display)
            continue
        if words[0] == 'key':
            keycode = keycode_of(x11, display, words[1])
            send = lambda down: xtst.XTestFakeKeyEvent(display, keycode, down, 0)
        elif words[0] == 'click':
            button = int(words[1])
            send = lambda down: xtst.XTestFakeButtonEvent(display, button, down, 0)
        else:
            sys.exit('unknown command ' + words[0])
        wait_until(int(words[2]))
        print(press(x11, display, send), flush=True)
    x11.XCloseDisplay(display)


if __name__ == '__main__':
    main()

'''Presses one key of the X display in $DISPLAY at given moments, through the XTEST extension,
as a person at the keyboard would (the focused window gets it, with the server's time stamps).

    python3 press_keys.py <keysym name> <CLOCK_MONOTONIC nanoseconds> ...

Each moment is absolute, so a busy machine makes a press late but never shifts the later ones.
Prints the moments of the presses as they happened, as one JSON list of nanoseconds.
'''

import ctypes
import json
import sys
import time


def main():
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

    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit('no X display')
    keycode = x11.XKeysymToKeycode(display, x11.XStringToKeysym(sys.argv[1].encode()))
    if not keycode:
        sys.exit('no key ' + sys.argv[1])
    pressed = []
    for due in (int(a) for a in sys.argv[2:]):
        wait = (due - time.monotonic_ns()) / 1e9
        if wait > 0.002:
            time.sleep(wait - 0.002)
        while time.monotonic_ns() < due:
            pass
        pressed.append(time.monotonic_ns())
        xtst.XTestFakeKeyEvent(display, keycode, 1, 0)
        x11.XFlush(display)
        time.sleep(0.03)
        xtst.XTestFakeKeyEvent(display, keycode, 0, 0)
        x11.XFlush(display)
    x11.XCloseDisplay(display)
    print(json.dumps(pressed))


if __name__ == '__main__':
    main()

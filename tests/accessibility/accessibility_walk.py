#!/usr/bin/python3
"""Reads every window of the program through the AT-SPI bus, as a screen
reader would, and presses Tab through each with real key events.

Fails when a focusable or actionable control has no accessible name, or
when Tab does not reach every focusable control of a window.
Run under an X server and a session bus (xvfb-run, dbus-run-session):
    accessibility_walk.py <a11y driver> [stop...]
"""
import os
import subprocess
import sys
import time

import pyatspi

# Parts of a composite control that the control itself names (cells of the
# server table, a combo box's list and menu).
COMPOSITES = {pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE_TABLE, pyatspi.ROLE_LIST,
              pyatspi.ROLE_TREE, pyatspi.ROLE_COMBO_BOX, pyatspi.ROLE_SCROLL_BAR}


def states(acc):
    try:
        return acc.getState()
    except Exception:
        return None


def showing(acc):
    s = states(acc)
    return s is not None and s.contains(pyatspi.STATE_SHOWING) and s.contains(pyatspi.STATE_VISIBLE)


def actions(acc):
    try:
        return acc.queryAction().nActions
    except (NotImplementedError, Exception):
        return 0


def describe(acc):
    try:
        x, y, w, h = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    except Exception:
        x = y = w = h = -1
    return '%s "%s" at %d,%d %dx%d' % (acc.getRoleName(), acc.name, x, y, w, h)


def key(acc):
    try:
        ext = tuple(acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS))
    except Exception:
        ext = ()
    return (acc.getRole(), acc.name, ext)


def showing_tree(root):
    """(accessible, composite) for every showing accessible below root, not
    descending into composites."""
    out = []

    def walk(acc, depth):
        if acc is None or depth > 40 or not showing(acc):
            return
        composite = acc.getRole() in COMPOSITES
        if acc is not root:
            out.append((acc, composite))
        if composite:
            return
        for i in range(acc.childCount):
            walk(acc.getChildAtIndex(i), depth + 1)

    walk(root, 0)
    return out


def controls(root):
    """Every showing control below root: (accessible, focusable, actionable).
    Tables and lists count as focusable: Qt reports the focus on their cells."""
    found = []
    for acc, composite in showing_tree(root):
        s = states(acc)
        enabled = s.contains(pyatspi.STATE_ENABLED)
        table = composite and acc.getRole() != pyatspi.ROLE_SCROLL_BAR
        focusable = s.contains(pyatspi.STATE_FOCUSABLE) or (table and enabled)
        acts = actions(acc)
        if focusable or acts:
            found.append((acc, focusable and enabled, acts > 0))
    return found


def focused(root):
    """The focused control; a scroll area's viewport stands for its area.
    Qt marks a table's current cell focused even when the focus is
    elsewhere, so a table counts only when no other control has it."""
    plain = None
    table = None
    for acc, composite in showing_tree(root):
        if states(acc).contains(pyatspi.STATE_FOCUSED):
            plain = acc
        elif composite and table is None:
            for i in range(min(acc.childCount, 200)):
                child = acc.getChildAtIndex(i)
                if child is not None and states(child).contains(pyatspi.STATE_FOCUSED):
                    table = acc
                    break
    best = plain or table
    if best is not None and best.getRole() == pyatspi.ROLE_FILLER and best.parent is not None:
        return best.parent
    return best


def app_window(title_hint=None, timeout=15):
    desktop = pyatspi.Registry.getDesktop(0)
    end = time.time() + timeout
    while time.time() < end:
        for app in desktop:
            if app is None or app.name != 'VorlenVPN':
                continue
            windows = [w for w in app if w is not None and showing(w)]
            active = [w for w in windows if states(w).contains(pyatspi.STATE_ACTIVE)]
            # A dialog over the main window is the newest; prefer the active one.
            pick = active or windows
            if pick:
                return pick[-1]
        time.sleep(0.2)
    return None


def tab_through(window, expected):
    reached = set()
    order = []
    for _ in range(len(expected) * 2 + 3):
        subprocess.run(['xdotool', 'key', 'Tab'], check=False)
        time.sleep(0.25)
        f = focused(window)
        if f is not None:
            k = key(f)
            reached.add(k)
            order.append(f.name or f.getRoleName())
    return reached, order


def main():
    driver = sys.argv[1]
    wanted = sys.argv[2:]
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON='1', QT_ACCESSIBILITY='1')
    proc = subprocess.Popen([driver], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            env=env, text=True, bufsize=1)
    first = proc.stdout.readline().strip()
    if first != 'ready':
        print('driver did not start: %s' % first)
        return 1
    stops = wanted or ['connect', 'connecting', 'connected', 'servers', 'settings', 'username',
                       'support', 'feedback', 'log', 'about', 'update', 'download', 'restore']
    unnamed_total = 0
    unreached_total = 0
    for stop in stops:
        proc.stdin.write('show %s\n' % stop)
        proc.stdin.flush()
        answer = proc.stdout.readline().strip()
        if answer != 'shown %s' % stop:
            print('%s: driver answered "%s"' % (stop, answer))
            unreached_total += 1
            continue
        time.sleep(0.5)
        window = app_window()
        if window is None:
            print('%s: no window on the accessibility bus' % stop)
            unreached_total += 1
            continue
        found = controls(window)
        unnamed = [acc for acc, _, _ in found if not (acc.name or '').strip()]
        expected = {key(acc): acc for acc, focusable, _ in found if focusable}
        reached, order = tab_through(window, expected)
        unreached = [acc for k, acc in expected.items() if k not in reached]
        print('%s: window "%s", %d controls, %d focusable; Tab order: %s'
              % (stop, window.name, len(found), len(expected), ' > '.join(order[:len(expected) + 1])))
        for acc in unnamed:
            print('  NO NAME: %s' % describe(acc))
        for acc in unreached:
            print('  NOT REACHED BY TAB: %s' % describe(acc))
        unnamed_total += len(unnamed)
        unreached_total += len(unreached)
    proc.stdin.write('quit\n')
    proc.stdin.flush()
    proc.wait(timeout=20)
    print('controls without a name: %d; focusable controls Tab does not reach: %d'
          % (unnamed_total, unreached_total))
    return 0 if unnamed_total == 0 and unreached_total == 0 else 1


if __name__ == '__main__':
    sys.exit(main())

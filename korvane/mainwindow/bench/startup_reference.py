#!/usr/bin/python3
"""Korvane's start-up beside a bare Qt main window.

  startup_reference.py <build>/bin/Korvane [rounds]

Three programs start in turn, interleaved, the best of the rounds (9 unless
given) counted: Korvane, the bare window with Qt's defaults, and the bare
window drawing raster only (kvn_bare_window --raster-only), as Korvane
draws. The bare window is built beside Korvane with the benchmarks. Each
start has a fresh temporary home as a first-time user has it: no settings,
no sensor, so Korvane works with its simulated sensor and shows its splash
screen first. The programs and a private Xvfb display share one core
(taskset); this script watches from the other cores. The time runs from the
launch until the X server maps the program's main window (its map event);
the resident memory is read from /proc at that moment, and the median of
the rounds is reported.
Targets: Korvane's time at most 1.5x that of the raster-only bare window,
which draws as Korvane does; its resident memory at most 15 MiB above that
window's. The time beside the bare window with Qt's defaults is reported as
well.
"""

import ctypes
import ctypes.util
import os
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts"))
import benchref  # noqa: E402

TIME_TARGET = 1.5          # at most this many times the bare window's time
MEMORY_TARGET_MIB = 15.0   # at most this much more resident memory
KORVANE_TITLE = "V&K Korvane"
BARE_TITLE = "Bare Qt main window"
MAP_TIMEOUT = 60.0

# Xlib constants and the layout of the map event (x86-64 and other LP64).
SUBSTRUCTURE_NOTIFY_MASK = 1 << 19
MAP_NOTIFY = 19
ANY_PROPERTY_TYPE = 0


class XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("pad", ctypes.c_long * 24)]


class XMapEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("event", ctypes.c_ulong), ("window", ctypes.c_ulong),
                ("override_redirect", ctypes.c_int)]


class MapWatch:
    """Top-level windows mapped on a display, by their title, as the X
    server reports them (no polling)."""

    def __init__(self, display):
        x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        x.XConnectionNumber.argtypes = [ctypes.c_void_p]
        x.XPending.argtypes = [ctypes.c_void_p]
        x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(XEvent)]
        x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XInternAtom.restype = ctypes.c_ulong
        x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x.XGetWindowProperty.argtypes = [
            ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long, ctypes.c_int,
            ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
            ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
        x.XFree.argtypes = [ctypes.c_void_p]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.x = x
        self.dpy = x.XOpenDisplay(display.encode())
        if not self.dpy:
            raise RuntimeError("cannot open display " + display)
        x.XSelectInput(self.dpy, x.XDefaultRootWindow(self.dpy), SUBSTRUCTURE_NOTIFY_MASK)
        x.XSync(self.dpy, 0)
        self.net_wm_name = x.XInternAtom(self.dpy, b"_NET_WM_NAME", 0)
        self.fd = x.XConnectionNumber(self.dpy)

    def close(self):
        self.x.XCloseDisplay(self.dpy)

    def title(self, window):
        kind, size = ctypes.c_ulong(), ctypes.c_int()
        count, left, data = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
        if self.x.XGetWindowProperty(self.dpy, window, self.net_wm_name, 0, 1024, 0, ANY_PROPERTY_TYPE,
                                     ctypes.byref(kind), ctypes.byref(size), ctypes.byref(count),
                                     ctypes.byref(left), ctypes.byref(data)) != 0 or not data.value:
            return ""
        text = ctypes.string_at(data.value, count.value).decode("utf-8", "replace")
        self.x.XFree(data)
        return text

    def wait_for(self, title, process):
        """perf_counter() when a top-level window with this title was
        mapped; raises when the process ends first or time runs out."""
        deadline = time.perf_counter() + MAP_TIMEOUT
        event = XEvent()
        while True:
            while self.x.XPending(self.dpy):
                self.x.XNextEvent(self.dpy, ctypes.byref(event))
                if event.type != MAP_NOTIFY:
                    continue
                now = time.perf_counter()
                mapped = ctypes.cast(ctypes.byref(event), ctypes.POINTER(XMapEvent)).contents
                if not mapped.override_redirect and self.title(mapped.window) == title:
                    return now
            if process.poll() is not None:
                raise RuntimeError("%s ended with %d before its window showed" % (title, process.returncode))
            left = deadline - time.perf_counter()
            if left <= 0:
                raise RuntimeError("%s showed no window within %d s" % (title, MAP_TIMEOUT))
            select.select([self.fd], [], [], min(left, 0.1))


def start_xvfb(core):
    """A private Xvfb on a free display, on the given core; returns
    (process, ':N')."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["taskset", "-c", str(core), "Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
                             "-nolisten", "tcp", "-dpi", "96"],
                            pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    with os.fdopen(read_end, "rb") as f:
        while not number.endswith(b"\n"):
            chunk = f.read(1)
            if not chunk:
                raise RuntimeError("Xvfb did not start")
            number += chunk
    return xvfb, ":" + number.decode().strip()


def resident_mib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    return 0.0


def first_start(command, title, display, watch, core):
    """Seconds from launch to the mapped main window and the resident MiB
    then, for a user who has never run the program, on the given core."""
    home = tempfile.mkdtemp(prefix="kvn-startup-")
    env = {k: v for k, v in os.environ.items()
           if not k.startswith(("KVN_", "QT_", "XDG_", "ASAN_", "LSAN_", "UBSAN_"))}
    env.update({"HOME": home, "DISPLAY": display, "XDG_RUNTIME_DIR": home,
                "XDG_CONFIG_HOME": os.path.join(home, ".config"),
                "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
                "XDG_CACHE_HOME": os.path.join(home, ".cache")})
    try:
        start = time.perf_counter()
        # taskset runs the program in its own process (exec), so the pid is
        # the program's.
        process = subprocess.Popen(["taskset", "-c", str(core)] + command, env=env, cwd=home,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            mapped = watch.wait_for(title, process)
            memory = resident_mib(process.pid)
        finally:
            process.send_signal(signal.SIGKILL)
            process.wait()
        return {"seconds": mapped - start, "mib": memory}
    finally:
        shutil.rmtree(home, ignore_errors=True)


def best_of(rounds, sides):
    """Each side (a function returning {"seconds", "mib"}) in turn, rounds
    times; per side the best time and the median resident memory. The
    memory of the fastest start alone moved by half a MiB between runs."""
    results = [[] for _ in sides]
    for _ in range(rounds):
        for i, side in enumerate(sides):
            results[i].append(side())
    return [{"seconds": min(r["seconds"] for r in runs),
             "mib": statistics.median(r["mib"] for r in runs)} for runs in results]


def main():
    korvane = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 9
    bare = os.path.join(os.path.dirname(korvane), "kvn_bare_window")
    if not os.path.exists(bare):
        sys.exit("no %s: build the tree with -DKVN_BENCH=ON" % bare)
    if not shutil.which("taskset"):
        sys.exit("no taskset (util-linux)")
    # The programs and their X server share the last core; this script keeps
    # off it (it only waits for the server's events), where there is another.
    cores = sorted(os.sched_getaffinity(0))
    core = cores[-1]
    if len(cores) > 1:
        os.sched_setaffinity(0, cores[:-1])
    xvfb, display = start_xvfb(core)
    programs = [("Korvane", [korvane], KORVANE_TITLE),
                ("bare window, Qt defaults", [bare], BARE_TITLE),
                ("bare window, raster only", [bare, "--raster-only"], BARE_TITLE)]
    try:
        watch = MapWatch(display)
        try:
            sides = [lambda c=command, t=title: first_start(c, t, display, watch, core)
                     for _, command, title in programs]
            # A first start of each warms the file cache; it is not counted.
            for side in sides:
                side()
            ours, defaults, raster = best_of(rounds, sides)
        finally:
            watch.close()
    finally:
        xvfb.terminate()
        xvfb.wait()

    print("Launch to the mapped main window (the X server's map event), best of %d interleaved rounds"
          " (resident memory: their median), each program and the X server on core %d:" % (rounds, core))
    for (name, _, _), r in zip(programs, (ours, defaults, raster)):
        print("  %-26s %8.1f ms  %7.1f MiB resident" % (name, r["seconds"] * 1e3, r["mib"]))
    # The ratio is the bare window's time over ours, so the target of at
    # most 1.5x the bare window's time reads as at least 1/1.5.
    defaults_ratio = benchref.print_ratio("start-up vs bare, Qt defaults", ours["seconds"], defaults["seconds"])
    ratio = benchref.print_ratio("start-up vs bare, raster only", ours["seconds"], raster["seconds"],
                                 1.0 / TIME_TARGET)
    extra = ours["mib"] - raster["mib"]
    print("%-34s ours %9.1f MiB  reference %9.1f MiB  difference %+7.1f MiB  target <= %.0f MiB %s"
          % ("resident vs bare, raster only", ours["mib"], raster["mib"], extra, MEMORY_TARGET_MIB,
             "met" if extra <= MEMORY_TARGET_MIB else "NOT MET"))
    slower = 1.0 / ratio
    met = slower <= TIME_TARGET and extra <= MEMORY_TARGET_MIB
    print("start-up %.2fx the raster-only bare window (target at most %.1fx), %.2fx the one with Qt defaults;"
          " %+.1f MiB resident beside the raster-only one (target at most %.0f MiB):"
          % (slower, TIME_TARGET, 1.0 / defaults_ratio, extra, MEMORY_TARGET_MIB), "met" if met else "NOT MET")


if __name__ == "__main__":
    main()

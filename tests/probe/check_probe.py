#!/usr/bin/env python3
"""End-to-end checks of OndrelPluginProbe: exit codes, messages and PNGs.

usage: check_probe.py <probe> <fixture-bundle-dir> <group>

Groups: cli, classify, shots, zam_probe, zam_shots. Expected values are the
probe's published contract (exit codes, usage text), the colours and sizes the
fixture views paint, and the editor sizes of Debian's zam-plugins. PNGs are
decoded with zlib and struct alone (tests/common/pngread.py).
"""
import glob
import os
import resource
import signal
import subprocess
import sys
import tempfile
import threading
import time
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from pngread import read_png  # noqa: E402

PROBE, FIXTURES, GROUP = sys.argv[1], sys.argv[2], sys.argv[3]
ZAM_DIR = "/usr/lib/vst3"
failures = []

# Colours the fixture views paint (0xRRGGBB): a background and a 30 x 20 patch at (20, 10).
BACKGROUND = (0x33, 0x66, 0xCC)
PATCH = (0xFF, 0xCC, 0x00)


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


def fixture(kind):
    return os.path.join(FIXTURES, "ProbeFixture%s.vst3" % kind)


def run(args, env=None, timeout=120, preexec=None):
    """The probe's exit code, its stderr, its wall time and its own CPU time."""
    start = time.monotonic()
    p = subprocess.Popen([PROBE] + args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, env=env,
                         preexec_fn=preexec)
    timer = threading.Timer(timeout, p.kill)
    timer.start()
    err = p.stderr.read()
    p.stderr.close()
    # wait4 rather than wait: the CPU time of this run alone, whatever else runs.
    _, status, usage = os.wait4(p.pid, 0)
    timer.cancel()
    timer.join()
    p.returncode = os.waitstatus_to_exitcode(status)
    return p.returncode, err, time.monotonic() - start, usage.ru_utime + usage.ru_stime


def run_all(runs):
    """run() for each (args, env) at once, in order: most of a run is the probe
    waiting out a settle time, which needs no core."""
    with ThreadPoolExecutor(max_workers=8) as pool:
        return list(pool.map(lambda r: run(r[0], env=r[1] if len(r) > 1 else None), runs))


def usage_text(argv0):
    return ("usage: %s --probe <path-to.vst3>\n"
            "       %s --shot <path-to.vst3 | au-identity> <out.png> [settleMs]\n" % (argv0, argv0))


def group_cli():
    usages = ([], ["--probe"], ["--shot", fixture("Drawing")], ["--list", fixture("Effect")], ["--shot"])
    missing = os.path.join(FIXTURES, "Missing.vst3")
    # Audio Unit identities name no component off macOS; the dashed form is a path.
    units = ("aufx:dely:appl", "aumu:a b :Ondr", "aufx-dely-appl", "aufx:dely:app")
    # A flat editor waits settle + 1.2 s + 1.2 s before giving up; settle times
    # outside 200..10000 ms count as 1500.
    settles = ("150", "20000", "200", "junk")
    with tempfile.TemporaryDirectory() as out:
        results = iter(run_all([(list(args),) for args in usages] + [(["--probe", fixture("Effect"), "extra"],),
                                                                    (["--probe", missing],)] +
                               [(["--shot", target, os.path.join(out, "au.png")],) for target in units] +
                               [(["--shot", fixture("Flat"), os.path.join(out, "flat%s.png" % settle), settle],)
                                for settle in settles]))
        for args in usages:
            code, err, _, _ = next(results)
            check(code == 2, "usage %r: exit %d" % (args, code))
            check(err == usage_text(PROBE), "usage %r: stderr %r" % (args, err))
        code, _, _, _ = next(results)
        check(code == 11, "--probe with an extra argument: exit %d" % code)
        code, err, _, _ = next(results)
        lines = err.splitlines()
        check(code == 2, "missing bundle: exit %d" % code)
        check(len(lines) == 1 and lines[0].startswith("probe: %s: " % missing) and len(lines[0]) > len(missing) + 9,
              "missing bundle: stderr %r" % err)
        for target in units:
            code, err, _, _ = next(results)
            check(code == 2 and err == "", "--shot %s: exit %d, stderr %r" % (target, code, err))
        # Only the waits are certain (start-up grows with the machine's load),
        # so the run times are checked from below, and from above only against
        # honouring 20 s (which would take 22.4 s).
        took = {}
        for settle in settles:
            code, _, took[settle], _ = next(results)
            check(code == 5, "flat editor, settle %s: exit %d" % (settle, code))
        check(os.listdir(out) == [], "Audio Unit shots and flat editors left files: %r" % os.listdir(out))
        check(took["200"] >= 2.6, "flat editor, settle 200: took %.2f s" % took["200"])
        for settle in ("150", "20000", "junk"):
            check(3.9 <= took[settle] < 20.0, "flat editor, settle %s: took %.2f s" % (settle, took[settle]))

def group_classify():
    # (fixture, expected exit, expected stderr: None for nothing, else the reason)
    cases = [
        ("Instrument", 10, None),
        ("Effect", 11, None),
        ("EffectThenInstrument", 10, None),
        ("NearInstrument", 11, None),
        ("ControllerOnly", 2, None),
        ("Version1", 11, None),
        ("EntryFalse", 2, "any"),
        ("EntryCrash", 3, None),
    ]
    for (kind, expected, message), (code, err, _, _) in zip(cases, run_all([(["--probe", fixture(kind)],)
                                                                            for kind, _, _ in cases])):
        check(code == expected, "--probe %s: exit %d, expected %d" % (kind, code, expected))
        if message is None:
            check(err == "", "--probe %s: stderr %r" % (kind, err))
        else:
            lines = err.splitlines()
            check(len(lines) == 1 and lines[0].startswith("probe: %s: " % fixture(kind)),
                  "--probe %s: stderr %r" % (kind, err))
    with tempfile.TemporaryDirectory() as out:
        code, err, _, _ = run(["--shot", fixture("EntryCrash"), os.path.join(out, "x.png")])
        check(code == 3 and err == "", "--shot EntryCrash: exit %d, stderr %r" % (code, err))


def group_shots():
    # (fixture, expected exit, expected PNG size or None)
    cases = [
        ("Drawing", 0, (400, 300)),
        ("NoSize", 0, (800, 600)),
        ("WildSize", 0, (800, 600)),
        ("LongTimer", 0, (400, 300)),
        ("SeparateController", 0, (400, 300)),
        ("Flat", 5, None),
        ("Tiny", 5, None),
        ("NoView", 4, None),
        ("Effect", 4, None),
        ("ControllerInitFails", 4, None),
        ("ControllerOnly", 2, None),
    ]
    with tempfile.TemporaryDirectory() as out:
        # The last run is an editor that closes a watched descriptor without
        # unregistering it: it must not set the run loop spinning through the
        # 2 s settle time, so the probe's own CPU time stays far below the wait,
        # which a spin spends whole.
        watch = os.path.join(out, "ClosedWatch.png")
        results = run_all([(["--shot", fixture(kind), os.path.join(out, kind + ".png"), "200"],)
                           for kind, _, _ in cases] + [(["--shot", fixture("ClosedWatch"), watch, "2000"],)])
        for (kind, expected, size), (code, err, _, _) in zip(cases, results):
            png = os.path.join(out, kind + ".png")
            check(code == expected, "--shot %s: exit %d, expected %d" % (kind, code, expected))
            check(err == "", "--shot %s: stderr %r" % (kind, err))
            check(os.path.exists(png) == (size is not None), "--shot %s: file present %s" % (kind, os.path.exists(png)))
            if size is None or not os.path.exists(png):
                continue
            width, height, colour, rows = read_png(png)
            check((width, height) == size, "--shot %s: PNG %dx%d" % (kind, width, height))
            check(colour == 2, "--shot %s: colour type %d" % (kind, colour))
            check(rows[2][2] == BACKGROUND, "--shot %s: background %r" % (kind, rows[2][2]))
            check(rows[20][35] == PATCH, "--shot %s: patch %r" % (kind, rows[20][35]))
            check(rows[height - 1][width - 1] == BACKGROUND, "--shot %s: corner %r" % (kind, rows[-1][-1]))
        code, err, _, cpu = results[-1]
        check(code == 0 and err == "", "--shot ClosedWatch: exit %d, stderr %r" % (code, err))
        check(cpu < 1.0, "--shot ClosedWatch: %.2f s of CPU time over a 2 s settle" % cpu)
        if os.path.exists(watch):
            os.remove(watch)
        # Only finished files under their own names: no temporaries left behind.
        left = sorted(os.listdir(out))
        check(left == ["Drawing.png", "LongTimer.png", "NoSize.png", "SeparateController.png", "WildSize.png"], "files left: %r" % left)
    # A PNG that cannot be written is exit 5 with nothing on stderr and nothing
    # left behind: no folder for the temporary, a folder where the file should
    # go (the rename fails), no room to write (a zero file-size limit, with the
    # signal it raises ignored so the writes fail instead).
    def no_room():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (0, 0))

    with tempfile.TemporaryDirectory() as out:
        os.mkdir(os.path.join(out, "taken.png"))
        # No display: the window cannot be created.
        env = dict(os.environ)
        env.pop("DISPLAY", None)
        nodisplay = run_all([(["--shot", fixture("Drawing"), os.path.join(out, "missing", "x.png"), "200"],),
                             (["--shot", fixture("Drawing"), os.path.join(out, "taken.png"), "200"],),
                             (["--shot", fixture("Drawing"), os.path.join(out, "nodisplay.png"), "200"], env)])
        for name, (code, err, _, _) in zip((os.path.join("missing", "x.png"), "taken.png"), nodisplay):
            check(code == 5 and err == "", "--shot into %s: exit %d, stderr %r" % (name, code, err))
        check(nodisplay[2][0] == 2, "--shot without a display: exit %d" % nodisplay[2][0])
        # preexec_fn is not safe beside other threads: this one runs alone.
        code, err, _, _ = run(["--shot", fixture("Drawing"), os.path.join(out, "full.png"), "200"], preexec=no_room)
        check(code == 5 and err == "", "--shot into %s: exit %d, stderr %r" % ("full.png", code, err))
        left = sorted(os.listdir(out))
        check(left == ["taken.png"] and os.listdir(os.path.join(out, "taken.png")) == [],
              "unwritable PNGs left: %r" % left)


def zam_bundles():
    bundles = sorted(glob.glob(os.path.join(ZAM_DIR, "Za*.vst3")))
    check(len(bundles) == 17, "zam-plugins VST3 bundles found: %d" % len(bundles))
    return bundles


def zam_env():
    # What these third-party bundles leak is theirs, and unloaded modules leave
    # LeakSanitizer nothing to name; the fixture runs keep leak checking.
    env = dict(os.environ)
    env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
    return env


def group_zam_probe():
    # Some of the bundles talk on stderr themselves; the probe adds nothing.
    bundles = zam_bundles()
    for bundle, (code, err, _, _) in zip(bundles, run_all([(["--probe", bundle], zam_env()) for bundle in bundles])):
        check(code == 11 and "probe:" not in err, "--probe %s: exit %d, stderr %r" % (bundle, code, err))


def group_zam_shots():
    cases = [("ZamComp", (800, 107)), ("ZamEQ2", (633, 225)), ("ZamDelay", (418, 290))]
    with tempfile.TemporaryDirectory() as out:
        results = run_all([(["--shot", os.path.join(ZAM_DIR, name + ".vst3"), os.path.join(out, name + ".png")],
                            zam_env()) for name, _ in cases])
        for (name, size), (code, _, _, _) in zip(cases, results):
            png = os.path.join(out, name + ".png")
            check(code == 0, "--shot %s: exit %d" % (name, code))
            if not os.path.exists(png):
                continue
            width, height, colour, rows = read_png(png)
            check((width, height) == size, "--shot %s: PNG %dx%d" % (name, width, height))
            check(colour == 2, "--shot %s: colour type %d" % (name, colour))
            colours = {pixel for row in rows for pixel in row}
            check(len(colours) > 16, "--shot %s: %d colours" % (name, len(colours)))
        check(sorted(os.listdir(out)) == ["ZamComp.png", "ZamDelay.png", "ZamEQ2.png"], "files left: %r"
              % os.listdir(out))


{"cli": group_cli, "classify": group_classify, "shots": group_shots, "zam_probe": group_zam_probe,
 "zam_shots": group_zam_shots}[GROUP]()
print("%s: %d failures" % (GROUP, len(failures)))
sys.exit(1 if failures else 0)

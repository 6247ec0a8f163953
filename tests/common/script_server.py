#!/usr/bin/python3
"""Runs a test program's reference scripts without starting Python for each.

Usage: script_server.py (started by tests/common/ScriptRunner.h)
Reads requests on fd 3 (a socket), three lines each: the working directory, a file for
the script's standard output (empty: the program's own), and the script with
its arguments as shell words. Each script runs as __main__ in a fork of this
process, which has numpy, scipy and aubio imported already (importing them is
most of a short script's run time); its exit status is answered on the same socket.
Ends when the program closes its end.
"""
import os
import random
import runpy
import shlex
import sys
import traceback

for module in ("numpy", "scipy.io.wavfile", "scipy.signal", "scipy.fft", "aubio"):
    try:
        __import__(module)
    except ImportError:
        pass


def child(channel, cwd, capture, words):
    for f in channel:
        f.close()
    os.chdir(cwd)
    if capture:
        os.dup2(os.open(capture, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), 1)
    # A fresh interpreter seeds its generators anew; so does each run here.
    random.seed()
    if "numpy" in sys.modules:
        sys.modules["numpy"].random.seed()
    sys.argv = words
    sys.path[0] = os.path.dirname(os.path.abspath(words[0]))
    code = 0
    try:
        runpy.run_path(words[0], run_name="__main__")
    except SystemExit as e:
        if e.code is None:
            code = 0
        elif isinstance(e.code, int):
            code = e.code
        else:
            print(e.code, file=sys.stderr)
            code = 1
    except BaseException:
        traceback.print_exc()
        code = 1
    for stream in (sys.stdout, sys.stderr):
        try:
            stream.flush()
        except Exception:
            code = code or 1
    os._exit(code & 0xFF)


def main():
    requests = os.fdopen(3, "r")
    answers = os.fdopen(os.dup(3), "w")
    while True:
        cwd, capture, command = (requests.readline() for _ in range(3))
        if not command.endswith("\n"):
            return
        pid = os.fork()
        if pid == 0:
            try:
                child((requests, answers), cwd[:-1], capture[:-1], shlex.split(command))
            finally:
                os._exit(1)
        _, status = os.waitpid(pid, 0)
        answers.write(f"{os.waitstatus_to_exitcode(status)}\n")
        answers.flush()


if __name__ == "__main__":
    main()

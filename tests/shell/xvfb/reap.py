"""Runs a command and returns its status once every process it left behind
has ended too.

WebKit's helper processes outlive the shell by a moment and still write to
the run's cache folder then; the runner must not delete that folder under
them. As a child subreaper this process inherits them when the shell exits
and waits for each, for at most half a minute.

Usage: reap.py COMMAND [ARG]...
"""
import ctypes
import os
import signal
import subprocess
import sys

PR_SET_CHILD_SUBREAPER = 36


def main() -> int:
    if ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        print(f"reap.py: cannot become a subreaper: {os.strerror(ctypes.get_errno())}", file=sys.stderr)
    status = subprocess.call(sys.argv[1:])

    def give_up(*_):
        print("reap.py: processes still running after 30 s; not waiting for them", file=sys.stderr)
        sys.exit(status)

    signal.signal(signal.SIGALRM, give_up)
    signal.alarm(30)
    try:
        while True:
            os.wait()
    except ChildProcessError:
        pass
    return status


if __name__ == "__main__":
    sys.exit(main())

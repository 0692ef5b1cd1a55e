#!/usr/bin/env python3
"""The page's server as `make serve` starts it: a port it cannot have is one
line on standard error, with the port and the reason, and exit code 2; a free
port prints the address.

Usage: serve_test.py SERVE_PY
"""
import os
import socket
import subprocess
import sys
import tempfile


def run(serve, folder, port):
    return subprocess.run([sys.executable, serve, folder, port], capture_output=True, text=True,
                          timeout=30)


def main():
    serve = sys.argv[1]
    failures = []
    with tempfile.TemporaryDirectory() as folder, socket.socket() as busy:
        busy.bind(('127.0.0.1', 0))
        busy.listen()
        taken = str(busy.getsockname()[1])
        cases = [
            (taken, f'serve.py: port {taken}: Address already in use (PORT=0 takes any free port)\n'),
            ('abc', 'serve.py: port "abc": not a number from 0 to 65535\n'),
            ('65536', 'serve.py: port "65536": not a number from 0 to 65535\n'),
            ('-1', 'serve.py: port "-1": not a number from 0 to 65535\n'),
            ('', 'serve.py: port "": not a number from 0 to 65535\n'),
        ]
        for port, err in cases:
            r = run(serve, folder, port)
            if (r.returncode, r.stdout, r.stderr) != (2, '', err):
                failures.append(f'PORT={port!r}: exit {r.returncode}, stdout {r.stdout!r}, '
                                f'stderr {r.stderr!r}; wanted exit 2 and {err!r}')
        # A free port: the first line is the address, and the server stays up.
        p = subprocess.Popen([sys.executable, serve, folder, '0'], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
        try:
            line = p.stdout.readline()
            want = f'serving {folder} at http://127.0.0.1:'
            if not line.startswith(want) or p.poll() is not None:
                failures.append(f'PORT=0: {line!r}, wanted a line that starts {want!r}')
        finally:
            p.terminate()
            p.wait(timeout=30)
    for f in failures:
        print(f, file=sys.stderr)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())

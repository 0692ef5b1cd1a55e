#!/usr/bin/env python3
"""The page's server as `make serve` starts it: a port it cannot have or a
page folder that is not there is one line on standard error, with the reason,
and exit code 2; a free port prints the address, and a path the host cannot
name is answered 404.

`make serve` gives the server's line as its one message, without make's own
"Error 2" line beside it.

Usage: serve_test.py SERVE_PY PROJECT_FOLDER
"""
import http.client
import os
import socket
import subprocess
import sys
import tempfile


def run(serve, folder, port):
    """Exit code, standard output and standard error; a server that came up
    and stayed is ended after a while and answers as exit None."""
    try:
        r = subprocess.run([sys.executable, serve, folder, port], capture_output=True, text=True,
                           timeout=10)
        return r.returncode, r.stdout, r.stderr
    except subprocess.TimeoutExpired as e:
        return None, e.stdout, e.stderr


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
            ('\u00b2', 'serve.py: port "\u00b2": not a number from 0 to 65535\n'),
            ('\u0668\u0660', 'serve.py: port "\u0668\u0660": not a number from 0 to 65535\n'),
            ('8014\n', 'serve.py: port "8014\n": not a number from 0 to 65535\n'),
        ]
        missing = os.path.join(folder, 'page')
        runs = [(folder, port, err) for port, err in cases]
        runs.append((missing, '0', f'serve.py: no page folder "{missing}": run make web first\n'))
        for where, port, err in runs:
            code, out, got = run(serve, where, port)
            if (code, out, got) != (2, '', err):
                failures.append(f'PORT={port!r}: exit {code}, stdout {out!r}, '
                                f'stderr {got!r}; wanted exit 2 and {err!r}')
        # A free port: the first line is the address, and the server stays up.
        p = subprocess.Popen([sys.executable, serve, folder, '0'], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
        try:
            line = p.stdout.readline()
            want = f'serving {folder} at http://127.0.0.1:'
            if not line.startswith(want) or p.poll() is not None:
                failures.append(f'PORT=0: {line!r}, wanted a line that starts {want!r}')
            else:
                port = int(line[len(want):].split('/')[0])
                for path in ('/index.html%00.txt', '/%00'):
                    c = http.client.HTTPConnection('127.0.0.1', port, timeout=30)
                    try:
                        c.request('GET', path)
                        status = c.getresponse().status
                    except (OSError, http.client.HTTPException) as e:
                        status = f'no answer ({e})'
                    c.close()
                    if status != 404:
                        failures.append(f'GET {path}: {status}, wanted 404')
        finally:
            p.terminate()
            p.wait(timeout=30)
        err = p.stderr.read()
        if err:
            failures.append(f'the server wrote to standard error: {err!r}')
        # Under make, with the page taken as built: the port is refused first.
        r = subprocess.run(['make', '-s', '-C', sys.argv[2], '-o', 'web', 'serve', 'PORT=x',
                            f'SERVE_ERR={os.path.join(folder, "serve.err")}'],
                           capture_output=True, text=True, timeout=60)
        lines = r.stderr.splitlines()
        if r.returncode != 2 or len(lines) != 1 or 'port "x": not a number' not in r.stderr:
            failures.append(f'make serve PORT=x: exit {r.returncode}, stderr {r.stderr!r}; '
                            'wanted exit 2 and the one line of the server')
    for f in failures:
        print(f, file=sys.stderr)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())

#!/usr/bin/env python3
"""Serves the page's folder on 127.0.0.1 and prints its address.

Usage: serve.py FOLDER [PORT]   (PORT 0, the default, takes any free port)

Only the loopback address is bound: the page is for this machine's browser.
"""
import errno
import functools
import http.server
import os
import re
import sys


class PageHandler(http.server.SimpleHTTPRequestHandler):
    # Browsers compile a module as it downloads only when it comes as wasm.
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      '.wasm': 'application/wasm', '.js': 'text/javascript'}

    def log_message(self, format, *args):
        pass

    def send_head(self):
        # A path the host cannot name (a NUL byte in it) is a page that is
        # not there, not a fault of the server.
        try:
            return super().send_head()
        except ValueError:
            self.send_error(404, 'File not found')
            return None


def fail(line):
    """One line on standard error and exit code 2, never a traceback."""
    print(f'serve.py: {line}', file=sys.stderr)
    sys.exit(2)


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__.strip())
    folder = sys.argv[1]
    word = sys.argv[2] if len(sys.argv) == 3 else '0'
    # ASCII digits only: str.isdigit takes superscripts and other scripts' digits.
    if not re.fullmatch('[0-9]{1,5}', word) or int(word) > 65535:
        fail(f'port "{word}": not a number from 0 to 65535')
    port = int(word)
    if not os.path.isdir(folder):
        fail(f'no page folder "{folder}": run make web first')
    handler = functools.partial(PageHandler, directory=folder)
    try:
        server = http.server.ThreadingHTTPServer(('127.0.0.1', port), handler)
    except OSError as e:
        hint = ' (PORT=0 takes any free port)' if e.errno == errno.EADDRINUSE else ''
        fail(f'port {port}: {e.strerror}{hint}')
    with server:
        print(f'serving {folder} at http://127.0.0.1:{server.server_address[1]}/ (Ctrl-C ends)',
              flush=True)
        try:
            server.serve_forever()
        except KeyboardInterrupt:
            pass


if __name__ == '__main__':
    main()

#!/usr/bin/env python3
"""The page in headless Chromium, driven through its WebDriver.

Usage: page_test.py PAGE_FOLDER NATIVE_VMTEST [SCREENSHOT.png]

Serves the page on 127.0.0.1 and checks, as a user of the page would see it:
vmtest on the default PC prints the 18 record lines in their order and ends
with exit code 0, its VIRTUAL.MEM downloads at the size the native vmtest
leaves, its grid has a cell for each of the 252 frames; with no EMS driver,
60 cells; a bad option value is refused in the form in the native program's
own words and exit code; a run-time error shows its report and exit code;
the tones play when asked; a run stops at the Stop button; vmstress
verifies, and the grid follows it as it runs and replays it after. The
screenshot is of the page after the vmstress run.
Exit code 0 when every check passed.
"""
import base64
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
RUN_TIMEOUT_S = 600
SCREENSHOT_SCALE = 0.75
WORDS = ['street.', 'the', 'down', 'ran', 'cat', 'a', 'and', 'dog', 'A']
FAILURES = []


def check(ok, what):
    print(('ok      ' if ok else 'FAILED  ') + what, flush=True)
    if not ok:
        FAILURES.append(what)


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


class Browser:
    """The few WebDriver commands the test needs, over plain HTTP."""

    def __init__(self, downloads):
        self.port = free_port()
        self.driver = subprocess.Popen(['chromedriver', f'--port={self.port}'],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.base = f'http://127.0.0.1:{self.port}'
        for _ in range(100):
            try:
                if self.call('GET', '/status')['ready']:
                    break
            except OSError:
                pass
            time.sleep(0.1)
        options = {
            'args': ['--headless=new', '--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage',
                     '--window-size=1600,1000', '--autoplay-policy=no-user-gesture-required'],
            'prefs': {'download.default_directory': downloads,
                      'download.prompt_for_download': False},
        }
        if os.path.exists('/usr/bin/chromium'):
            options['binary'] = '/usr/bin/chromium'
        caps = {'capabilities': {'alwaysMatch': {'goog:chromeOptions': options}}}
        self.session = self.call('POST', '/session', caps)['sessionId']

    def call(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={'Content-Type': 'application/json'})
        with urllib.request.urlopen(req, timeout=RUN_TIMEOUT_S) as r:
            return json.load(r)['value']

    def s(self, method, path, body=None):
        return self.call(method, f'/session/{self.session}{path}', body)

    def go(self, url):
        self.s('POST', '/url', {'url': url})

    def js(self, script, *args):
        return self.s('POST', '/execute/sync', {'script': script, 'args': list(args)})

    def element(self, css):
        found = self.s('POST', '/element', {'using': 'css selector', 'value': css})
        return next(iter(found.values()))

    def click(self, css):
        self.s('POST', f'/element/{self.element(css)}/click', {})

    def type(self, css, text):
        e = self.element(css)
        self.s('POST', f'/element/{e}/clear', {})
        if text:
            self.s('POST', f'/element/{e}/value', {'text': text})

    def screenshot(self, path, scale):
        """The page down to the end of its content, at Scale of its size."""
        width, height = self.js('const r = document.querySelector("main").getBoundingClientRect();'
                                'return [document.documentElement.clientWidth, r.bottom + 16]')
        clip = {'x': 0, 'y': 0, 'width': width, 'height': height, 'scale': scale}
        shot = self.s('POST', '/goog/cdp/execute',
                      {'cmd': 'Page.captureScreenshot', 'params': {'format': 'png', 'clip': clip}})
        with open(path, 'wb') as f:
            f.write(base64.b64decode(shot['data']))

    def close(self):
        try:
            self.s('DELETE', '')
        finally:
            self.driver.terminate()
            self.driver.wait()


def run_page(b, program, fields, sound=False, stop=False):
    """Sets the form as asked (every other field empty) and runs; the page's state after,
    with the page faults the grid counted while the run was still going."""
    b.click(f'input[name=program][value={program}]')
    if b.js('return document.querySelector("[name=sound]").checked') != sound:
        b.click('[name=sound]')
    for name in ('heap', 'ems-pages', 'ems-free', 'records', 'seed'):
        if b.js(f'return !document.querySelector("[name={name}]").closest("fieldset").disabled'):
            b.type(f'[name={name}]', fields.get(name, ''))
    b.click(f'select[name=ems] option[value="{fields.get("ems", "")}"]')
    started = time.monotonic()
    b.click('#run')
    running_faults = set()
    slowest = 0.0
    while True:
        asked = time.monotonic()
        state, faults = b.js('return [document.body.dataset.state, '
                             'Number(document.getElementById("faults").textContent)]')
        slowest = max(slowest, time.monotonic() - asked)
        if state == 'done':
            break
        running_faults.add(faults)
        if stop:
            b.click('#stop')
        if time.monotonic() - started > RUN_TIMEOUT_S:
            raise TimeoutError(f'{program} did not end in the page')
        time.sleep(0.05)
    if sound:
        while b.js('return document.body.dataset.sound || ""') == '' and \
                time.monotonic() - started < RUN_TIMEOUT_S:
            time.sleep(0.1)
    return b.js('''return {
        running_faults: arguments[0],
        slowest_answer_s: arguments[1],
        sound: document.body.dataset.sound || null,
        note: document.getElementById("note").hidden ? "" : document.getElementById("note").textContent,
        stderr: document.getElementById("stderr").textContent,
        console: document.getElementById("console").textContent,
        exit: document.getElementById("exit").dataset.code,
        exitText: document.getElementById("exit").textContent,
        refusal: document.getElementById("refusal").hidden ? null
                 : document.getElementById("refusal").textContent,
        refused: [...document.querySelectorAll(".refused")].map(e => e.name),
        conv: document.querySelectorAll("#conv .cell").length,
        empty: document.querySelectorAll(".grid .cell.empty").length,
        dirty: document.querySelectorAll(".grid .cell.dirty").length,
        pages: [...document.querySelectorAll(".grid .cell")].map(c => c.textContent).join(" "),
        ems: document.querySelectorAll("#ems .cell").length,
        faults: Number(document.getElementById("faults").textContent),
        downloads: Object.fromEntries([...document.querySelectorAll("#downloads a")]
                   .map(a => [a.download, Number(a.dataset.size)]))}''', sorted(running_faults), slowest)


def record_lines(console):
    """The listing's record lines, in the order printed."""
    return [l for l in console.splitlines() if re.match(r'(Record number |Has random number )', l)]


def listing_in_order(lines):
    if len(lines) != 18:
        return False
    for k, word in enumerate(WORDS):
        if lines[2 * k] != f'Record number {k + 1}':
            return False
        if not re.fullmatch(r'Has random number \d+ {8}' + re.escape(word), lines[2 * k + 1]):
            return False
    return True


def native(vmtest, args, program='vmtest'):
    binary = os.path.join(os.path.dirname(vmtest), program)
    work = tempfile.mkdtemp(prefix='tavemor-native-')
    try:
        r = subprocess.run([binary, *args], cwd=work, capture_output=True, text=True, timeout=300)
        size = os.path.getsize(os.path.join(work, 'VIRTUAL.MEM')) if r.returncode == 0 else None
        return r.returncode, r.stderr if program == 'vmtest' else r.stdout, size
    finally:
        shutil.rmtree(work)


# What a vmstress report says of its workload, without the times: the same
# seed must give the same operations and paging wherever it runs.
def workload_of(report):
    ops = re.search(r'on the PC: (\d+) operations', report)
    paging = re.search(r'page faults: .*', report)
    return (ops.group(1) if ops else None, paging.group(0) if paging else None)


def wait_for_file(path):
    for _ in range(200):
        if os.path.exists(path) and not os.path.exists(path + '.crdownload'):
            return True
        time.sleep(0.1)
    return False


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__.strip())
    page, vmtest = sys.argv[1], os.path.abspath(sys.argv[2])
    shot = sys.argv[3] if len(sys.argv) == 4 else os.path.join(os.path.dirname(page.rstrip('/')),
                                                               'page-test.png')
    downloads = tempfile.mkdtemp(prefix='tavemor-downloads-')
    server = subprocess.Popen([sys.executable, os.path.join(ROOT, 'web', 'serve.py'), page, '0'],
                              stdout=subprocess.PIPE, text=True)
    browser = None
    try:
        address = re.search(r'http://127\.0\.0\.1:\d+/', server.stdout.readline()).group(0)
        browser = Browser(downloads)
        browser.go(address)

        r = run_page(browser, 'vmtest', {})
        check(listing_in_order(record_lines(r['console'])),
              'vmtest, default PC: the 18 record lines in order')
        check(r['exit'] == '0', f'vmtest, default PC: exit code 0 (page says {r["exit"]!r})')
        check(r['console'].startswith('LIM Expanded Memory Manager') and '\x1b' not in r['console'],
              'vmtest, default PC: the console starts after the clear screen, with no escapes')
        check(r['conv'] + r['ems'] == 252 and r['ems'] == 192,
              f'vmtest, default PC: 252 frame cells, 192 of them EMS (page has {r["conv"]} + {r["ems"]})')
        code, _, size = native(vmtest, ['--turbo'])
        browser.click('#download-VIRTUAL-MEM')
        got = os.path.join(downloads, 'VIRTUAL.MEM')
        check(code == 0 and wait_for_file(got) and os.path.getsize(got) == size,
              f'VIRTUAL.MEM downloaded at the native run\'s size ({size} bytes)')

        for field, value, args in [('heap', '12x', ['--heap', '12x']),
                                   ('ems-free', '200', ['--ems-free', '200'])]:
            r = run_page(browser, 'vmtest', {field: value})
            code, err, _ = native(vmtest, args)
            words = err.strip()
            check(code == 2 and r['refusal'] == f'{words}\nexit code 2' and r['refused'] == [field]
                  and r['console'] == '',
                  f'{" ".join(args)}: refused in the form as the command line does ({words!r})')

        r = run_page(browser, 'vmtest', {'heap': '8'})
        code, _, _ = native(vmtest, ['--turbo', '--heap', '8'])
        report = 'Runtime error 203 at InitVirtual.'
        check(code == 203 and r['exit'] == '203' and r['console'].splitlines()[-1:] == [report],
              f'vmtest --heap 8: "{report}" on the console and exit code 203, as natively')

        r = run_page(browser, 'vmtest', {'ems': 'none'}, sound=True)
        check(r['exit'] == '0' and r['conv'] == 60 and r['ems'] == 0,
              f'vmtest --ems none: 60 frame cells (page has {r["conv"]} + {r["ems"]})')
        check(r['sound'] in ('playing', 'played') and r['stderr'] == '' and r['note'] == '',
              f'vmtest --ems none: the speaker\'s tones play when asked ({r["sound"]})')

        r = run_page(browser, 'vmstress', {}, stop=True)
        check(r['exitText'] == 'stopped: by the Stop button' and r['downloads'] == {}
              and 'verified' not in r['console'],
              f'vmstress: stopped by the Stop button ({r["exitText"]!r}, {r["faults"]} page faults)')

        r = run_page(browser, 'vmstress', {})
        rate = re.search(r'on the PC: .*: (\d+) operations/s', r['console'])
        check('verified' in r['console'] and r['exit'] == '0', 'vmstress, default PC: verified')
        _, report, _ = native(vmtest, ['--turbo'], 'vmstress')
        check(workload_of(r['console']) == workload_of(report) and None not in workload_of(report),
              f'vmstress: the same operations and paging as natively {workload_of(report)}')
        check(r['faults'] > 0 and r['conv'] + r['ems'] == 252,
              f'vmstress: the grid counted {r["faults"]} page faults over 252 cells')
        during = [n for n in r['running_faults'] if 0 < n < r['faults']]
        check(len(during) >= 2, f'vmstress: the grid counted page faults while the run went '
              f'({", ".join(map(str, during[:5]))}{", ..." if len(during) > 5 else ""})')
        check(r['empty'] == 0 and r['dirty'] > 0,
              f'vmstress: at its end every frame shows a page ({r["dirty"]} of them dirty)')
        print(f'vmstress in the page: {rate.group(1) if rate else "?"} operations/s; the page '
              f'answered within {r["slowest_answer_s"] * 1000:.0f} ms while it ran', flush=True)
        middle = browser.js('''const s = document.getElementById("slider");
            s.value = String(Math.floor(Number(s.max) / 2));
            s.dispatchEvent(new Event("input"));
            return {faults: Number(document.getElementById("faults").textContent),
                    empty: document.querySelectorAll(".grid .cell.empty").length,
                    pages: [...document.querySelectorAll(".grid .cell")].map(c => c.textContent)
                           .join(" ")}''')
        check(0 < middle['faults'] < r['faults'] and middle['empty'] == 0
              and middle['pages'] != r['pages'],
              f'vmstress: the slider replays the pool halfway ({middle["faults"]} page faults, '
              f'{middle["empty"]} frames without a page)')
        browser.js('''const s = document.getElementById("slider");
            s.value = s.max; s.dispatchEvent(new Event("input"));''')
        browser.js('window.scrollTo(0, 0)')
        browser.screenshot(shot, SCREENSHOT_SCALE)
        print(f'screenshot: {shot}', flush=True)
    finally:
        if browser:
            browser.close()
        server.terminate()
        server.wait()
        shutil.rmtree(downloads, ignore_errors=True)
    if FAILURES:
        sys.exit(f'{len(FAILURES)} check(s) failed')


if __name__ == '__main__':
    main()

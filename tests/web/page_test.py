#!/usr/bin/env python3
"""The page in headless Chromium, driven through its WebDriver.

Usage: page_test.py PAGE_FOLDER NATIVE_VMTEST [SCREENSHOT_FOLDER]

Serves the page on 127.0.0.1 and checks, as a user of the page would see it:
vmtest on the default PC prints the 18 record lines in their order and ends
with exit code 0, its VIRTUAL.MEM downloads at the size the native vmtest
leaves, its grid has a cell for each of the 252 frames; with no EMS driver,
60 cells and no EMS part, the EMS fields disabled; a bad option value is
refused in the form in the native program's own words, once, and its exit
code; a run-time error shows its report and exit code; the tones play when
asked; a run stops at the Stop button and offers its console and its trace;
vmstress verifies, and while it runs the grid shows frame 0 holding page 0
and dirty and stayed cells appear; it replays after. The small PC's moves
step by step, in words, are those of the native trace of the same run; play
moves on and pauses; a cell's details come by keyboard; at 390 px nothing is
wider than the screen. Every trace the page writes passes the trace checker
(trace_check, built beside the native programs). Screenshots of each are
saved in SCREENSHOT_FOLDER (by default the page folder's parent).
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

from pathlib import Path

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

    def keys(self, css, text):
        self.s('POST', f'/element/{self.element(css)}/value', {'text': text})

    def phone(self, width, height):
        """Shows the page as a phone of that size would (None: as the desktop window)."""
        if width is None:
            self.s('POST', '/goog/cdp/execute',
                   {'cmd': 'Emulation.clearDeviceMetricsOverride', 'params': {}})
            return
        self.s('POST', '/goog/cdp/execute',
               {'cmd': 'Emulation.setDeviceMetricsOverride',
                'params': {'width': width, 'height': height, 'deviceScaleFactor': 1, 'mobile': True}})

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
                      {'cmd': 'Page.captureScreenshot',
                       'params': {'format': 'png', 'clip': clip, 'captureBeyondViewport': True}})
        with open(path, 'wb') as f:
            f.write(base64.b64decode(shot['data']))

    def close(self):
        try:
            self.s('DELETE', '')
        finally:
            self.driver.terminate()
            self.driver.wait()


def run_page(b, program, fields, sound=False, stop=False, click='#run', shot=None):
    """Sets the form as asked (every other field empty) and runs; the page's state after,
    with what the grid showed while the run was still going. With no Click, the run the page
    has just begun by itself."""
    if click:
        b.click(f'input[name=program][value={program}]')
        if b.js('return document.querySelector("[name=sound]").checked') != sound:
            b.click('[name=sound]')
        b.click(f'select[name=ems] option[value="{fields.get("ems", "")}"]')
        for name in ('heap', 'ems-pages', 'ems-free', 'records', 'seed'):
            if b.js(f'return !document.querySelector("[name={name}]").closest("fieldset:disabled")'):
                b.type(f'[name={name}]', fields.get(name, ''))
    started = time.monotonic()
    if click:
        b.click(click)
    running_faults = set()
    running = {'frame0': set(), 'dirty': 0, 'stayed': 0, 'polls': 0, 'slider_behind': 0}
    slowest = 0.0
    while True:
        asked = time.monotonic()
        state, faults, frame0, dirty, stayed, slider = b.js(
            'const c = document.querySelector("#conv .cell");'
            'const s = document.getElementById("slider");'
            'return [document.body.dataset.state, '
            'Number(document.getElementById("faults").textContent), c ? c.textContent : null, '
            'document.querySelectorAll(".grid .cell.dirty").length, '
            'document.querySelectorAll(".grid .cell.stayed").length, [s.value, s.max]]')
        slowest = max(slowest, time.monotonic() - asked)
        if state == 'done':
            break
        running_faults.add(faults)
        if frame0 is not None:
            running['polls'] += 1
            running['frame0'].add(frame0)
            running['dirty'] = max(running['dirty'], dirty)
            running['stayed'] = max(running['stayed'], stayed)
            # While the run goes the pool shows its latest moment, and the slider with it.
            if state == 'running' and abs(float(slider[0]) - float(slider[1])) > 1:
                running['slider_behind'] += 1
            if shot and 0 < faults and dirty and stayed:
                b.screenshot(shot, SCREENSHOT_SCALE)
                shot = None
        if stop and frame0 is not None:
            # Once the trace has begun to come, so that there is one to offer;
            # clicked from the page, since WebDriver's click waits for the page
            # to settle, which a run that draws does not.
            b.js('document.getElementById("stop").click()')
        if time.monotonic() - started > RUN_TIMEOUT_S:
            raise TimeoutError(f'{program} did not end in the page')
        time.sleep(0.02)
    at_done = b.js('''const s = document.getElementById("slider");
        return {playing: document.body.dataset.playing || "", slider: [Number(s.value), Number(s.max)],
                moment: document.getElementById("moment").textContent,
                console: document.getElementById("console").textContent,
                speed: document.getElementById("speed").value,
                pool_top: document.getElementById("pool-view").getBoundingClientRect().top,
                view_height: innerHeight}''')
    # The page plays the run again from its start; the end is a click away.
    b.js('const e = document.getElementById("to-end"); if (!e.disabled) e.click()')
    if sound:
        while b.js('return document.body.dataset.sound || ""') == '' and \
                time.monotonic() - started < RUN_TIMEOUT_S:
            time.sleep(0.1)
    r = b.js('''return {
        running_faults: arguments[0],
        drawn_while_running: (document.body.dataset.runningFaults || "").trim().split(" ")
                             .filter(Boolean).map(Number),
        slowest_answer_s: arguments[1],
        stderr_shown: !document.getElementById("stderr").hidden,
        ems_shown: !document.getElementById("ems").hidden,
        log: [...document.querySelectorAll("#log li")].map(l => l.textContent),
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
        counts: ["faults", "write-backs", "exchanges"].map(
                id => document.getElementById(id).textContent),
        downloads: Object.fromEntries([...document.querySelectorAll("#downloads a")]
                   .map(a => [a.download, Number(a.dataset.size)]))}''', sorted(running_faults), slowest)
    r['running'] = running
    r['at_done'] = at_done
    return r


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


def fetch(b, downloads, name):
    """Downloads the page's file of that name into Downloads; its path, or None."""
    link = '#download-' + re.sub(r'\W', '-', name)
    if not b.js(f'return document.querySelector("{link}") !== null'):
        return None
    b.click(link)
    got = os.path.join(downloads, name)
    return got if wait_for_file(got) else None


def trace_check(checker, path):
    """The trace checker's figures and faults for the trace at Path."""
    r = subprocess.run([checker, path], capture_output=True, text=True, timeout=300)
    lines = r.stdout.splitlines()
    figures = json.loads(lines[0]) if lines and lines[0].startswith('{') else {}
    return r.returncode, figures, lines[1:] + r.stderr.splitlines()


def check_page_trace(checker, path, what, report=None, dangling_ok=False):
    """A trace the page wrote passes the checker, with the counts of the program's report."""
    if path is None:
        check(False, f'{what}: the page offers its trace')
        return {}
    code, f, faults = trace_check(checker, path)
    check(code == 0 and (dangling_ok or f.get('dangling') == 0),
          f'{what}: the page\'s trace passes the trace checker '
          f'({f.get("residency")} residency slices, {f.get("arrows")} arrows{"; " if faults else ""}'
          f'{"; ".join(faults[:3])})')
    if report:
        paging = re.search(r'page faults: (\d+), write-backs: (\d+), EMS exchanges: (\d+)', report)
        frames = re.search(r'(\d+) frames \(', report)
        want = (int(frames.group(1)), *map(int, paging.groups())) if paging and frames else None
        got = (f.get('frames'), f.get('page ins'), f.get('write-backs'), f.get('exchanges'))
        check(want == got and f.get('residency') == got[0] + got[1] + 2 * got[3]
              and f.get('arrows') == got[2] + 2 * got[3],
              f'{what}: the trace\'s frames and moves are the report\'s {want}')
    os.remove(path)
    return f


def moves_in_words(trace):
    """The page's words for each page fault and exchange of a trace, in order."""
    lines = []
    for e in json.loads(trace)['traceEvents']:
        a = e.get('args', {})
        if e.get('ph') != 'i' or e.get('tid') != 1:
            continue
        if e['name'] == 'page in':
            how = 'written back' if a['written back'] == 1 else 'left clean'
            lines.append(f'page fault: page {a["page"]} into frame {a["frame index"]}; '
                         f'page {a["replaced"]} {how}')
        elif e['name'] == 'exchange':
            lines.append(f'exchange: stayed page {a["stayed page"]} into conventional frame '
                         f'{a["conventional frame"]}; page {a["to expanded"]} to frame '
                         f'{a["expanded frame"]} (EMS page {a["ems page"]}, half '
                         f'{1 if a["ems offset"] else 0})')
    return lines


def native_trace(vmtest, args, program):
    """The native run's report, trace and reference string, and vmreplay's CSV of the string."""
    folder = os.path.dirname(vmtest)
    work = tempfile.mkdtemp(prefix='tavemor-native-')
    try:
        r = subprocess.run([os.path.join(folder, program), *args, '--trace', 't.json',
                            '--refs', 'refs.bin'], cwd=work, capture_output=True, text=True,
                           timeout=300)
        csv = subprocess.run([os.path.join(folder, 'vmreplay'), 'refs.bin', '--csv', '-'], cwd=work,
                             capture_output=True, text=True, timeout=300).stdout
        return r.stdout, Path(work, 't.json').read_text(), Path(work, 'refs.bin').read_bytes(), csv
    finally:
        shutil.rmtree(work)


def page_ins(trace):
    """Each page fault of a trace as its "page in" tells it: the page it replaced, in which frame."""
    return [[e['args']['replaced'], e['args']['frame index']] for e in json.loads(trace)['traceEvents']
            if e.get('ph') == 'i' and e.get('tid') == 1 and e['name'] == 'page in']


def why_box(b):
    return b.js('''const box = document.getElementById("why");
        return {hidden: box.hidden, rule: document.getElementById("why-rule").textContent,
                rows: [...document.querySelectorAll("#why-rows tr")].map(tr => ({
                    role: tr.className, page: Number(tr.dataset.page), frame: Number(tr.dataset.frame),
                    stamp: tr.querySelector(".stamp") ? Number(tr.querySelector(".stamp").textContent
                           .replace(/,/g, "")) : null}))}''')


def ranking_sound(box, replaced, frame):
    """The box names the trace's victim first, its runner-up next, the rest by stamp, stayed last."""
    rows = box['rows']
    ranked = [r for r in rows if r['role'] != 'never']
    stamps = [r['stamp'] for r in ranked]
    return (not box['hidden'] and len(ranked) >= 2 and ranked[0]['role'] == 'victim'
            and [ranked[0]['page'], ranked[0]['frame']] == [replaced, frame]
            and ranked[1]['role'] == 'runner-up' and stamps == sorted(stamps)
            and rows == ranked + [r for r in rows if r['role'] == 'never']
            and '512 ticks younger' in box['rule'])


def current_log_line(b):
    return b.js('const c = document.querySelector("#log li.current");'
                'return c ? c.textContent : null')


def details(b):
    return b.js('return Object.fromEntries([...document.querySelectorAll("#details dd")]'
                '.map(d => [d.dataset.field, d.textContent]))')


def overflowing(b):
    """The elements that reach past the right edge of the viewport."""
    return b.js('''const w = document.documentElement.clientWidth;
        const out = [...document.querySelectorAll("body *")].filter(e => {
            const r = e.getBoundingClientRect();
            return r.width > 0 && r.right > w + 0.5 && !e.closest("[hidden]"); })
            .map(e => e.tagName + (e.id ? "#" + e.id : ""));
        return [w, document.documentElement.scrollWidth, out.slice(0, 8)]''')


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__.strip())
    page, vmtest = sys.argv[1], os.path.abspath(sys.argv[2])
    shots = sys.argv[3] if len(sys.argv) == 4 else os.path.dirname(page.rstrip('/'))
    os.makedirs(shots, exist_ok=True)
    shot = lambda name: os.path.join(shots, f'page-{name}.png')
    checker = os.path.join(os.path.dirname(os.path.dirname(vmtest)), 'tests', 'trace_check')
    downloads = tempfile.mkdtemp(prefix='tavemor-downloads-')
    server = subprocess.Popen([sys.executable, os.path.join(ROOT, 'web', 'serve.py'), page, '0'],
                              stdout=subprocess.PIPE, text=True)
    browser = None
    try:
        address = re.search(r'http://127\.0\.0\.1:\d+/', server.stdout.readline()).group(0)
        browser = Browser(downloads)
        browser.go(address)
        check(browser.js('return document.querySelector("[name=program]:checked").value')
              == 'vmstress', 'vmstress is the program the page starts with')

        r = run_page(browser, 'vmtest', {})
        check(listing_in_order(record_lines(r['console'])),
              'vmtest, default PC: the 18 record lines in order')
        check(r['exit'] == '0', f'vmtest, default PC: exit code 0 (page says {r["exit"]!r})')
        check(r['console'].startswith('LIM Expanded Memory Manager') and '\x1b' not in r['console'],
              'vmtest, default PC: the console starts after the clear screen, with no escapes')
        check(r['conv'] + r['ems'] == 252 and r['ems'] == 192 and r['ems_shown'],
              f'vmtest, default PC: 252 frame cells, 192 of them EMS (page has {r["conv"]} + {r["ems"]})')
        code, _, size = native(vmtest, ['--turbo'])
        got = fetch(browser, downloads, 'VIRTUAL.MEM')
        check(code == 0 and got and os.path.getsize(got) == size,
              f'VIRTUAL.MEM downloaded at the native run\'s size ({size} bytes)')
        check_page_trace(checker, fetch(browser, downloads, 'vmtest-trace.json'), 'vmtest')

        for field, value, args in [('heap', '12x', ['--heap', '12x']),
                                   ('ems-free', '200', ['--ems-free', '200'])]:
            r = run_page(browser, 'vmtest', {field: value})
            code, err, _ = native(vmtest, args)
            words = err.strip()
            check(code == 2 and r['refusal'] == words and r['refused'] == [field]
                  and r['console'] == '' and r['exit'] == '2' and not r['stderr_shown'],
                  f'{" ".join(args)}: refused in the form as the command line does ({words!r}), '
                  f'once, with exit code 2')

        r = run_page(browser, 'vmtest', {'heap': '8'})
        code, _, _ = native(vmtest, ['--turbo', '--heap', '8'])
        report = 'Runtime error 203 at InitVirtual.'
        check(code == 203 and r['exit'] == '203' and r['console'].splitlines()[-1:] == [report],
              f'vmtest --heap 8: "{report}" on the console and exit code 203, as natively')

        browser.click('select[name=ems] option[value="none"]')
        check(browser.js('return document.querySelector("[name=ems-pages]").closest('
                         '"fieldset:disabled") !== null'),
              'EMS driver none: the EMS fields are disabled')
        r = run_page(browser, 'vmtest', {'ems': 'none'}, sound=True)
        check(r['exit'] == '0' and r['conv'] == 60 and r['ems'] == 0 and not r['ems_shown'],
              f'vmtest --ems none: 60 frame cells and no EMS part (page has {r["conv"]} + {r["ems"]})')
        check(r['sound'] in ('playing', 'played') and r['stderr'] == '' and r['note'] == '',
              f'vmtest --ems none: the speaker\'s tones play when asked ({r["sound"]})')

        # A run long enough that the Stop comes before its end.
        r = run_page(browser, 'vmstress', {'records': '12000', 'ems': 'none'}, stop=True)
        check(r['exitText'] == 'stopped: by the Stop button' and 'verified' not in r['console']
              and 'vmstress-console.txt' in r['downloads'],
              f'vmstress: stopped by the Stop button ({r["exitText"]!r}, {r["faults"]} page faults), '
              f'its console offered')
        check_page_trace(checker, fetch(browser, downloads, 'vmstress-trace-stopped.json'),
                         'vmstress stopped', dangling_ok=True)

        r = run_page(browser, 'vmstress', {}, shot=shot('running'))
        rate = re.search(r'on the PC: .*: (\d+) operations/s', r['console'])
        check('verified' in r['console'] and r['exit'] == '0', 'vmstress, default PC: verified')
        _, native_report, _ = native(vmtest, ['--turbo'], 'vmstress')
        check(workload_of(r['console']) == workload_of(native_report)
              and None not in workload_of(native_report),
              f'vmstress: the same operations and paging as natively {workload_of(native_report)}')
        check(r['faults'] > 0 and r['conv'] + r['ems'] == 252,
              f'vmstress: the grid counted {r["faults"]} page faults over 252 cells')
        # What the polls saw, and what the page drew between them.
        during = sorted({n for n in r['running_faults'] + r['drawn_while_running']
                         if 0 < n < r['faults']})
        check(len(during) >= 2, f'vmstress: the grid counted page faults while the run went '
              f'({", ".join(map(str, during[:5]))}{", ..." if len(during) > 5 else ""})')
        run = r['running']
        check(run['polls'] > 0 and run['frame0'] == {'0'} and run['dirty'] > 0 and run['stayed'] > 0,
              f'vmstress: while it ran, frame 0 held page 0 ({sorted(run["frame0"])}) and dirty '
              f'({run["dirty"]}) and stayed ({run["stayed"]}) cells showed')
        check(r['empty'] == 0 and r['dirty'] > 0,
              f'vmstress: at its end every frame shows a page ({r["dirty"]} of them dirty)')
        check(run['slider_behind'] == 0,
              f'vmstress: while it ran the slider stood at the moment shown '
              f'({run["slider_behind"]} of {run["polls"]} looks behind)')
        print(f'vmstress in the page: {rate.group(1) if rate else "?"} operations/s; the page '
              f'answered within {r["slowest_answer_s"] * 1000:.0f} ms while it ran', flush=True)
        page_trace = fetch(browser, downloads, 'vmstress-trace.json')
        # The replay of the page's reference string against its trace, fault by fault.
        want_faults = page_ins(Path(page_trace).read_text()) if page_trace else None
        got_faults = browser.js('return replay && replay.moves.filter(m => m.kind === "page fault")'
                                '.map(m => [m.victim, m.frame])')
        check(want_faults and got_faults == want_faults,
              f'vmstress: the replay\'s victim is the trace\'s at each of its '
              f'{len(want_faults or [])} page faults (the page: '
              f'{browser.js("return document.body.dataset.replayCheck")})')
        check_page_trace(checker, page_trace, 'vmstress', report=r['console'])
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

        r = run_page(browser, 'vmstress', {'ems': 'none'})
        check(r['exit'] == '0' and r['conv'] == 60 and not r['ems_shown'],
              'vmstress --ems none: verified on 60 conventional frames, no EMS part')
        check_page_trace(checker, fetch(browser, downloads, 'vmstress-trace.json'),
                         'vmstress --ems none', report=r['console'])

        # The pool not drawn: the counts are the report's.
        browser.click('[name=pool]')
        r = run_page(browser, 'vmstress', {})
        browser.click('[name=pool]')
        paging = re.search(r'page faults: (\d+), write-backs: (\d+), EMS exchanges: (\d+)',
                           r['console'])
        check(paging is not None and r['counts'] == list(paging.groups()) and r['conv'] == 0,
              f'vmstress without the pool: the counts {r["counts"]} are the report\'s')

        # The small PC, a move at a time, against the native trace of the same run.
        r = run_page(browser, 'vmstress', {}, click='#small-pc')
        small = ['--turbo', '--heap', '100000', '--ems-free', '8', '--records', '1000', '--seed', '3']
        native_out, trace, native_refs, native_csv = native_trace(vmtest, small, 'vmstress')
        want = moves_in_words(trace)
        faults = page_ins(trace)
        page_refs = fetch(browser, downloads, 'vmstress-refs.bin')
        check(page_refs is not None and Path(page_refs).read_bytes() == native_refs,
              f'small PC: the page offers the run\'s reference string, the native run\'s byte for byte '
              f'({len(native_refs)} bytes)')
        # Every fault's victim as the page ranks it, against the trace's page-ins.
        victims = browser.js('''if (!replay) return null;
            const out = [];
            for (let k = 0; k < replay.faults; ++k) {
                const v = replay.rankingAt(k).rows.find(r => !r.stayed);
                out.push([v.page, v.place]);
            }
            return out''')
        check(victims == faults and browser.js('return document.body.dataset.replayCheck') == 'agrees',
              f'small PC: the ranking\'s victim is the trace\'s at each of its {len(faults)} page faults '
              f'(first difference: {next((k for k, (a, b) in enumerate(zip(victims or [], faults)) if a != b), None)})')
        for _ in range(200):
            if browser.js('return document.body.dataset.curves !== undefined'):
                break
            time.sleep(0.1)
        curves = browser.js('return document.body.dataset.curves')
        check(bool(native_csv) and curves == native_csv,
              f'small PC: the what-if curves are vmreplay\'s CSV of the native run '
              f'({len(native_csv.splitlines())} lines; the page has {len((curves or "").splitlines())})')
        check(r['exit'] == '0' and 'verified' in r['console'] and len(want) > 100
              and workload_of(r['console']) == workload_of(native_out),
              f'small PC: verified, with the paging of the native run ({len(want)} moves)')
        d = r['at_done']
        check(d['playing'] == 'yes' and d['speed'] == '3' and d['slider'][0] < 0.05 * d['slider'][1]
              and 'verified' not in d['console'] and 'Started anew.' in d['console'],
              f'small PC: at its end the run plays again from its start at 3 moves/s, the console in '
              f'step ({d["moment"]!r}, slider {d["slider"][0]:.0f} of {d["slider"][1]:.0f}, the report '
              f'not yet shown)')
        check(re.fullmatch(r'(start-up, before the first of [\d,]+ moves|after move [\d,]+ of [\d,]+)'
                           r' \(\d+% of the run\)', d['moment']) is not None,
              f'small PC: the position is told in moves ({d["moment"]!r})')
        charts = browser.js('''return ["chart", "dirty-chart"].map(id => [...document.querySelectorAll(
            "#" + id + " text[text-anchor=end]")].filter(t => Number(t.getAttribute("x")) < 40)
            .map(t => t.textContent))''')
        check(charts == [[f'{2318:,}', '0'], ['28', '0']],
              f'small PC: one scale on each chart\'s axis (page faults, frames): {charts}')
        browser.js('const s = document.getElementById("slider"); s.value = "0";'
                   's.dispatchEvent(new Event("input"))')
        browser.click('#step-kind option[value=""]')
        stepped = []
        for _ in range(12):
            browser.click('#next')
            stepped.append(current_log_line(browser))
        check(stepped == want[:12], 'small PC: "next" steps through the moves in the native '
              f'trace\'s order, in words (first: {stepped[0]!r})')
        in_view = browser.js('''const l = document.getElementById("log").getBoundingClientRect();
            const c = document.querySelector("#log li.current").getBoundingClientRect();
            return [document.getElementById("log").scrollHeight >
                    document.getElementById("log").clientHeight, c.top >= l.top - 1 && c.bottom <= l.bottom + 1]''')
        check(in_view == [True, True], f'small PC: the log, overflowing, keeps the current move in view '
              f'(overflows, in view: {in_view})')
        browser.click('#conv .cell')
        browser.click('#step-kind option[value="write-back"]')
        browser.click('#next')
        wb = current_log_line(browser)
        wb_frame, victim = re.search(r'into frame (\d+); page (\d+) written back', wb or '').groups()
        drawn = browser.js('''const v = document.querySelector("#move-view .leaves .cell.dirty");
            return [v ? v.textContent : null,
                    !!document.querySelector("#move-view .leaves .swapfile.written")]''')
        check(drawn == [victim, True] and details(browser).get('frame') == wb_frame,
              f'small PC: at a write-back the victim page {victim} is drawn leaving to the swap file '
              f'({drawn}) and the details follow the step from frame 0 to frame {wb_frame}')
        first_wb = next((w for w in want[12:] if w.endswith('written back')), None)
        browser.click('#step-kind option[value="exchange"]')
        browser.click('#next')
        ex = current_log_line(browser)
        conv = re.search(r'into conventional frame (\d+)', ex or '').group(1)
        look = browser.js('''const c = document.querySelector(`.grid .cell[data-frame="${arguments[0]}"]`);
            const st = getComputedStyle(c), mark = getComputedStyle(c, "::after");
            return {classes: [...c.classList].filter(k => ["stayed", "changed", "chosen"].includes(k)),
                    border: st.borderTopColor, ring: st.boxShadow, outline: st.outlineStyle,
                    mark: mark.backgroundColor}''', conv)
        ex_details = details(browser)
        check(look['classes'] == ['stayed', 'changed', 'chosen'] and ex_details.get('frame') == conv
              and ex_details.get('stayed', '').startswith('yes'),
              f'small PC: at the exchange conventional frame {conv} is framed as stayed at once and its '
              f'details say so ({look["classes"]}, stayed: {ex_details.get("stayed")!r})')
        check(look['border'] == 'rgb(34, 85, 204)' and 'rgb(208, 2, 27)' in look['ring']
              and look['outline'] == 'none' and look['mark'] == 'rgb(0, 0, 0)',
              f'small PC: stayed, changed and chosen each show, none over another ({look})')
        browser.click('#step-kind option[value=""]')
        browser.click('#prev')
        back = current_log_line(browser)
        before_ex = want[want.index(ex) - 1] if ex in want else None
        wb_fault = int(browser.js('return document.getElementById("faults").textContent')) - 1
        box = why_box(browser)
        check(ranking_sound(box, *faults[wb_fault]),
              f'small PC: at the page fault shown "why this victim" ranks the trace\'s victim '
              f'{faults[wb_fault]} first, the runner-up beside it, stayed frames apart '
              f'({[(r["role"], r["page"]) for r in box["rows"][:3]]})')
        check(wb == first_wb and ex and ex.startswith('exchange:') and back == before_ex,
              f'small PC: steps to the next write-back ({wb!r}), the next exchange ({ex!r}) and '
              f'back to the move before it')
        browser.click('#speed option[value="100"]')
        before = browser.js('return document.getElementById("moment").textContent')
        browser.click('#play')
        time.sleep(0.6)
        playing = browser.js('return document.body.dataset.playing || ""')
        browser.click('#play')
        paused = browser.js('return document.getElementById("moment").textContent')
        time.sleep(0.3)
        still = browser.js('return [document.getElementById("moment").textContent, '
                           'document.body.dataset.playing || ""]')
        check(playing == 'yes' and paused != before and still == [paused, ''],
              f'small PC: play moves on ({before!r} to {paused!r}) and pause holds')
        shades = browser.js('return [...new Set([...document.querySelectorAll(".grid .cell.dirty")]'
                            '.map(c => [...c.classList].find(k => k.startsWith("age"))))].sort()')
        check(len(shades) >= 3, f'small PC: dirty cells in shades of how recent the first write is ({shades})')
        browser.screenshot(shot('step'), SCREENSHOT_SCALE)

        # Details by keyboard: the arrow keys move among the cells.
        browser.click('#conv .cell')
        first = details(browser)
        browser.keys('#conv .cell:focus', '\ue014')  # ArrowRight
        right = details(browser)
        browser.keys('.cell:focus', '\ue015')  # ArrowDown
        down = details(browser)
        focused = browser.js('return document.activeElement.dataset.frame')
        cell_page = browser.js('return document.activeElement.textContent')
        check(first.get('frame') == '0' and right.get('frame') == '1' and down.get('frame') == focused
              and int(focused) > 1 and down.get('page') == cell_page
              and {'kind', 'dirty', 'stayed', 'time in the frame', 'page faults into it so far'}
              <= set(down),
              f'details by keyboard: frame 0, then 1 by ArrowRight, then {focused} by ArrowDown '
              f'({down})')
        browser.click('#step-kind option[value="page fault"]')
        browser.click('#next')
        browser.screenshot(shot('desktop'), SCREENSHOT_SCALE)

        # A click on a frame count of the what-if chart runs the program on a PC of that many frames.
        rows = [dict(zip(native_csv.splitlines()[0].split(','), line.split(',')))
                for line in native_csv.splitlines()[1:]]
        pick = 20
        lo, hi = int(rows[0]['frames']), int(rows[-1]['frames'])
        browser.js('''const svg = document.getElementById("whatif"), b = svg.getBoundingClientRect();
            const x = 46 + (392 - 46) * (arguments[0] - arguments[1]) / (arguments[2] - arguments[1]);
            svg.dispatchEvent(new MouseEvent("click", {clientX: b.left + x / 400 * b.width,
                                                       clientY: b.top + b.height / 2, bubbles: true}))''',
                   pick, lo, hi)
        r = run_page(browser, 'vmstress', {}, click=None)
        check(r['exit'] == '0' and r['conv'] + r['ems'] == pick and 'verified' in r['console'],
              f'what-if: a click at {pick} frames runs the program on a PC of {pick} frames '
              f'(the page shows {r["conv"]} + {r["ems"]} cells, exit {r["exit"]})')
        curve = int(next(row for row in rows if row['frames'] == str(pick))['manager+EMS faults'])
        told = browser.js('return document.getElementById("whatif-pick").textContent')
        check(f'Asked for {pick} frames' in told and f'{curve:,} page faults' in told
              and f'made {r["faults"]:,}' in told,
              f'what-if: the curve\'s {curve} page faults at {pick} frames stand beside the run\'s '
              f'{r["faults"]} ({told!r})')

        browser.phone(390, 844)
        time.sleep(0.5)
        r = run_page(browser, 'vmstress', {}, click='#small-pc')
        d = r['at_done']
        check(-2 <= d['pool_top'] < d['view_height'] / 2,
              f'phone: after Run the pool is in view (its top at {d["pool_top"]:.0f} px of {d["view_height"]})')
        width, scroll, wide = overflowing(browser)
        check(width == 390 and scroll <= width and not wide,
              f'phone: at {width} px nothing is wider than the screen (page {scroll} px wide'
              f'{", too wide: " + ", ".join(wide) if wide else ""})')
        browser.screenshot(shot('phone'), 1)
        browser.phone(None, None)
        for name in ('running', 'step', 'desktop', 'phone'):
            print(f'screenshot: {shot(name)}', flush=True)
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

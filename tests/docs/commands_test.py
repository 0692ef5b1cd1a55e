#!/usr/bin/env python3
"""The commands of the README and docs/ as written: every line of a ```sh
block runs, from a fresh folder that sees the project's build/ and fuzz/
folders, and ends with exit code 0 within its time; a ```text block right
after it is the sample of what it prints, each of its lines found in the
output with the timings left out. A command whose program is not built yet
is skipped by design and says which build makes it.

Usage: commands_test.py PROJECT_FOLDER
"""
import os
import re
import shlex
import subprocess
import sys
import tempfile

DOCS = ['README.md', 'docs/proof.md']
SECONDS = 300  # each command; the fuzz runs ask for 20 s of their own
# A sample's timings and rates vary from run to run and machine to machine.
TIMING = re.compile(r'[0-9]+\.[0-9]+ s|[0-9]+ operations/s|[0-9]+%')


def blocks(text):
    """Each ```sh block's lines with the ```text block that follows it."""
    found = re.finditer(r'```sh\n(.*?)```\n(?:\n```text\n(.*?)```\n)?', text, re.S)
    for m in found:
        yield m.group(1).splitlines(), (m.group(2) or '').splitlines()


def masked(line):
    return TIMING.sub('T', line)


def main(project):
    project = os.path.abspath(project)
    failures, skipped = [], []
    for doc in DOCS:
        with open(os.path.join(project, doc)) as f:
            text = f.read()
        for lines, sample in blocks(text):
            for command in lines:
                program = next(w for w in shlex.split(command.split('&&')[-1]) if '=' not in w)
                if not os.access(os.path.join(project, program), os.X_OK):
                    skipped.append(f'{doc}: {program} is not built')
                    continue
                with tempfile.TemporaryDirectory() as folder:
                    for name in ('build', 'fuzz'):
                        os.symlink(os.path.join(project, name), os.path.join(folder, name))
                    try:
                        r = subprocess.run(['bash', '-c', command], cwd=folder, capture_output=True,
                                           text=True, timeout=SECONDS)
                    except subprocess.TimeoutExpired:
                        failures.append(f'{doc}: {command}: still running after {SECONDS} s')
                        continue
                if r.returncode != 0:
                    failures.append(f'{doc}: {command}: exit {r.returncode}\n{r.stderr[-2000:]}')
                    continue
                got = {masked(line) for line in r.stdout.splitlines()}
                for line in sample:
                    if masked(line) not in got:
                        failures.append(f'{doc}: {command}: the sample line {line!r} is not printed')
    for f in failures:
        print(f, file=sys.stderr)
    if failures:
        return 1
    if skipped:
        print('by design: ' + '; '.join(skipped) + ' (cmake --build --preset default, or fuzz)')
        return 77
    return 0


if __name__ == '__main__':
    if len(sys.argv) != 2:
        sys.exit(__doc__.strip().splitlines()[-1])
    sys.exit(main(sys.argv[1]))

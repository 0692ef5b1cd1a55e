// The page: the form becomes the program's command line, a worker runs the
// program, and what it writes (console, standard error, trace) is shown as it
// comes. A bad option value is judged by the program's own parser: it ends
// at once with exit code 2 and one line on standard error, which the form
// shows beside the option it names. After the run the pool's history plays
// back: at a chosen speed, or a move at a time, with each move in words.
'use strict';

const $ = (id) => document.getElementById(id);
const kClear = '\x1b[2J\x1b[H';
const kUsageError = 2;
const kReadSliceMs = 12;
const kLogLines = 14;
const kChartW = 300;
const kChartH = 120;
const kChartPoints = 150;
const kSmallPc = {heap: '100000', 'ems-free': '8', records: '1000', seed: '3'};
const form = $('options');

let worker = null;
let model = null;
let audio = null;
let sawOutput = false;
let frameCells = [];
let readPending = false;
let endOfRun = null; // the worker's last message, until the trace is read
let tracePieces = []; // the trace as it came, for a Stop
let consoleText = '';
let now = 0; // the moment shown
let chosen = null; // the frame whose details are shown
let playing = null; // {last: performance.now(), pos: moves done, a fraction}
let shownMove = -2;
let lastChart = 0;
const blobUrls = [];

function program() {
  return form.elements.program.value;
}

// The command line the form stands for: an option is given only when its
// field is filled in, so an empty field keeps the program's own default.
function commandLine() {
  const args = [];
  for (const el of form.querySelectorAll('[data-option]')) {
    if (el.disabled || el.closest('fieldset:disabled')) continue;
    if (el.type === 'checkbox') {
      if (el.checked) args.push(el.dataset.option);
    } else if (el.value !== '') {
      args.push(el.dataset.option, el.value);
    }
  }
  return args;
}

function quoted(args) {
  return args.map((a) => (/^[\w.,:=+\/-]+$/.test(a) ? a : "'" + a.replace(/'/g, "'\\''") + "'"));
}

// The form's parts that the choices leave without meaning are disabled.
function formState() {
  $('stress').disabled = program() !== 'vmstress';
  $('ems-fields').disabled = form.elements.ems.value === 'none';
}

// The console as the program writes it: the clear-screen sequence clears it,
// the bell is the speaker's business, not the screen's.
function consoleLine(line) {
  const out = $('console');
  let text = line;
  const clear = text.lastIndexOf(kClear);
  if (clear >= 0) {
    out.textContent = '';
    text = text.slice(clear + kClear.length);
  }
  out.append(text.replace(/\x07/g, '') + '\n');
  consoleText += line + '\n';
  out.scrollTop = out.scrollHeight;
  sawOutput = true;
}

function errorLine(line) {
  const err = $('stderr');
  err.hidden = false;
  err.append(line + '\n');
}

function clearRefusal() {
  $('refusal').hidden = true;
  $('refusal').textContent = '';
  for (const el of form.querySelectorAll('.refused')) el.classList.remove('refused');
}

// A refused command line: the program's words under the form, once (not
// also as standard error), and the field of the option they begin with
// marked; the exit code is in the run's status line.
function refuse(lines) {
  $('stderr').hidden = true;
  $('refusal').textContent = lines.join('\n');
  $('refusal').hidden = false;
  const m = /^\w+: (--[\w-]+)/.exec(lines[0] || '');
  if (m) {
    const el = form.querySelector('[data-option="' + m[1] + '"]');
    if (el) el.classList.add('refused');
  }
}

// One cell per frame, conventional and EMS apart, in the frame list's order;
// the EMS part is hidden when the run has no EMS frames.
function buildGrid() {
  const frames = model.frameList();
  if (frames.length === frameCells.length) return;
  $('conv').textContent = '';
  $('ems').textContent = '';
  const pairs = new Map();
  frameCells = frames.map((f, i) => {
    const cell = document.createElement('span');
    cell.className = 'cell empty';
    cell.tabIndex = i === 0 ? 0 : -1;
    cell.setAttribute('role', 'gridcell');
    cell.dataset.frame = String(f.number);
    cell.setAttribute('aria-label', f.label);
    if (!f.ems) {
      $('conv').append(cell);
    } else if (typeof f.emsPage !== 'number') {
      $('ems').append(cell);
    } else {
      // The two halves of an EMS page sit side by side in one box.
      if (!pairs.has(f.emsPage)) {
        const pair = document.createElement('span');
        pair.className = 'pair';
        $('ems').append(pair);
        pairs.set(f.emsPage, pair);
      }
      pairs.get(f.emsPage).append(cell);
    }
    return cell;
  });
  const conv = frames.filter((f) => !f.ems).length;
  $('conv-title').textContent = 'Conventional frames: ' + conv;
  $('ems-title').textContent = 'EMS frames (two halves of each EMS page): ' + (frames.length - conv);
  showEmsPart(frames.length > conv);
}

function showEmsPart(shown) {
  $('ems-title').hidden = !shown;
  $('ems').hidden = !shown;
  document.querySelector('.legend .pair').parentElement.hidden = !shown;
  document.querySelector('.legend .pair').parentElement.nextElementSibling.hidden = !shown;
}

function momentText(t) {
  return 'moment ' + Math.round(t).toLocaleString('en') + ' of ' +
    Math.round(model.lastTs).toLocaleString('en') +
    ' (the trace\'s clock in the page counts its steps, 1 µs each in the file)';
}

function drawAt(t) {
  now = t;
  buildGrid();
  const frames = model.frameList();
  const moveIndex = model.moveAt(t);
  const move = moveIndex >= 0 ? model.moves[moveIndex] : null;
  const changed = new Set(move ? move.frames : []);
  let dirty = 0;
  let stayedCount = 0;
  frames.forEach((f, i) => {
    const {stay, dirty: d, stayed} = model.at(f, t);
    dirty += d ? 1 : 0;
    stayedCount += stayed ? 1 : 0;
    const cell = frameCells[i];
    const cls = 'cell' + (stay ? '' : ' empty') + (d ? ' dirty' : '') + (stayed ? ' stayed' : '') +
      (changed.has(f.number) ? ' changed' : '') + (chosen === f.number ? ' chosen' : '');
    if (cell.className !== cls) cell.className = cls;
    const text = stay ? String(stay.page) : '';
    if (cell.textContent !== text) cell.textContent = text;
  });
  const c = model.countsAt(t);
  $('faults').textContent = c.faults;
  $('write-backs').textContent = c.writeBacks;
  $('exchanges').textContent = c.exchanges;
  $('dirty-count').textContent = dirty;
  $('stayed-count').textContent = stayedCount;
  $('counts-from').textContent = '';
  $('moment').textContent = frames.length ? momentText(t) : '';
  if (!$('slider').disabled) $('slider').value = String(t);
  drawLog(moveIndex);
  drawDetails();
  drawCursor();
}

// The last moves up to the one shown, in words; the one shown marked.
function drawLog(index) {
  if (index === shownMove) return;
  shownMove = index;
  const log = $('log');
  log.textContent = '';
  const first = Math.max(0, index - kLogLines + 1);
  log.start = first + 1;
  for (let i = first; i <= index; ++i) {
    const li = document.createElement('li');
    li.textContent = model.moves[i].text;
    if (i === index) li.className = 'current';
    log.append(li);
  }
}

function drawDetails() {
  const box = $('details');
  const f = chosen === null ? null : model.frames[chosen];
  if (!f) return;
  const {stay, dirty, stayed} = model.at(f, now);
  const rows = [
    ['frame', String(f.number)],
    ['kind', f.ems ? 'EMS' : 'conventional'],
  ];
  if (f.ems) rows.push(['EMS page, half', f.emsPage + ', ' + (f.half === 1 ? 'second' : 'first')]);
  rows.push(['page', stay ? String(stay.page) : 'none']);
  rows.push(['dirty', dirty ? 'yes, since moment ' + Math.round(stay.dirtyAt).toLocaleString('en')
    : 'no']);
  rows.push(['stayed', stayed ? 'yes' : 'no']);
  if (stay) rows.push(['time in the frame', Math.round(now - stay.ts).toLocaleString('en') +
    ' moments']);
  rows.push(['page faults into it so far', String(upTo(f.faults, now))]);
  const dl = document.createElement('dl');
  for (const [k, v] of rows) {
    const dt = document.createElement('dt');
    dt.textContent = k;
    const dd = document.createElement('dd');
    dd.textContent = v;
    dd.dataset.field = k;
    dl.append(dt, dd);
  }
  box.textContent = '';
  box.append(dl);
}

function choose(n) {
  chosen = n;
  frameCells.forEach((c) => {
    c.tabIndex = Number(c.dataset.frame) === n ? 0 : -1;
  });
  drawAt(now);
}

// The arrow keys move among the cells as they are laid out; Home and End go
// to the first and the last.
function onGridKey(event) {
  const cell = event.target;
  if (!cell.classList || !cell.classList.contains('cell')) return;
  const i = frameCells.indexOf(cell);
  let to = null;
  if (event.key === 'ArrowRight') to = frameCells[i + 1];
  else if (event.key === 'ArrowLeft') to = frameCells[i - 1];
  else if (event.key === 'Home') to = frameCells[0];
  else if (event.key === 'End') to = frameCells[frameCells.length - 1];
  else if (event.key === 'ArrowUp' || event.key === 'ArrowDown') to = rowNeighbour(cell, event.key === 'ArrowUp' ? -1 : 1);
  if (!to) return;
  event.preventDefault();
  to.focus();
}

function rowNeighbour(cell, dir) {
  const r = cell.getBoundingClientRect();
  let best = null;
  let bestRow = Infinity;
  let bestDx = Infinity;
  for (const c of frameCells) {
    const q = c.getBoundingClientRect();
    const dy = (q.top - r.top) * dir;
    if (dy <= 1) continue;
    const dx = Math.abs(q.left - r.left);
    if (dy < bestRow - 1 || (Math.abs(dy - bestRow) <= 1 && dx < bestDx)) {
      best = c;
      bestRow = dy;
      bestDx = dx;
    }
  }
  return best;
}

// The chart: page faults and write-backs so far, and the dirty pages as the
// pager counted them, over the whole run; a line marks the moment shown.
function drawChart() {
  const svg = $('chart');
  const end = model.lastTs || 1;
  const most = Math.max(1, model.faults.length);
  const ns = 'http://www.w3.org/2000/svg';
  const line = (points, cls) => {
    const p = document.createElementNS(ns, 'polyline');
    p.setAttribute('points', points.map(([x, y]) => x.toFixed(1) + ',' + y.toFixed(1)).join(' '));
    p.setAttribute('class', cls);
    p.setAttribute('fill', 'none');
    return p;
  };
  const cumulative = (list) => {
    const pts = [];
    for (let k = 0; k <= kChartPoints; ++k) {
      const t = (end * k) / kChartPoints;
      pts.push([(kChartW * k) / kChartPoints, kChartH - (kChartH * upTo(list, t)) / most]);
    }
    return pts;
  };
  svg.textContent = '';
  const frames = Math.max(1, model.frameList().length);
  const dirty = model.dirtySeries.filter((_, k, a) => k % Math.ceil(a.length / 300 || 1) === 0)
    .map(([t, n]) => [(kChartW * t) / end, kChartH - (kChartH * n) / frames]);
  const a = line(cumulative(model.faults), 'faults');
  a.setAttribute('stroke', '#1f6fbf');
  const b = line(cumulative(model.writeBacks), 'writes');
  b.setAttribute('stroke', '#d97a00');
  svg.append(a, b);
  if (dirty.length) {
    const d = line(dirty, 'dirty');
    d.setAttribute('stroke', '#888');
    svg.append(d);
  }
  $('chart-scale').textContent = 'Full height: ' + most + ' page faults, or all ' + frames +
    ' frames dirty.';
  const cursor = document.createElementNS(ns, 'line');
  cursor.id = 'chart-cursor';
  cursor.setAttribute('y1', '0');
  cursor.setAttribute('y2', String(kChartH));
  cursor.setAttribute('stroke', '#d0021b');
  svg.append(cursor);
  drawCursor();
}

function drawCursor() {
  const c = $('chart-cursor');
  if (!c || !model) return;
  const x = model.lastTs ? (kChartW * now) / model.lastTs : 0;
  c.setAttribute('x1', x.toFixed(1));
  c.setAttribute('x2', x.toFixed(1));
}

// While the run goes the grid follows the trace to its latest moment. The
// trace comes faster than it can be read, so it is read a slice of time at a
// turn, each followed by a drawing, and the page answers in between. The end
// of the run is shown once all of the trace is read.
function readSoon() {
  if (readPending) return;
  readPending = true;
  setTimeout(() => {
    readPending = false;
    const done = model.read(performance.now() + kReadSliceMs);
    drawAt(model.lastTs);
    // What the grid counted while the program ran, for the page's test.
    if (worker) {
      const seen = document.body.dataset.runningFaults;
      const n = $('faults').textContent;
      if (!seen || !seen.endsWith(' ' + n)) document.body.dataset.runningFaults = (seen || '') + ' ' + n;
    }
    if (performance.now() - lastChart > 200) {
      lastChart = performance.now();
      drawChart();
    }
    if (!done) readSoon();
    else if (endOfRun) showEnd(endOfRun);
  }, 0);
}

function download(name, data, label) {
  const blob = data instanceof Blob ? data : new Blob([data]);
  const url = URL.createObjectURL(blob);
  blobUrls.push(url);
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  a.textContent = label + ' (' + blob.size.toLocaleString('en') + ' bytes)';
  a.dataset.size = String(blob.size);
  a.id = 'download-' + name.replace(/\W/g, '-');
  $('downloads').append(a);
}

async function playTones(wav) {
  if (!audio || !wav) return;
  const buffer = await audio.decodeAudioData(wav.buffer.slice(wav.byteOffset, wav.byteOffset + wav.byteLength));
  const source = audio.createBufferSource();
  source.buffer = buffer;
  source.connect(audio.destination);
  source.start();
  document.body.dataset.sound = 'playing';
  source.onended = () => {
    document.body.dataset.sound = 'played';
  };
}

function ended(msg, stderrLines) {
  model.finish();
  endOfRun = {msg, stderrLines};
  readSoon();
}

// Without the pool drawn, the counts are the program's own, from its report.
function countsFromReport() {
  const m = /page faults: (\d+), write-backs: (\d+), EMS exchanges: (\d+)/.exec(consoleText);
  for (const id of ['faults', 'write-backs', 'exchanges', 'dirty-count', 'stayed-count']) {
    $(id).textContent = '–';
  }
  if (m) {
    $('faults').textContent = m[1];
    $('write-backs').textContent = m[2];
    $('exchanges').textContent = m[3];
    $('counts-from').textContent = '(from the program\'s report; the pool was not drawn)';
  } else {
    $('counts-from').textContent = '(the pool was not drawn)';
  }
}

function showEnd({msg, stderrLines}) {
  endOfRun = null;
  const usage = msg.exit === kUsageError && !sawOutput && !('VIRTUAL.MEM' in msg.files);
  if (usage) refuse(stderrLines);
  const exit = $('exit');
  exit.textContent = msg.exit === null ? 'stopped: ' + msg.why : 'exit code ' + msg.exit;
  exit.dataset.code = msg.exit === null ? '' : String(msg.exit);
  exit.classList.toggle('bad', msg.exit !== 0);
  const f = msg.files;
  if (f['VIRTUAL.MEM']) download('VIRTUAL.MEM', f['VIRTUAL.MEM'], 'VIRTUAL.MEM');
  if (f['PAGETAB.MEM']) download('PAGETAB.MEM', f['PAGETAB.MEM'], 'PAGETAB.MEM');
  if (f['TRACE.JSON']) download(program() + '-trace.json', f['TRACE.JSON'], 'trace (Perfetto)');
  if (f['SPEAKER.WAV']) download(program() + '-speaker.wav', f['SPEAKER.WAV'], 'speaker WAV');
  if (msg.stopped) {
    // What the run wrote until the Stop: its console, and its trace after
    // the last whole event, with the stays still open ended there.
    download(program() + '-console.txt', consoleText, 'console until Stop');
    if (tracePieces.length) {
      const closing = model.closingEvents('Stop').map((e) => ',' + JSON.stringify(e) + '\n');
      download(program() + '-trace-stopped.json', new Blob([...tracePieces, ...closing, ']}\n']),
        'trace until Stop');
    }
  }
  const slider = $('slider');
  slider.max = String(Math.ceil(model.lastTs));
  slider.step = 'any';
  slider.disabled = model.lastTs === 0;
  for (const id of ['play', 'prev', 'next']) $(id).disabled = model.moves.length === 0;
  drawAt(model.lastTs);
  drawChart();
  if (!form.elements.pool.checked || model.frameList().length === 0) countsFromReport();
  $('run').disabled = false;
  $('small-pc').disabled = false;
  $('stop').disabled = true;
  document.body.dataset.state = 'done';
  playTones(f['SPEAKER.WAV']).catch((e) => {
    $('note').hidden = false;
    $('note').textContent = 'The tones cannot play here: ' + e;
  });
}

// Playing moves the shown moment through the moves at the chosen speed,
// evenly between one move and the next.
function tick() {
  if (!playing) return;
  const t = performance.now();
  const speed = Number($('speed').value);
  playing.pos += ((t - playing.last) / 1000) * speed;
  playing.last = t;
  const moves = model.moves;
  const k = Math.floor(playing.pos);
  if (k >= moves.length - 1) {
    pause();
    drawAt(model.lastTs);
    return;
  }
  const from = k < 0 ? 0 : moves[k].ts;
  drawAt(from + (moves[k + 1].ts - from) * (playing.pos - k));
  requestAnimationFrame(tick);
}

function play() {
  if (playing) return pause();
  const at = now >= model.lastTs ? 0 : now;
  const k = model.moveAt(at);
  playing = {last: performance.now(), pos: k};
  if (at === 0) drawAt(0);
  $('play').innerHTML = '&#10074;&#10074; pause';
  document.body.dataset.playing = 'yes';
  requestAnimationFrame(tick);
}

function pause() {
  playing = null;
  $('play').innerHTML = '&#9654; play';
  delete document.body.dataset.playing;
}

function stepMove(dir) {
  pause();
  const m = model.step(now, dir, $('step-kind').value);
  if (m) drawAt(m.ts);
}

function start(event) {
  if (event) event.preventDefault();
  if (worker) return;
  pause();
  clearRefusal();
  for (const url of blobUrls.splice(0)) URL.revokeObjectURL(url);
  $('console').textContent = '';
  $('stderr').textContent = '';
  $('stderr').hidden = true;
  $('downloads').textContent = '';
  $('note').hidden = true;
  $('exit').textContent = 'running';
  $('exit').dataset.code = '';
  $('exit').classList.remove('bad');
  $('slider').disabled = true;
  for (const id of ['play', 'prev', 'next']) $(id).disabled = true;
  $('conv').textContent = '';
  $('ems').textContent = '';
  $('log').textContent = '';
  $('chart').textContent = '';
  $('details').innerHTML = '<p>Click a frame, or move to one with the arrow keys, for its details.</p>';
  frameCells = [];
  chosen = null;
  shownMove = -2;
  tracePieces = [];
  consoleText = '';
  sawOutput = false;
  delete document.body.dataset.sound;
  delete document.body.dataset.runningFaults;
  model = new PoolModel();
  endOfRun = null;
  showEmsPart(form.elements.ems.value !== 'none');
  drawAt(0);
  // A tone may only sound after a click; the context is made on this one.
  if (form.elements.sound.checked && !audio) audio = new AudioContext();
  if (!form.elements.sound.checked) audio = null;

  const args = commandLine();
  $('command').textContent = [program(), ...quoted(args)].join(' ');
  const stderrLines = [];
  document.body.dataset.state = 'running';
  $('run').disabled = true;
  $('small-pc').disabled = true;
  $('stop').disabled = false;
  worker = new Worker('worker.js');
  worker.onmessage = ({data}) => {
    if ('out' in data) consoleLine(data.out);
    else if ('err' in data) {
      stderrLines.push(data.err);
      errorLine(data.err);
    } else if ('trace' in data) {
      tracePieces.push(data.trace);
      model.add(data.trace);
      readSoon();
    } else if ('exit' in data) {
      worker.terminate();
      worker = null;
      ended(data, stderrLines);
    }
  };
  worker.onerror = (e) => {
    worker.terminate();
    worker = null;
    ended({exit: null, why: e.message, files: {}}, stderrLines);
  };
  worker.postMessage({program: program(), options: args, trace: form.elements.pool.checked});
}

form.addEventListener('submit', start);
// Stopping ends the worker and with it the program, as a kill would: the
// work files go with it; the console and the trace as far as they came stay.
$('stop').addEventListener('click', () => {
  if (!worker) return;
  worker.terminate();
  worker = null;
  ended({exit: null, why: 'by the Stop button', files: {}, stopped: true}, []);
});
// The small PC: vmstress on few frames and few records, so that it pages at once.
$('small-pc').addEventListener('click', () => {
  form.elements.program.value = 'vmstress';
  form.elements.ems.value = '';
  for (const name of ['heap', 'ems-pages', 'ems-free', 'records', 'seed']) {
    form.elements[name].value = kSmallPc[name] || '';
  }
  form.elements['ems-software'].checked = false;
  form.elements.pool.checked = true;
  formState();
  start(null);
});
form.addEventListener('change', formState);
$('slider').addEventListener('input', () => {
  pause();
  if (model) drawAt(Number($('slider').value));
});
$('play').addEventListener('click', play);
$('prev').addEventListener('click', () => stepMove(-1));
$('next').addEventListener('click', () => stepMove(1));
for (const grid of [$('conv'), $('ems')]) {
  grid.addEventListener('keydown', onGridKey);
  grid.addEventListener('focusin', (e) => {
    if (e.target.dataset && e.target.dataset.frame) choose(Number(e.target.dataset.frame));
  });
  grid.addEventListener('click', (e) => {
    if (e.target.dataset && e.target.dataset.frame) e.target.focus();
  });
}
formState();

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
const kSmallPc = {heap: '100000', 'ems-free': '8', records: '1000', seed: '3'};
const form = $('options');

let worker = null;
let model = null;
let replay = null; // the policy replayed from the run's reference string
let curveWorker = null; // vmreplay drawing the what-if curves
let asked = null; // the frame count the what-if chart was clicked at, for the next run
let audio = null;
let sawOutput = false;
let frameCells = [];
let readPending = false;
let endOfRun = null; // the worker's last message, until the trace is read
let tracePieces = []; // the trace as it came, for a Stop
let consoleText = '';
let consoleLines = []; // as the program wrote them
let consoleTs = []; // the trace's moment when each came
let consoleShown = 0;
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

// The console as the program writes it, up to the moment the pool shows: a
// line comes after the trace's events before it (the program writes them
// first), so it takes the moment of the last event received. The
// clear-screen sequence clears it; the bell is the speaker's business.
function consoleLine(line) {
  consoleLines.push(line);
  consoleTs.push(model ? model.receivedTs : 0);
  consoleText += line + '\n';
  sawOutput = true;
  drawConsole();
}

function drawConsole() {
  const shown = upTo(consoleTs, now);
  if (shown === consoleShown) return;
  const out = $('console');
  let from = consoleShown;
  if (shown < consoleShown) {
    out.textContent = '';
    from = 0;
  }
  for (let i = from; i < shown; ++i) {
    let text = consoleLines[i];
    const clear = text.lastIndexOf(kClear);
    if (clear >= 0) {
      out.textContent = '';
      text = text.slice(clear + kClear.length);
    }
    out.append(text.replace(/\x07/g, '') + '\n');
  }
  consoleShown = shown;
  out.scrollTop = out.scrollHeight;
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

// Where the pool stands, in moves (the page faults and exchanges).
function momentText(t) {
  const k = model.moveAt(t) + 1;
  const of = model.moves.length.toLocaleString('en');
  const through = model.lastTs ? Math.round((100 * t) / model.lastTs) : 0;
  if (worker) return k.toLocaleString('en') + ' moves so far, the run still going';
  return (k === 0 ? 'start-up, before the first of ' + of + ' moves'
    : 'after move ' + k.toLocaleString('en') + ' of ' + of) + ' (' + through + '% of the run)';
}

// How long ago a dirty page was first written, in moves: the shade of its cell.
function dirtyAge(stay, t) {
  const moves = model.moveAt(t) - model.moveAt(stay.dirtyAt);
  return moves < 1 ? 0 : moves < 10 ? 1 : moves < 100 ? 2 : 3;
}

function drawAt(t) {
  now = t;
  buildGrid();
  const frames = model.frameList();
  const moveIndex = model.moveAt(t);
  const move = moveIndex >= 0 ? model.moves[moveIndex] : null;
  // The details follow the step: a new move shows the frame it filled.
  if (moveIndex !== shownMove && move) chosen = move.frames[0];
  const changed = new Set(move ? move.frames : []);
  let dirty = 0;
  let stayedCount = 0;
  frames.forEach((f, i) => {
    const {stay, dirty: d, stayed} = model.at(f, t);
    dirty += d ? 1 : 0;
    stayedCount += stayed ? 1 : 0;
    const cell = frameCells[i];
    const cls = 'cell' + (stay ? '' : ' empty') + (d ? ' dirty age' + dirtyAge(stay, t) : '') +
      (stayed ? ' stayed' : '') + (changed.has(f.number) ? ' changed' : '') +
      (chosen === f.number ? ' chosen' : '');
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
  // The slider stands where the pool does, also while the run goes.
  $('slider').max = String(Math.ceil(model.lastTs));
  $('slider').value = String(t);
  drawLog(moveIndex);
  drawMove(move);
  drawWhy(replay, move, move ? model.countsAt(move.ts).faults - 1 : -1);
  drawDetails();
  drawConsole();
  drawCursor(t);
}

// The last moves up to the one shown, in words; the one shown marked and
// kept in view at the foot of the log.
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
  log.scrollTop = log.scrollHeight;
}

// The move shown as a picture: the page that leaves its frame (to the swap
// file when it is written back) and the page that comes.
function drawMove(move) {
  const box = $('move-view');
  if (box.dataset.move === (move ? String(move.ts) : '')) return;
  box.dataset.move = move ? String(move.ts) : '';
  box.textContent = '';
  if (!move) return;
  const cell = (page, cls) => {
    const c = document.createElement('span');
    c.className = 'cell ' + cls;
    c.textContent = String(page);
    return c;
  };
  const place = (text, cls) => {
    const p = document.createElement('span');
    p.className = 'place ' + (cls || '');
    p.textContent = text;
    return p;
  };
  const row = (...parts) => {
    const r = document.createElement('p');
    r.append(...parts.map((x) => (typeof x === 'string' ? document.createTextNode(x) : x)));
    box.append(r);
    return r;
  };
  const n = move.frames[0];
  if (move.kind === 'page fault') {
    const out = move.written
      ? row(place('frame ' + n), ' → ', cell(move.victim, 'dirty leaving'), ' → ',
        place('swap file', 'swapfile written'), ' written back: it was dirty')
      : row(place('frame ' + n), ' → ', cell(move.victim, 'leaving'), ' dropped: clean, the swap ' +
        'file holds it as it is');
    out.className = 'leaves';
    row(place('swap file', 'swapfile'), ' → ', cell(move.page, 'arriving'), ' → ', place('frame ' + n),
      ' read in').className = 'comes';
  } else {
    const ems = move.frames[1];
    row(place('EMS frame ' + ems), ' → ', cell(move.page, 'dirty stayed arriving'), ' → ',
      place('conventional frame ' + n), ' stayed: its pointer must stay valid').className = 'comes';
    row(place('conventional frame ' + n), ' → ', cell(move.victim, 'leaving'), ' → ',
      place('EMS frame ' + ems), ' in its place').className = 'leaves';
  }
}

function drawDetails() {
  const box = $('details');
  const f = chosen === null ? null : model.frames[chosen];
  if (!f) return;
  const {stay, dirty, stayed} = model.at(f, now);
  const movesSince = (t) => model.moveAt(now) - model.moveAt(t);
  const rows = [
    ['frame', String(f.number)],
    ['kind', f.ems ? 'EMS' : 'conventional'],
  ];
  if (f.ems) rows.push(['EMS page, half', f.emsPage + ', ' + (f.half === 1 ? 'second' : 'first')]);
  rows.push(['page', stay ? String(stay.page) : 'none']);
  rows.push(['dirty', dirty ? 'yes, first written ' + movesAgo(movesSince(stay.dirtyAt)) : 'no']);
  rows.push(['stayed', stayed ? 'yes: never chosen while stayed' : 'no']);
  if (stay) {
    rows.push(['time in the frame',
      stay.ts === 0 ? 'since start-up' : movesAgo(movesSince(stay.ts), 'came ')]);
  }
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

function movesAgo(n, lead = '') {
  if (n === 0) return lead + 'in this move';
  return lead + n.toLocaleString('en') + (n === 1 ? ' move' : ' moves') + ' ago';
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
      drawRunCharts(model);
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
  if (f['REFS.BIN']) download(program() + '-refs.bin', f['REFS.BIN'], 'reference string');
  replay = replayOf(f['REFS.BIN']);
  if (replay) startCurves(f['REFS.BIN']);
  const slider = $('slider');
  slider.max = String(Math.ceil(model.lastTs));
  slider.step = 'any';
  slider.disabled = model.lastTs === 0;
  for (const id of ['play', 'prev', 'next', 'to-end']) $(id).disabled = model.moves.length === 0;
  drawRunCharts(model);
  // The run took less time than a look: it plays again from its start, at
  // a pace one can follow, with the console in step.
  if (model.moves.length) {
    drawAt(0);
    play();
  } else {
    drawAt(model.lastTs);
  }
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

// The replay of the run's reference string, when the run left one and the
// replay tells the trace's moves, each one; the check's outcome is shown.
function replayOf(bytes) {
  const check = $('why-check');
  check.textContent = '';
  check.classList.remove('bad');
  if (!bytes) return null;
  let r = null;
  let wrong = '';
  try {
    r = new RefReplay(bytes);
    wrong = replayDisagrees(r, model.moves);
  } catch (e) {
    wrong = String(e.message || e);
  }
  document.body.dataset.replayCheck = wrong || 'agrees';
  if (wrong) {
    check.textContent = 'The replay of the reference string does not tell this run (' + wrong +
      '), so no ranking is shown.';
    check.classList.add('bad');
    return null;
  }
  check.textContent = 'The ranking comes from the run\'s reference string, replayed: it names the ' +
    'victim of every one of the ' + r.faults.toLocaleString('en') + ' page faults as the trace does.';
  return r;
}

// The what-if curves of the run's reference string, from vmreplay in a
// worker of their own, so that the page goes on answering meanwhile.
function startCurves(bytes) {
  const frames = model.frameList();
  const run = {frames: frames.length, ems: frames.filter((x) => x.ems).length,
    faults: model.faults.length};
  $('whatif-box').hidden = false;
  $('whatif-at').textContent = '';
  $('whatif-note').textContent = 'Replaying the reference string on every frame count …';
  if (asked) {
    $('whatif-pick').textContent = 'Asked for ' + asked.frames + ' frames, where the curve of the run ' +
      'before said ' + asked.faults.toLocaleString('en') + ' page faults: this run on ' + run.frames +
      ' frames made ' + run.faults.toLocaleString('en') + (run.faults === asked.faults
        ? ', as the curve said.'
        : ' (a run on more frames starts with more pages, so its reference string may differ).');
    asked = null;
  }
  curveWorker = new Worker('worker.js');
  curveWorker.onmessage = ({data}) => {
    curveWorker.terminate();
    curveWorker = null;
    if (data.curves) {
      drawWhatIf(parseCurves(data.curves), run);
      $('whatif-note').textContent = 'Page faults on a scale of powers of ten; the dot is this run. ' +
        'Click a frame count to run the program again on a PC with that many frames.';
      document.body.dataset.curves = data.curves;
    } else {
      $('whatif-note').textContent = 'No curves: ' + (data.err.join(' ') || 'vmreplay ended with ' +
        data.exit);
      document.body.dataset.curves = '';
    }
  };
  curveWorker.postMessage({refs: bytes});
}

// A frame count picked on the what-if chart: the same program and options
// again on a PC with that many frames, in the run's share of EMS.
function onWhatIfClick(row, own) {
  if (worker) return;
  const frames = model.frameList();
  const m = machineOf(row.frames, {frames: frames.length, ems: frames.filter((x) => x.ems).length});
  asked = {frames: row.frames, faults: row[own + ' faults']};
  $('whatif-pick').textContent = whatIfText(row, own) + '. Running the program on that PC …';
  form.elements.heap.value = String(m.heap);
  if (m.emsPages === 0) {
    form.elements.ems.value = 'none';
  } else {
    if (form.elements.ems.value === 'none') form.elements.ems.value = '';
    const total = Number(form.elements['ems-pages'].value || 128);
    form.elements['ems-pages'].value = String(Math.max(total, m.emsPages));
    form.elements['ems-free'].value = String(m.emsPages);
  }
  formState();
  start(null);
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

function toEnd() {
  pause();
  drawAt(model.lastTs);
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
  for (const id of ['play', 'prev', 'next', 'to-end']) $(id).disabled = true;
  $('conv').textContent = '';
  $('ems').textContent = '';
  $('log').textContent = '';
  $('chart').textContent = '';
  $('dirty-chart').textContent = '';
  $('details').innerHTML = '<p>Click a frame, or move to one with the arrow keys, for its details.</p>';
  frameCells = [];
  chosen = null;
  replay = null;
  delete document.body.dataset.replayCheck;
  delete document.body.dataset.curves;
  if (curveWorker) curveWorker.terminate();
  curveWorker = null;
  $('whatif-box').hidden = true;
  $('why-check').textContent = '';
  shownMove = -2;
  tracePieces = [];
  consoleText = '';
  consoleLines = [];
  consoleTs = [];
  consoleShown = 0;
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
  // One column (a phone): the pool, which the run is about, comes into view.
  if (form.elements.pool.checked && matchMedia('(max-width: 1000px)').matches) {
    $('pool-view').scrollIntoView({block: 'start'});
  }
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
$('to-end').addEventListener('click', toEnd);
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

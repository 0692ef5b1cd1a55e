// The page: the form becomes the program's command line, a worker runs the
// program, and what it writes (console, standard error, trace) is shown as it
// comes. A bad option value is judged by the program's own parser: it ends
// at once with exit code 2 and one line on standard error, which the form
// shows beside the option it names.
'use strict';

const $ = (id) => document.getElementById(id);
const kClear = '\x1b[2J\x1b[H';
const kUsageError = 2;
const kReadSliceMs = 12;
const form = $('options');

let worker = null;
let model = null;
let audio = null;
let sawOutput = false;
let frameCells = [];
let readPending = false;
let endOfRun = null; // the worker's last message, until the trace is read
const blobUrls = [];

function program() {
  return form.elements.program.value;
}

// The command line the form stands for: an option is given only when its
// field is filled in, so an empty field keeps the program's own default.
function commandLine() {
  const args = [];
  for (const el of form.querySelectorAll('[data-option]')) {
    if (el.closest('fieldset').disabled) continue;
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

// A refused command line: the program's words under the form, and the field
// of the option they begin with marked.
function refuse(lines) {
  const text = lines.join('\n');
  $('refusal').textContent = text + '\nexit code ' + kUsageError;
  $('refusal').hidden = false;
  const m = /^\w+: (--[\w-]+)/.exec(lines[0] || '');
  if (m) {
    const el = form.querySelector('[data-option="' + m[1] + '"]');
    if (el) el.classList.add('refused');
  }
}

// One cell per frame, conventional and EMS apart, in the frame list's order.
function buildGrid() {
  const frames = model.frameList();
  if (frames.length === frameCells.length) return;
  $('conv').textContent = '';
  $('ems').textContent = '';
  // The two halves of an EMS page sit side by side in one box.
  const pairs = new Map();
  frameCells = frames.map((f) => {
    const cell = document.createElement('span');
    cell.className = 'cell empty';
    cell.title = f.label;
    if (!f.ems) {
      $('conv').append(cell);
    } else if (typeof f.emsPage !== 'number') {
      $('ems').append(cell);
    } else {
      if (!pairs.has(f.emsPage)) {
        const pair = document.createElement('span');
        pair.className = 'pair';
        pair.title = 'EMS page ' + f.emsPage;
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
}

function drawAt(t) {
  buildGrid();
  const frames = model.frameList();
  frames.forEach((f, i) => {
    const {stay, stayed} = model.at(f, t);
    const cell = frameCells[i];
    const cls = 'cell' + (stay ? '' : ' empty') + (stay && stay.dirty ? ' dirty' : '') +
      (stayed ? ' stayed' : '');
    if (cell.className !== cls) cell.className = cls;
    const text = stay ? String(stay.page) : '';
    if (cell.textContent !== text) cell.textContent = text;
    cell.title = f.label + (stay ? ': page ' + stay.page + (stay.dirty ? ', leaves dirty' : '') +
      (stay.written ? ', written back' : '') + (stayed ? ', stayed' : '') : ': no page');
  });
  const c = model.countsAt(t);
  $('faults').textContent = c.faults;
  $('write-backs').textContent = c.writeBacks;
  $('exchanges').textContent = c.exchanges;
  $('moment').textContent = (t / 1000).toFixed(3) + ' ms into the trace';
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

async function play(wav) {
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
  const slider = $('slider');
  slider.max = String(Math.ceil(model.lastTs));
  slider.value = slider.max;
  slider.disabled = model.lastTs === 0;
  drawAt(model.lastTs);
  $('run').disabled = false;
  $('stop').disabled = true;
  document.body.dataset.state = 'done';
  play(f['SPEAKER.WAV']).catch((e) => {
    $('note').hidden = false;
    $('note').textContent = 'The tones cannot play here: ' + e;
  });
}

function start(event) {
  event.preventDefault();
  if (worker) return;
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
  $('conv').textContent = '';
  $('ems').textContent = '';
  frameCells = [];
  sawOutput = false;
  delete document.body.dataset.sound;
  model = new PoolModel();
  endOfRun = null;
  drawAt(0);
  // A tone may only sound after a click; the context is made on this one.
  if (form.elements.sound.checked && !audio) audio = new AudioContext();
  if (!form.elements.sound.checked) audio = null;

  const args = commandLine();
  $('command').textContent = [program(), ...quoted(args)].join(' ');
  const stderrLines = [];
  document.body.dataset.state = 'running';
  $('run').disabled = true;
  $('stop').disabled = false;
  worker = new Worker('worker.js');
  worker.onmessage = ({data}) => {
    if ('out' in data) consoleLine(data.out);
    else if ('err' in data) {
      stderrLines.push(data.err);
      errorLine(data.err);
    } else if ('trace' in data) {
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
// run leaves no files, and the trace shows as far as it came.
$('stop').addEventListener('click', () => {
  if (!worker) return;
  worker.terminate();
  worker = null;
  ended({exit: null, why: 'by the Stop button', files: {}}, []);
});
form.addEventListener('change', () => {
  $('stress').disabled = program() !== 'vmstress';
});
$('slider').addEventListener('input', () => {
  if (model) drawAt(Number($('slider').value));
});

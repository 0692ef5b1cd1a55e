// Runs one program of the page (vmtest or vmstress) off the page's thread.
// Every run instantiates the program's module afresh, so it starts with a
// fresh PC and an empty folder, exactly as a run from the command line does.
// The console lines, the trace as it is written and the end of the run are
// posted to the page; the work files and the reference string follow the
// exit code. Asked for the curves of a reference string, it runs vmreplay
// on it instead and posts the CSV.
'use strict';

const kFolder = '/pc';
const kTrace = 'TRACE.JSON';
const kWav = 'SPEAKER.WAV';
const kRefs = 'REFS.BIN';
const kCurves = 'CURVES.CSV';
const kFiles = ['VIRTUAL.MEM', 'PAGETAB.MEM', kTrace, kWav, kRefs];
const kPrograms = new Set(['vmtest', 'vmstress']);
const loaded = new Set();

// The trace file is a character device of the in-memory file system: each
// write the program makes (its trace buffer, when full, and at the end) goes
// to the page at once, and is kept for the download.
function traceDevice(FS, kept) {
  const decoder = new TextDecoder();
  const dev = FS.makedev(64, 0);
  FS.registerDevice(dev, {
    write(stream, buffer, offset, length) {
      const bytes = buffer.slice(offset, offset + length);
      kept.push(bytes);
      postMessage({trace: decoder.decode(bytes, {stream: true})});
      return length;
    },
  });
  FS.mkdev(kFolder + '/' + kTrace, dev);
}

function readFiles(FS, traceBytes) {
  const files = {};
  for (const name of kFiles) {
    if (name === kTrace) continue;
    try {
      files[name] = FS.readFile(kFolder + '/' + name);
    } catch (e) {
      // The program did not leave it (a refused option, an early end).
    }
  }
  if (traceBytes.length) files[kTrace] = new Blob(traceBytes, {type: 'application/json'});
  return files;
}

function run(program, options, withTrace) {
  if (!kPrograms.has(program)) throw new Error('no program ' + program);
  load(program);
  const args = options.slice();
  args.push('--speaker', kWav);
  if (withTrace) args.push('--trace', kTrace, '--refs', kRefs);
  const traceBytes = [];
  const started = performance.now();
  let module = null;
  let ended = false;
  const end = (code, why) => {
    if (ended) return;
    ended = true;
    const files = module ? readFiles(module.FS, traceBytes) : {};
    const transfer = Object.values(files).filter((f) => f.buffer).map((f) => f.buffer);
    postMessage({exit: code, why, seconds: (performance.now() - started) / 1000, files}, transfer);
  };
  self[program + 'Program']({
    arguments: args,
    print: (line) => postMessage({out: line}),
    printErr: (line) => postMessage({err: line}),
    preRun: [(m) => {
      module = m;
      m.FS.mkdir(kFolder);
      m.FS.chdir(kFolder);
      if (withTrace) traceDevice(m.FS, traceBytes);
    }],
    onExit: (code) => end(code, null),
    onAbort: (what) => end(null, 'aborted: ' + what),
    // The runtime ends the run by throwing; the exit code has been seen.
    quit: (code, toThrow) => {
      throw toThrow;
    },
  }).then(
    () => end(null, "the program ended without an exit code"),
    (e) => end(null, String(e)),
  );
}

// vmreplay's curves for the reference string Refs (its bytes), one
// simulation at a time: a worker has no threads.
function curves(refs) {
  load('vmreplay');
  const err = [];
  let module = null;
  const end = (code) => {
    let csv = null;
    try {
      csv = new TextDecoder().decode(module.FS.readFile(kFolder + '/' + kCurves));
    } catch (e) {
      // vmreplay refused the string; its line says why.
    }
    postMessage({curves: csv, exit: code, err});
  };
  self.vmreplayProgram({
    arguments: [kRefs, '--csv', kCurves, '--threads', '1'],
    print: () => {},
    printErr: (line) => err.push(line),
    preRun: [(m) => {
      module = m;
      m.FS.mkdir(kFolder);
      m.FS.chdir(kFolder);
      m.FS.writeFile(kFolder + '/' + kRefs, refs);
    }],
    onExit: end,
    quit: (code, toThrow) => {
      throw toThrow;
    },
  }).catch((e) => postMessage({curves: null, exit: null, err: [String(e)]}));
}

function load(program) {
  if (!loaded.has(program)) {
    importScripts(program + '.js');
    loaded.add(program);
  }
}

onmessage = (event) => {
  if (event.data.refs) return curves(event.data.refs);
  const {program, options, trace} = event.data;
  try {
    run(program, options, trace !== false);
  } catch (e) {
    postMessage({exit: null, why: String(e), seconds: 0, files: {}});
  }
};

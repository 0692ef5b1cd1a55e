// The what-if chart: the page faults the run's reference string costs on
// every frame count, as vmreplay's CSV gives them, for the run's own policy
// (the manager's, with the run's share of EMS frames when it had some)
// beside LRU, FIFO, CLOCK and the optimal policy; the run's own frame count
// marked. A click on a frame count runs the program again on a PC of that
// many frames.
'use strict';

const kWhatIf = {left: 46, right: 392, top: 8, bottom: 150}; // inside a 400 x 176 box
const kWhatIfLines = [
  // [CSV column, label, class]
  ['manager', 'the pager\'s policy', 'manager'],
  ['LRU', 'LRU', 'lru'],
  ['FIFO', 'FIFO', 'fifo'],
  ['CLOCK', 'CLOCK', 'clock'],
  ['optimal', 'optimal', 'optimal'],
];

// The CSV as rows of numbers by column name (null for an empty cell).
function parseCurves(text) {
  const lines = text.trim().split('\n');
  const names = lines[0].split(',');
  return lines.slice(1).map((line) => {
    const cells = line.split(',');
    return Object.fromEntries(names.map((n, i) => [n, cells[i] === '' ? null : Number(cells[i])]));
  });
}

// The column of the run's own policy: the manager's with EMS when the run
// had EMS frames.
function ownColumn(emsFrames) {
  return emsFrames > 0 ? 'manager+EMS' : 'manager';
}

// Draws the curves, with the run's point (its frames, its page faults).
function drawWhatIf(rows, run) {
  const svg = $('whatif');
  svg.textContent = '';
  $('whatif-box').hidden = rows.length === 0;
  if (!rows.length) return;
  const {left, right, top, bottom} = kWhatIf;
  const lo = rows[0].frames;
  const hi = rows[rows.length - 1].frames;
  const own = ownColumn(run.ems);
  const column = (name) => (name === 'manager' ? own : name) + ' faults';
  let most = 1;
  for (const r of rows) {
    for (const [name] of kWhatIfLines) most = Math.max(most, r[column(name)] || 0);
  }
  // Page faults on a scale of powers of ten: the curves span from thousands
  // of times the pages down to the pages themselves.
  const decades = Math.max(1, Math.ceil(Math.log10(most)));
  const x = (f) => left + ((right - left) * (f - lo)) / Math.max(1, hi - lo);
  const y = (v) => bottom - ((bottom - top) * Math.log10(Math.max(1, v))) / decades;
  for (let d = 0; d <= decades; ++d) {
    svg.append(svgEl('line', {x1: left, x2: right, y1: y(10 ** d), y2: y(10 ** d), class: 'grid'}));
    svg.append(svgEl('text', {x: left - 3, y: y(10 ** d) + 3, 'text-anchor': 'end', class: 'y'},
      (10 ** d).toLocaleString('en')));
  }
  const ticks = 5;
  for (let k = 0; k <= ticks; ++k) {
    const f = Math.round(lo + ((hi - lo) * k) / ticks);
    svg.append(svgEl('text', {x: x(f), y: bottom + 12, 'text-anchor': 'middle', class: 'x'}, String(f)));
  }
  svg.append(svgEl('text', {x: right, y: bottom + 24, 'text-anchor': 'end'}, 'frames'));
  svg.append(svgEl('path', {d: `M${left},${top} V${bottom} H${right}`, class: 'axis', fill: 'none'}));
  for (const [name, , cls] of kWhatIfLines) {
    const pts = rows.filter((r) => r[column(name)] !== null)
      .map((r) => x(r.frames).toFixed(1) + ',' + y(r[column(name)]).toFixed(1));
    svg.append(svgEl('polyline', {points: pts.join(' '), class: 'curve ' + cls, fill: 'none'}));
  }
  const mark = svgEl('circle', {cx: x(run.frames), cy: y(run.faults), r: 4, class: 'run'});
  mark.append(svgEl('title', {}, 'this run: ' + run.frames + ' frames, ' + run.faults + ' page faults'));
  svg.append(mark, svgEl('text', {x: x(run.frames) + 6, y: y(run.faults) - 6, class: 'run-label'},
    'this run: ' + run.frames + ' frames'));
  const hover = svgEl('line', {y1: top, y2: bottom, class: 'hover', visibility: 'hidden'});
  svg.append(hover);
  // The frame count under the pointer.
  const rowAt = (event) => {
    const box = svg.getBoundingClientRect();
    const at = ((event.clientX - box.left) / box.width) * 400;
    const frames = Math.round(lo + ((at - left) / (right - left)) * (hi - lo));
    return rows.find((r) => r.frames === Math.min(hi, Math.max(lo, frames)));
  };
  svg.onmousemove = (event) => {
    const row = rowAt(event);
    if (!row || worker) return;
    hover.setAttribute('x1', x(row.frames).toFixed(1));
    hover.setAttribute('x2', x(row.frames).toFixed(1));
    hover.setAttribute('visibility', 'visible');
    $('whatif-at').textContent = whatIfText(row, own) + '; click to run on that PC.';
  };
  svg.onclick = (event) => {
    const row = rowAt(event);
    if (row) onWhatIfClick(row, own);
  };
}

// The machine of Frames frames in the run's share of EMS: EMS pages hold two
// frames each; the heap is sized so that start-up makes exactly the rest
// conventional (8192 bytes a frame and 24 for each frame's descriptor).
function machineOf(frames, run) {
  const emsPages = run.ems > 0 ? Math.min(Math.floor((frames - 1) / 2),
    Math.round((frames * run.ems) / (2 * run.frames))) : 0;
  const conventional = frames - 2 * emsPages;
  return {emsPages, conventional, heap: 8192 * conventional + 24 * frames + 8};
}

// The curves' readout at one frame count, in words.
function whatIfText(row, own) {
  const at = (name) => row[(name === 'manager' ? own : name) + ' faults'];
  return row.frames + ' frames: ' + kWhatIfLines.map(([name, label]) =>
    label + ' ' + (at(name) === null ? '–' : at(name).toLocaleString('en'))).join(', ') +
    ' page faults';
}

if (typeof module !== 'undefined') module.exports = {parseCurves, machineOf};

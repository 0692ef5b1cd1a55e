// The run's charts: the page faults and the write-backs so far on one, the
// dirty frames on the other, each with one scale on each axis (the run's
// moves across, its own count up), and a line at the moment shown.
'use strict';

const kSvg = 'http://www.w3.org/2000/svg';
const kPlot = {left: 34, right: 296, top: 6, bottom: 96}; // inside a 300 x 112 box

function svgEl(name, attrs, text) {
  const e = document.createElementNS(kSvg, name);
  for (const [k, v] of Object.entries(attrs)) e.setAttribute(k, String(v));
  if (text !== undefined) e.textContent = text;
  return e;
}

// The axes of a plot whose height stands for Most: the numbers at 0 and at
// the top, and the run's first and last move under it.
function axes(svg, most, moves) {
  const {left, right, top, bottom} = kPlot;
  svg.append(svgEl('path', {d: `M${left},${top} V${bottom} H${right}`, class: 'axis', fill: 'none'}));
  svg.append(svgEl('text', {x: left - 3, y: top + 8, 'text-anchor': 'end'}, most.toLocaleString('en')));
  svg.append(svgEl('text', {x: left - 3, y: bottom, 'text-anchor': 'end'}, '0'));
  svg.append(svgEl('text', {x: left, y: bottom + 12}, 'start'));
  svg.append(svgEl('text', {x: right, y: bottom + 12, 'text-anchor': 'end'},
    'end, after move ' + moves.toLocaleString('en')));
}

// Points (moment, value) as a line under the scale of Most over a run of End.
function polyline(points, most, end, cls) {
  const {left, right, top, bottom} = kPlot;
  const xy = points.map(([t, v]) => (left + ((right - left) * t) / end).toFixed(1) + ',' +
    (bottom - ((bottom - top) * v) / most).toFixed(1));
  return svgEl('polyline', {points: xy.join(' '), class: cls, fill: 'none'});
}

// The count of Moments at or before each of N even steps over the run.
function cumulative(moments, end, n) {
  const out = [];
  for (let k = 0; k <= n; ++k) {
    const t = (end * k) / n;
    out.push([t, upTo(moments, t)]);
  }
  return out;
}

function drawRunCharts(model) {
  const end = model.lastTs || 1;
  const moves = model.moves.length;
  const most = Math.max(1, model.faults.length);
  const paging = $('chart');
  paging.textContent = '';
  axes(paging, most, moves);
  paging.append(polyline(cumulative(model.faults, end, 150), most, end, 'faults'),
    polyline(cumulative(model.writeBacks, end, 150), most, end, 'writes'));
  const frames = Math.max(1, model.frameList().length);
  const dirty = $('dirty-chart');
  dirty.textContent = '';
  axes(dirty, frames, moves);
  const step = Math.ceil(model.dirtySeries.length / 300) || 1;
  const series = model.dirtySeries.filter((_, k) => k % step === 0);
  if (series.length) dirty.append(polyline(series, frames, end, 'dirty'));
  for (const svg of [paging, dirty]) {
    svg.append(svgEl('line', {class: 'cursor', y1: kPlot.top, y2: kPlot.bottom}));
  }
}

// The line at moment T in both charts.
function drawCursor(t) {
  const end = model && model.lastTs;
  const x = kPlot.left + (end ? ((kPlot.right - kPlot.left) * t) / end : 0);
  for (const c of document.querySelectorAll('#chart-box .cursor')) {
    c.setAttribute('x1', x.toFixed(1));
    c.setAttribute('x2', x.toFixed(1));
  }
}

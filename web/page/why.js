// Why this victim: at a page fault, the frames as the replacement policy
// ranked them just before it chose, from the replay of the run's reference
// string (replay.js). The victim first, the runner-up beside it, the rest
// in their order, the stayed frames apart since they are never chosen.
'use strict';

const kWhyRows = 8; // ranked frames shown before the rest are summed up

// Does the replay tell the same moves as the trace? The first difference in
// words, or '' when every move agrees.
function replayDisagrees(replay, moves) {
  const n = Math.max(replay.moves.length, moves.length);
  for (let i = 0; i < n; ++i) {
    const a = replay.moves[i];
    const b = moves[i];
    if (!a || !b) return 'the replay has ' + replay.moves.length + ' moves, the trace ' + moves.length;
    const same = a.kind === b.kind && a.page === b.page && a.victim === b.victim &&
      a.frame === b.frames[0] && (a.kind !== 'page fault' || a.written === b.written) &&
      (a.kind !== 'exchange' || a.ems === b.frames[1]);
    if (!same) return 'move ' + (i + 1) + ': the trace says "' + b.text + '", the replay ' + a.kind +
      ' of page ' + a.page + ' for page ' + a.victim + ' in frame ' + a.frame;
  }
  return '';
}

function whyCell(tr, text, cls) {
  const td = document.createElement('td');
  td.textContent = text;
  if (cls) td.className = cls;
  tr.append(td);
}

function whyRow(body, row, role) {
  const tr = document.createElement('tr');
  tr.className = role;
  tr.dataset.page = String(row.page);
  tr.dataset.frame = String(row.place);
  whyCell(tr, role);
  whyCell(tr, String(row.place));
  whyCell(tr, String(row.page));
  if (row.stayed) {
    whyCell(tr, 'stayed');
    whyCell(tr, '');
    whyCell(tr, '');
  } else {
    whyCell(tr, row.stamp.toLocaleString('en'), 'stamp');
    whyCell(tr, row.idle.toLocaleString('en'), 'idle');
    whyCell(tr, row.bonus ? '−' + row.bonus : '', 'bonus');
  }
  body.append(tr);
}

// The ranking at page fault number K of the run, or the box emptied when
// the move shown is not a page fault.
function drawWhy(replay, move, k) {
  const box = $('why');
  const key = move && move.kind === 'page fault' && replay ? String(k) : '';
  if (box.dataset.fault === key) return;
  box.dataset.fault = key;
  box.hidden = key === '';
  if (key === '') return;
  const r = replay.rankingAt(k);
  const chosen = r.rows.filter((x) => !x.stayed);
  const stayed = r.rows.filter((x) => x.stayed);
  const [victim, runnerUp] = chosen;
  $('why-rule').textContent = kPolicyRule;
  const gap = runnerUp ? runnerUp.stamp - victim.stamp : 0;
  $('why-summary').textContent = 'Page ' + r.page + ' is needed at tick ' +
    r.clock.toLocaleString('en') + '. Frame ' + victim.place + ' goes: page ' + victim.page +
    (victim.dirty ? ' (dirty)' : ' (clean)') + ' has the smallest stamp' +
    (runnerUp ? ', ' + gap.toLocaleString('en') + (gap === 1 ? ' tick' : ' ticks') +
      ' below the runner-up, page ' + runnerUp.page + ' in frame ' + runnerUp.place +
      (gap === 0 ? ', which comes later in the frame list' : '') : '') + '.';
  const body = $('why-rows');
  body.textContent = '';
  chosen.slice(0, kWhyRows).forEach((row, i) =>
    whyRow(body, row, i === 0 ? 'victim' : i === 1 ? 'runner-up' : String(i + 1)));
  for (const row of stayed) whyRow(body, row, 'never');
  const rest = chosen.length - Math.min(kWhyRows, chosen.length);
  $('why-rest').textContent = rest ? '… and ' + rest + ' more frames with higher stamps.' : '';
}

// The live view: one WebSocket message (or a text and a binary message)
// per finished sweep; settings go through the HTTP API.
'use strict';

(function () {
  const $ = (id) => document.getElementById(id);
  const WATERFALL_ROWS = 100;
  const COLOURS = { live: '#0050c8', peak: '#d02020', min: '#20a040', avg: '#a040c0', grid: '#ddd', axis: '#333' };

  // Everything the page knows, readable from outside for checks.
  const view = {
    connected: false,
    frames: 0,          // frames received
    index: 0,           // sweep number of the latest frame
    gaps: 0,            // sweeps missed between received frames
    start: 0, stop: 0, points: 0, unit: 'dB',
    levels: null,       // Float32Array of the latest sweep
    settings: null,     // adopted settings of the latest sweep
    signals: null,
    peak: null, min: null, avgPower: null, avgCount: 0,
    markers: [],        // {frequency}; the last one is the active marker
    delta: false,       // markers[1] reads relative to markers[0]
    waterfallRows: 0,   // rows shown (at most WATERFALL_ROWS)
    waterfallAdded: 0,  // rows ever added
    axis: { start: 0, stop: 0, top: 0, bottom: -120 },
  };
  window.liveView = view;

  const trace = $('trace');
  const tctx = trace.getContext('2d');
  const fall = $('waterfall');
  const fctx = fall.getContext('2d');
  const M = { left: 64, right: 28, top: 12, bottom: 34 };
  const plotW = () => trace.width - M.left - M.right;
  const plotH = () => trace.height - M.top - M.bottom;

  // ---- frames -------------------------------------------------------------

  let pendingHeader = null;

  function connect() {
    const ws = new WebSocket('ws://' + location.host + '/ws');
    ws.binaryType = 'arraybuffer';
    ws.onopen = () => { view.connected = true; status(); };
    ws.onclose = () => {
      view.connected = false;
      status();
      setTimeout(connect, 1000);
    };
    ws.onmessage = (e) => {
      if (typeof e.data === 'string') {
        const m = JSON.parse(e.data);
        if (m.type !== 'frame') return;
        if (m.binary) {
          pendingHeader = m;
        } else {
          accept(m, Float32Array.from(m.levels, (v) => (v === null ? NaN : v)));
        }
        return;
      }
      // index, points (uint32), first and last frequency (float64), levels (float32)
      const d = new DataView(e.data);
      const index = d.getUint32(0, true), points = d.getUint32(4, true);
      if (!pendingHeader || pendingHeader.index !== index) return;
      accept(pendingHeader, new Float32Array(e.data.slice(24, 24 + 4 * points)));
      pendingHeader = null;
    };
  }

  function accept(m, levels) {
    if (view.index > 0 && m.index > view.index + 1) view.gaps += m.index - view.index - 1;
    const layoutChanged = m.points !== view.points || m.start !== view.start || m.stop !== view.stop;
    view.frames += 1;
    view.index = m.index;
    view.start = m.start;
    view.stop = m.stop;
    view.points = m.points;
    view.unit = m.unit;
    view.levels = levels;
    view.signals = m.signals;
    const settingsChanged = JSON.stringify(m.settings) !== JSON.stringify(view.settings);
    view.settings = m.settings;
    if (layoutChanged) resetHolds();
    updateHolds(levels);
    if (settingsChanged) showAdopted(m.settings, !view.editing);
    drawTrace();
    addWaterfallRow();
    showSignals();
    showReadouts();
    status();
  }

  function status() {
    const s = $('status');
    s.className = view.connected ? '' : 'down';
    s.textContent = (view.connected ? 'live' : 'disconnected, retrying') + ' · sweep ' + view.index +
      ' · ' + view.frames + ' frames received' + (view.gaps ? ' (' + view.gaps + ' skipped)' : '');
  }

  // ---- holds --------------------------------------------------------------

  function resetHolds() {
    view.peak = view.min = view.avgPower = null;
    view.avgCount = 0;
  }

  function updateHolds(l) {
    const n = l.length;
    if (!view.peak) {
      view.peak = Float32Array.from(l);
      view.min = Float32Array.from(l);
      view.avgPower = new Float64Array(n);
    }
    for (let i = 0; i < n; i++) {
      const v = l[i];
      if (!Number.isFinite(v)) continue;
      if (!(view.peak[i] >= v)) view.peak[i] = v;
      if (!(view.min[i] <= v)) view.min[i] = v;
      view.avgPower[i] += Math.pow(10, v / 10);
    }
    view.avgCount += 1;
  }

  function averageTrace() {
    if (!view.avgPower) return null;
    return Float32Array.from(view.avgPower, (p) => 10 * Math.log10(p / view.avgCount));
  }

  // ---- the trace ----------------------------------------------------------

  function levelRange() {
    let hi = -Infinity, lo = Infinity;
    for (const v of view.levels) {
      if (!Number.isFinite(v)) continue;
      if (v > hi) hi = v;
      if (v < lo) lo = v;
    }
    const top = Math.max(0, Math.ceil(hi / 10) * 10);
    const bottom = Math.min(top - 100, Math.floor(lo / 10) * 10);
    return { top: top, bottom: bottom };
  }

  const xOfIndex = (i, n) => M.left + (n > 1 ? (i * (plotW() - 1)) / (n - 1) : 0);
  const yOf = (v) => M.top + ((view.axis.top - v) * plotH()) / (view.axis.top - view.axis.bottom);
  const freqOfX = (x) => view.start + ((x - M.left) / (plotW() - 1)) * (view.stop - view.start);
  const xOfFreq = (f) => M.left + ((f - view.start) / (view.stop - view.start)) * (plotW() - 1);

  function niceStep(range, count) {
    const raw = range / count, p = Math.pow(10, Math.floor(Math.log10(raw)));
    for (const k of [1, 2, 2.5, 5, 10]) if (raw <= k * p) return k * p;
    return 10 * p;
  }

  // Enough decimals to tell ticks `step` Hz apart.
  function mhz(f, step) {
    let d = 0;
    while (d < 6 && Math.abs(Math.round((step / 1e6) * 10 ** d) - (step / 1e6) * 10 ** d) > 1e-6) d++;
    return (f / 1e6).toFixed(d);
  }

  function drawAxes() {
    const c = tctx, a = view.axis;
    c.fillStyle = '#fff';
    c.fillRect(0, 0, trace.width, trace.height);
    c.strokeStyle = COLOURS.grid;
    c.fillStyle = COLOURS.axis;
    c.font = '11px sans-serif';
    c.lineWidth = 1;
    const fStep = niceStep(a.stop - a.start, 8);
    c.textAlign = 'center';
    c.textBaseline = 'top';
    for (let f = Math.ceil(a.start / fStep) * fStep; f <= a.stop + fStep * 1e-9; f += fStep) {
      const x = Math.round(xOfFreq(f)) + 0.5;
      c.beginPath(); c.moveTo(x, M.top); c.lineTo(x, M.top + plotH()); c.stroke();
      c.fillText(mhz(f, fStep), x, M.top + plotH() + 4);
    }
    c.fillText('MHz', M.left + plotW() / 2, M.top + plotH() + 18);
    c.textAlign = 'right';
    c.textBaseline = 'middle';
    for (let v = a.top; v >= a.bottom; v -= 10) {
      const y = Math.round(yOf(v)) + 0.5;
      c.beginPath(); c.moveTo(M.left, y); c.lineTo(M.left + plotW(), y); c.stroke();
      c.fillText(String(v), M.left - 4, y);
    }
    c.save();
    c.translate(12, M.top + plotH() / 2);
    c.rotate(-Math.PI / 2);
    c.textAlign = 'center';
    c.fillText(view.unit, 0, 0);
    c.restore();
    c.strokeStyle = COLOURS.axis;
    c.strokeRect(M.left + 0.5, M.top + 0.5, plotW() - 1, plotH() - 1);
  }

  // Wider traces than the plot are reduced per pixel column to the largest
  // and smallest point it covers, so no narrow peak is ever skipped.
  function drawLevels(l, colour) {
    const c = tctx, n = l.length, w = plotW();
    c.strokeStyle = colour;
    c.lineWidth = 1;
    c.beginPath();
    let open = false;
    const to = (x, v) => {
      if (!Number.isFinite(v)) { open = false; return; }
      const y = Math.max(M.top, Math.min(M.top + plotH(), yOf(v)));
      if (open) c.lineTo(x, y); else c.moveTo(x, y);
      open = true;
    };
    if (n <= w) {
      for (let i = 0; i < n; i++) to(xOfIndex(i, n), l[i]);
    } else {
      for (let px = 0; px < w; px++) {
        const i0 = Math.floor((px * n) / w), i1 = Math.max(i0 + 1, Math.floor(((px + 1) * n) / w));
        let hi = -Infinity, lo = Infinity;
        for (let i = i0; i < i1 && i < n; i++) {
          if (!Number.isFinite(l[i])) continue;
          if (l[i] > hi) hi = l[i];
          if (l[i] < lo) lo = l[i];
        }
        if (hi === -Infinity) { open = false; continue; }
        // Through the pixel's centre, so that each column is drawn in its own pixels.
        to(M.left + px + 0.5, hi);
        to(M.left + px + 0.5, lo);
      }
    }
    c.stroke();
  }

  function drawMarkers() {
    const c = tctx;
    view.markers.forEach((m, k) => {
      const p = markerPoint(m);
      if (!p) return;
      const x = xOfIndex(p.i, view.points), y = yOf(p.level);
      c.fillStyle = k === view.markers.length - 1 ? '#000' : '#777';
      c.beginPath(); c.moveTo(x, y - 2); c.lineTo(x - 6, y - 12); c.lineTo(x + 6, y - 12); c.closePath(); c.fill();
      c.textAlign = 'center';
      c.textBaseline = 'bottom';
      c.fillText(k === 0 ? 'M1' : view.delta ? 'D2' : 'M2', x, y - 13);
    });
  }

  function drawTrace() {
    if (!view.levels) return;
    const r = levelRange();
    view.axis = { start: view.start, stop: view.stop, top: r.top, bottom: r.bottom };
    drawAxes();
    if ($('show-avg').checked && view.avgCount > 0) drawLevels(averageTrace(), COLOURS.avg);
    if ($('show-min').checked && view.min) drawLevels(view.min, COLOURS.min);
    if ($('show-peak').checked && view.peak) drawLevels(view.peak, COLOURS.peak);
    if ($('show-live').checked) drawLevels(view.levels, COLOURS.live);
    drawMarkers();
    const step = niceStep(view.stop - view.start, 8);
    $('axis-range').textContent = mhz(view.start, step / 10) + ' – ' + mhz(view.stop, step / 10) + ' MHz, ' +
      view.points + ' points, level in ' + view.unit;
  }

  // ---- markers ------------------------------------------------------------

  function markerPoint(m) {
    if (!view.levels || view.points < 2) return null;
    const i = Math.max(0, Math.min(view.points - 1,
      Math.round(((m.frequency - view.start) / (view.stop - view.start)) * (view.points - 1))));
    return { i: i, frequency: view.start + (i * (view.stop - view.start)) / (view.points - 1), level: view.levels[i] };
  }

  function activeMarker() {
    if (view.markers.length === 0) view.markers.push({ frequency: (view.start + view.stop) / 2 });
    return view.markers[view.markers.length - 1];
  }

  function peakIndex(below) {
    const l = view.levels;
    let best = -1;
    for (let i = 0; i < l.length; i++) {
      if (!Number.isFinite(l[i])) continue;
      if (below !== undefined) {
        // next peak: the highest local maximum under the given level
        const left = i === 0 ? -Infinity : l[i - 1], right = i === l.length - 1 ? -Infinity : l[i + 1];
        if (!(l[i] < below && l[i] >= left && l[i] > right)) continue;
      }
      if (best < 0 || l[i] > l[best]) best = i;
    }
    return best;
  }

  function setActive(i) {
    if (i < 0) return;
    activeMarker().frequency = view.start + (i * (view.stop - view.start)) / (view.points - 1);
    drawTrace();
    showReadouts();
  }

  function fmtLevel(v) { return Number.isFinite(v) ? v.toFixed(2) : '  --  '; }

  function showReadouts() {
    const out = [$('readout-m1'), $('readout-m2')];
    out.forEach((e) => { e.textContent = ''; });
    view.markers.forEach((m, k) => {
      const p = markerPoint(m);
      if (!p) return;
      let text = (k === 0 ? 'M1' : view.delta ? 'D2' : 'M2') + '  ' + (p.frequency / 1e6).toFixed(6) + ' MHz  ' +
        fmtLevel(p.level) + ' ' + view.unit;
      if (k === 1 && view.delta) {
        const ref = markerPoint(view.markers[0]);
        const df = (p.frequency - ref.frequency) / 1e6, dl = p.level - ref.level;
        text += '   Δ ' + (df >= 0 ? '+' : '') + df.toFixed(6) + ' MHz  ' + (dl >= 0 ? '+' : '') + fmtLevel(dl) + ' dB';
      }
      out[k].textContent = text;
    });
  }

  $('marker-peak').onclick = () => { if (view.levels) setActive(peakIndex()); };
  $('marker-next').onclick = () => {
    if (!view.levels) return;
    const p = markerPoint(activeMarker());
    setActive(peakIndex(p.level));
  };
  $('marker-delta').onclick = () => {
    if (!view.levels) return;
    const m = activeMarker();
    view.markers = [view.markers[0] === m ? m : view.markers[0], { frequency: m.frequency }];
    view.delta = true;
    showReadouts();
  };
  $('marker-clear').onclick = () => {
    view.markers = [];
    view.delta = false;
    drawTrace();
    showReadouts();
  };

  let dragging = null;
  function canvasX(e) {
    const r = trace.getBoundingClientRect();
    return ((e.clientX - r.left) * trace.width) / r.width;
  }
  trace.addEventListener('mousedown', (e) => {
    if (!view.levels) return;
    const x = canvasX(e);
    // Grab the marker under the pointer, else place the active one here.
    dragging = view.markers.find((m) => Math.abs(xOfFreq(markerPoint(m).frequency) - x) < 8) || activeMarker();
    dragging.frequency = freqOfX(Math.max(M.left, Math.min(M.left + plotW() - 1, x)));
    drawTrace();
    showReadouts();
  });
  window.addEventListener('mousemove', (e) => {
    if (!dragging) return;
    dragging.frequency = freqOfX(Math.max(M.left, Math.min(M.left + plotW() - 1, canvasX(e))));
    drawTrace();
    showReadouts();
  });
  window.addEventListener('mouseup', () => { dragging = null; });

  ['show-live', 'show-peak', 'show-min', 'show-avg'].forEach((id) => { $(id).onchange = drawTrace; });
  $('reset-holds').onclick = () => { resetHolds(); if (view.levels) updateHolds(view.levels); drawTrace(); };

  // ---- waterfall ----------------------------------------------------------

  function colour(t) {
    // dark blue, blue, cyan, yellow, red, white
    const stops = [[0, 0, 48], [0, 0, 255], [0, 255, 255], [255, 255, 0], [255, 0, 0], [255, 255, 255]];
    t = Math.max(0, Math.min(1, t)) * (stops.length - 1);
    const k = Math.min(stops.length - 2, Math.floor(t)), u = t - k;
    return stops[k].map((a, j) => Math.round(a + (stops[k + 1][j] - a) * u));
  }

  function drawLegend() {
    const lg = $('legend'), c = lg.getContext('2d');
    for (let x = 0; x < lg.width; x++) {
      const [r, g, b] = colour(x / (lg.width - 1));
      c.fillStyle = 'rgb(' + r + ',' + g + ',' + b + ')';
      c.fillRect(x, 0, 1, lg.height);
    }
    $('legend-low').textContent = view.axis.bottom + ' ' + view.unit;
    $('legend-high').textContent = view.axis.top + ' ' + view.unit;
  }

  function addWaterfallRow() {
    const w = fall.width, h = fall.height, l = view.levels, n = l.length, a = view.axis;
    fctx.drawImage(fall, 0, 0, w, h - 1, 0, 1, w, h - 1);
    const row = fctx.createImageData(w, 1);
    for (let px = 0; px < w; px++) {
      const i0 = Math.floor((px * n) / w), i1 = Math.max(i0 + 1, Math.floor(((px + 1) * n) / w));
      let hi = -Infinity;
      for (let i = i0; i < i1 && i < n; i++) if (l[i] > hi) hi = l[i];
      const [r, g, b] = hi === -Infinity ? [0, 0, 0] : colour((hi - a.bottom) / (a.top - a.bottom));
      row.data.set([r, g, b, 255], px * 4);
    }
    fctx.putImageData(row, 0, 0);
    view.waterfallAdded += 1;
    view.waterfallRows = Math.min(WATERFALL_ROWS, view.waterfallRows + 1);
    $('waterfall-rows').textContent = String(view.waterfallRows);
    drawLegend();
  }

  // ---- signals ------------------------------------------------------------

  function showSignals() {
    const s = view.signals, body = $('signals').tBodies[0];
    body.textContent = '';
    if (!s) return;
    for (const x of s.listed) {
      const tr = body.insertRow();
      tr.insertCell().textContent = (x.frequency / 1e6).toFixed(6);
      tr.insertCell().textContent = x.level.toFixed(2);
    }
    $('signals-unit').textContent = view.unit;
    const notes = [s.signalLock ? 'signal lock' : 'trace peaks'];
    if (s.outsideSpan) notes.push(s.outsideSpan + ' outside the span');
    $('signals-note').textContent = '(' + notes.join(', ') + ')';
  }

  // ---- settings -----------------------------------------------------------

  view.editing = false;
  $('settings').addEventListener('input', () => { view.editing = true; });

  function fillForm(s) {
    $('set-centre').value = s.centre / 1e6;
    $('set-span').value = s.span / 1e6;
    $('set-rbw').value = s.requestedRbw / 1e3;
    $('set-points').value = s.points;
    $('set-detector').value = s.detector;
    $('set-average-type').value = s.averageType;
    $('set-averages').value = s.averages;
    $('set-signal-lock').checked = s.signalLock;
  }

  function showAdopted(s, fill) {
    if (fill) fillForm(s);
    const rbw = s.rbw >= 1e3 ? s.rbw / 1e3 + ' kHz' : s.rbw + ' Hz';
    $('adopted').textContent = 'in force: centre ' + (s.centre / 1e6).toFixed(6) + ' MHz, span ' + s.span / 1e6 +
      ' MHz, RBW ' + rbw + (s.adjusted && s.rbw !== s.requestedRbw ? ' (' + s.requestedRbw / 1e3 + ' kHz requested)' : '') +
      ', ' + s.points + ' points, ' + s.detector + ' detector, ' + s.averageType + ' averaging ×' + s.averages +
      (s.signalLock ? ', signal lock' : '') + ', ' + s.steps + ' steps';
  }

  function message(text, ok) {
    const m = $('message');
    m.textContent = text;
    m.className = ok ? 'ok' : 'error';
  }

  $('settings').addEventListener('submit', async (e) => {
    e.preventDefault();
    const num = (id) => Number($(id).value);
    const body = {
      centre: num('set-centre') * 1e6,
      span: num('set-span') * 1e6,
      rbw: num('set-rbw') * 1e3,
      points: num('set-points'),
      detector: $('set-detector').value,
      averageType: $('set-average-type').value,
      averages: num('set-averages'),
      signalLock: $('set-signal-lock').checked,
    };
    message('applying…', true);
    try {
      // The server takes settings as JSON only, so that no other site's form can post them.
      const r = await fetch('/api/settings', {
        method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body),
      });
      const answer = await r.json();
      if (r.status === 202) {
        message(answer.pending, true);
      } else if (r.ok) {
        view.editing = false;
        showAdopted(answer, true);
        message(answer.adjusted ? 'applied, adjusted by the sequencer' : 'applied', true);
      } else {
        message('refused: ' + answer.error, false);
        if (answer.settings) showAdopted(answer.settings, false);
      }
    } catch (err) {
      message('no answer from the host: ' + err, false);
    }
  });

  // ---- saving -------------------------------------------------------------

  view.csv = () => {
    let text = 'frequency_hz,level_' + view.unit + '\n';
    for (let i = 0; i < view.points; i++) {
      const f = view.start + (i * (view.stop - view.start)) / (view.points - 1);
      text += f.toFixed(1) + ',' + (Number.isFinite(view.levels[i]) ? view.levels[i].toFixed(3) : '') + '\n';
    }
    return text;
  };

  function download(name, blob) {
    const a = document.createElement('a');
    a.href = URL.createObjectURL(blob);
    a.download = name;
    document.body.appendChild(a);
    a.click();
    setTimeout(() => { URL.revokeObjectURL(a.href); a.remove(); }, 1000);
  }

  $('save-csv').onclick = () => { if (view.levels) download('trace.csv', new Blob([view.csv()], { type: 'text/csv' })); };
  $('save-png').onclick = () => trace.toBlob((b) => download('trace.png', b), 'image/png');

  fetch('/api/settings').then((r) => r.json()).then((s) => { if (!view.settings) showAdopted(s, true); }).catch(() => {});
  connect();
})();

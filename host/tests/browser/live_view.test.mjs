// The live view in Debian's chromium: the host sweeps a fixed simulated
// scene and the checks read what the page shows.
//
//   node live_view.test.mjs --host PATH/sa-sim --out DIR
//   node live_view.test.mjs --no-data --web host/web --out DIR
//
// With --no-data the same page is served without a host behind it (no
// frames, no API); the checks must then fail, and this run passes only if
// they do, at the first check.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { parseArgs } from 'node:util';
import {
  Checks, JSON_TYPE, assert, findChromium, httpRequest, importOrSkip, launchChromium, skip, sleep, startHost,
  stopHost, watchdog,
} from './lib.mjs';

const { values: opt } = parseArgs({
  options: { host: { type: 'string' }, out: { type: 'string' }, 'no-data': { type: 'boolean' }, web: { type: 'string' } },
});
watchdog(150);
const chromium = findChromium();
if (!chromium) skip('no chromium on PATH (Debian package chromium) and RFMEAS_CHROMIUM not set');
const { default: puppeteer } = await importOrSkip('puppeteer-core');
const { WebSocket } = await importOrSkip('ws');
const out = opt.out || '.';
fs.mkdirSync(out, { recursive: true });

// The scene: the strongest tone off the trace's bins, a weaker one, noise.
const STRONG = { frequency: 999.3071e6, level: -25 };
const SCENE = ['--tone', `${STRONG.frequency}:${STRONG.level}`, '--tone', '1000.9e6:-40', '--noise', '-100',
  '--seed', '7', '--serve-rate', '25'];
const WAIT = 10000;

let host = null;
let url;
let staticServer = null;
if (opt['no-data']) {
  // The page's own files, and nothing else: no frames, no API.
  staticServer = http.createServer((req, res) => {
    const name = req.url === '/' ? 'index.html' : path.basename(req.url);
    const file = path.join(opt.web, name);
    if (req.method === 'GET' && /^(index\.html|live\.js)$/.test(name) && fs.existsSync(file)) {
      res.writeHead(200, { 'Content-Type': name.endsWith('.js') ? 'text/javascript' : 'text/html' });
      res.end(fs.readFileSync(file));
    } else {
      res.writeHead(404);
      res.end();
    }
  });
  staticServer.on('upgrade', (req, socket) => socket.destroy());
  await new Promise((r) => staticServer.listen(0, '127.0.0.1', r));
  url = `http://127.0.0.1:${staticServer.address().port}/`;
} else {
  host = await startHost(opt.host, SCENE);
  url = host.url;
}
console.log(`# page at ${url}`);

const { browser, close } = await launchChromium(puppeteer, chromium);
const checks = new Checks();
const pageErrors = [];
const page = await browser.newPage();
page.on('pageerror', (e) => pageErrors.push(String(e)));
// The settings the page posts, as the browser sent them.
const settingsPosts = [];
page.on('request', (r) => {
  if (r.method() === 'POST' && new URL(r.url()).pathname === '/api/settings') settingsPosts.push(r.headers());
});
await page.setViewport({ width: 1400, height: 1000 });
const downloads = path.join(path.resolve(out), 'downloads');
fs.rmSync(downloads, { recursive: true, force: true });
fs.mkdirSync(downloads, { recursive: true });
const cdp = await page.createCDPSession();
await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
await page.goto(url, { waitUntil: 'load', timeout: 15000 });

const view = (expr) => page.evaluate(expr);
const waitView = (expr, what, timeout = WAIT) =>
  page.waitForFunction(expr, { timeout, polling: 20 }).catch(() => { throw new Error(what); });
const text = (sel) => page.$eval(sel, (e) => e.textContent);

async function waitForFile(name) {
  const file = path.join(downloads, name);
  for (let i = 0; i < 100 && !fs.existsSync(file); i++) await sleep(50);
  assert(fs.existsSync(file), `${name} was not saved`);
  await sleep(100);
  return file;
}

// The levels of the next frames as the page received them, taken in the page.
async function nextFrames(count) {
  return page.evaluate((n) => new Promise((resolve, reject) => {
    const seen = [];
    let last = window.liveView.index;
    const t = setInterval(() => {
      const v = window.liveView;
      if (v.index !== last) {
        last = v.index;
        seen.push({ index: v.index, levels: Array.from(v.levels), peak: Array.from(v.peak), min: Array.from(v.min),
          avg: Array.from(v.avgPower, (p) => 10 * Math.log10(p / v.avgCount)) });
        if (seen.length === n) { clearInterval(t); resolve(seen); }
      }
    }, 2);
    setTimeout(() => { clearInterval(t); reject(new Error('frames stopped')); }, 10000);
  }), count);
}

await checks.run('frames arrive and the trace updates', async () => {
  await waitView('window.liveView.frames >= 3', 'no frame reached the page within 10 s');
  const a = await view('({ index: liveView.index, levels: Array.from(liveView.levels) })');
  await waitView(`liveView.index >= ${a.index + 3}`, 'the frames stopped coming');
  const b = await view('({ index: liveView.index, levels: Array.from(liveView.levels), points: liveView.points })');
  assert(b.points === 401 && b.levels.length === 401, `401 points expected, the page has ${b.levels.length}`);
  assert(b.levels.some((v, i) => v !== a.levels[i]), 'the trace did not change between sweeps (noise moves it)');
  const status = await text('#status');
  assert(/^live · sweep \d+/.test(status), `the status line says "${status}"`);
});

await checks.run('the waterfall grows by one row per sweep', async () => {
  // Counted on the canvas itself: painted rows against frames received, in one task of the page.
  const rows = () => view(`(() => {
    const c = document.getElementById('waterfall'), d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let painted = 0;
    for (let y = 0; y < c.height; y++) if (d[(y * c.width) * 4 + 3] === 255) painted++;
    return { painted, frames: liveView.frames, rows: liveView.waterfallRows, height: c.height };
  })()`);
  const first = await rows();
  assert(first.frames < first.height, 'the waterfall filled before it could be counted');
  assert(first.painted === first.frames, `${first.painted} rows painted for ${first.frames} frames`);
  await waitView(`liveView.frames >= ${first.frames + 5}`, 'the frames stopped coming');
  const second = await rows();
  assert(second.painted === Math.min(second.frames, second.height),
    `${second.painted} rows painted for ${second.frames} frames`);
  assert(second.rows === second.painted, `the page counts ${second.rows} rows, ${second.painted} are painted`);
});

await checks.run('a marker set with "peak" reads the strongest tone', async () => {
  await page.click('#marker-peak');
  const readout = await text('#readout-m1');
  const m = /^M1\s+([\d.]+) MHz\s+(-?[\d.]+) dB/.exec(readout);
  assert(m, `readout "${readout}"`);
  const s = await view('liveView.settings');
  const bin = s.span / (s.points - 1);
  const f = Number(m[1]) * 1e6, level = Number(m[2]);
  assert(Math.abs(f - STRONG.frequency) <= bin, `marker at ${f} Hz, the tone is at ${STRONG.frequency} Hz (bin ${bin} Hz)`);
  assert(Math.abs(level - STRONG.level) <= 0.5, `marker reads ${level} dB, the tone is ${STRONG.level} dB`);
  // "next peak" goes down to the second tone, and a delta marker reads the difference.
  await page.click('#marker-delta');
  await page.click('#marker-next');
  const d = await text('#readout-m2');
  const dm = /^D2\s+([\d.]+) MHz\s+(-?[\d.]+) dB\s+Δ \+([\d.]+) MHz\s+-([\d.]+) dB/.exec(d);
  assert(dm, `delta readout "${d}"`);
  assert(Math.abs(Number(dm[1]) * 1e6 - 1000.9e6) <= bin, `next peak at ${dm[1]} MHz, the second tone is at 1000.9 MHz`);
  assert(Math.abs(Number(dm[4]) - 15) <= 1.0, `delta level ${dm[4]} dB, the tones are 15 dB apart`);
  // Dragging the reference marker moves it to where the pointer is let go.
  const box = await (await page.$('#trace')).boundingBox();
  const x1 = await view(`(() => { const v = liveView; const f = v.markers[0].frequency;
    return 64 + (f - v.start) / (v.stop - v.start) * (900 - 64 - 28 - 1); })()`);
  const scale = box.width / 900;
  await page.mouse.move(box.x + x1 * scale, box.y + 200 * scale);
  await page.mouse.down();
  await page.mouse.move(box.x + (x1 + 100) * scale, box.y + 200 * scale, { steps: 5 });
  await page.mouse.up();
  const moved = await view('liveView.markers[0].frequency');
  const expected = s.centre - s.span / 2 + ((x1 + 100 - 64) / (900 - 64 - 28 - 1)) * s.span;
  assert(Math.abs(moved - expected) < 3 * bin, `dragged marker at ${moved} Hz, ${expected} Hz expected`);
  await page.click('#marker-clear');
});

await checks.run('peak hold stays at or above the live trace, min hold below, the average between', async () => {
  await page.click('#show-peak');
  await page.click('#show-min');
  await page.click('#show-avg');
  await page.click('#reset-holds');
  const frames = await nextFrames(8);
  const seenMax = frames[0].levels.slice(), seenMin = frames[0].levels.slice();
  for (const fr of frames) {
    fr.levels.forEach((v, i) => { seenMax[i] = Math.max(seenMax[i], v); seenMin[i] = Math.min(seenMin[i], v); });
    fr.levels.forEach((v, i) => {
      assert(fr.peak[i] >= v, `sweep ${fr.index}: peak hold ${fr.peak[i]} below live ${v} at point ${i}`);
      assert(fr.min[i] <= v, `sweep ${fr.index}: min hold ${fr.min[i]} above live ${v} at point ${i}`);
      assert(fr.avg[i] <= fr.peak[i] + 1e-3 && fr.avg[i] >= fr.min[i] - 1e-3, `sweep ${fr.index}: average outside the holds`);
    });
    // The holds keep every level seen since the reset (the first frame may predate it).
    if (fr === frames[0]) continue;
    fr.peak.forEach((v, i) => assert(v >= seenMax[i], `sweep ${fr.index}: hold ${v} below a level seen (${seenMax[i]}) at point ${i}`));
    fr.min.forEach((v, i) => assert(v <= seenMin[i], `sweep ${fr.index}: min hold ${v} above a level seen (${seenMin[i]}) at point ${i}`));
  }
  const last = frames[frames.length - 1];
  assert(last.peak.some((v, i) => v > last.levels[i]), 'the hold never rose above the live trace over 8 noisy sweeps');
  // A reset starts the holds again from the next sweep.
  // Clicked and read in one task of the page, so that no sweep comes in between.
  const after = await view(`(document.getElementById('reset-holds').click(),
    { peak: Array.from(liveView.peak), min: Array.from(liveView.min), levels: Array.from(liveView.levels) })`);
  assert(after.peak.every((v, i) => v === after.levels[i]) && after.min.every((v, i) => v === after.levels[i]),
    'after a reset the holds are not the live trace');
  await page.click('#show-min');
  await page.click('#show-avg');
});

await checks.run('saving the trace as CSV and as PNG', async () => {
  await page.click('#save-csv');
  const csv = fs.readFileSync(await waitForFile('trace.csv'), 'utf8').trim().split('\n');
  assert(csv[0] === 'frequency_hz,level_dB', `CSV header "${csv[0]}"`);
  assert(csv.length === 402, `${csv.length - 1} CSV rows for 401 points`);
  const rows = csv.slice(1).map((l) => l.split(',').map(Number));
  assert(rows[0][0] === 997.5e6 && rows[400][0] === 1002.5e6, `CSV runs ${rows[0][0]} to ${rows[400][0]} Hz`);
  const top = rows.reduce((a, r) => (r[1] > a[1] ? r : a));
  assert(Math.abs(top[0] - STRONG.frequency) <= 12500 && Math.abs(top[1] - STRONG.level) <= 0.5, `CSV peak ${top}`);
  await page.click('#save-png');
  const png = fs.readFileSync(await waitForFile('trace.png'));
  assert(png.subarray(1, 4).toString() === 'PNG' && png.length > 2000, `trace.png is ${png.length} bytes, not a PNG plot`);
});

await checks.run('a settings change (span, RBW) reaches the library and the axis follows', async () => {
  const before = (await httpRequest(url + 'api/settings')).json;
  await page.$eval('#set-span', (e) => { e.value = '2'; e.dispatchEvent(new Event('input', { bubbles: true })); });
  await page.$eval('#set-rbw', (e) => { e.value = '10'; });
  await page.click('#apply');
  await waitView(`document.getElementById('message').textContent.startsWith('applied')`,
    'no "applied" message: ' + (await text('#message')));
  const sent = settingsPosts.at(-1) || {};
  assert(sent['content-type'] === 'application/json', `the page posted the settings as ${sent['content-type']}`);
  const after = (await httpRequest(url + 'api/settings')).json;
  assert(after.span === 2e6 && after.requestedRbw === 10e3, `the host reports span ${after.span}, RBW ${after.requestedRbw}`);
  // What the sequencer planned for the new settings, not an echo of the request.
  assert(after.steps > 0 && after.steps < before.steps, `steps ${before.steps} -> ${after.steps}`);
  await waitView('liveView.settings.span === 2e6 && liveView.axis.start === 999e6 && liveView.axis.stop === 1001e6',
    'the axis did not follow the new span');
  const range = await text('#axis-range');
  assert(/^999\.0+ – 1001\.0+ MHz/.test(range), `axis caption "${range}"`);
  const adopted = await text('#adopted');
  assert(/span 2 MHz, RBW 10 kHz/.test(adopted), `adopted settings shown: "${adopted}"`);
  const tr = (await httpRequest(url + 'api/trace')).json;
  assert(tr.frequencies[0] === 999e6 && tr.frequencies[400] === 1001e6, 'the trace API still has the old span');
});

await checks.run('a refused value shows its message and the sweep keeps running', async () => {
  const before = (await httpRequest(url + 'api/settings')).json;
  await page.$eval('#set-span', (e) => { e.value = '3000'; });
  await page.click('#apply');
  await waitView(`document.getElementById('message').className === 'error'`, 'no error message shown');
  const msg = await text('#message');
  assert(/^refused: the sweep would start at -500 MHz/.test(msg), `message "${msg}"`);
  const index = await view('liveView.index');
  await waitView(`liveView.index >= ${index + 5}`, 'the sweep stopped after the refused value');
  const after = (await httpRequest(url + 'api/settings')).json;
  assert(JSON.stringify(after) === JSON.stringify(before), 'the refused value changed the settings');
  assert((await view('liveView.settings.span')) === 2e6, 'the page shows another span');
});

await checks.run('a screenshot is taken and is not blank', async () => {
  const file = path.join(out, 'live-view.png');
  await page.screenshot({ path: file });
  // The plot alone, decoded by the browser itself: a blank plot has a few colours and no trace.
  const plot = await (await page.$('#trace')).screenshot({ encoding: 'base64' });
  const stats = await page.evaluate(async (b64) => {
    const img = new Image();
    img.src = 'data:image/png;base64,' + b64;
    await img.decode();
    const c = document.createElement('canvas');
    c.width = img.width; c.height = img.height;
    const x = c.getContext('2d');
    x.drawImage(img, 0, 0);
    const d = x.getImageData(0, 0, c.width, c.height).data;
    const colours = new Set();
    let trace = 0;
    for (let i = 0; i < d.length; i += 4) {
      colours.add((d[i] << 16) | (d[i + 1] << 8) | d[i + 2]);
      if (d[i + 2] > d[i] + 60 && d[i + 2] > d[i + 1] + 40) trace++;
    }
    return { colours: colours.size, trace, width: img.width, height: img.height };
  }, plot);
  console.log(`# screenshot ${file}; the plot: ${stats.width}x${stats.height}, ${stats.colours} colours, ${stats.trace} trace pixels`);
  assert(stats.colours > 20 && stats.trace > 500, `blank plot: ${JSON.stringify(stats)}`);
});

// The page's levels against the JSON API's for the same sweep.
async function sameSweepAsApi() {
  for (let tries = 0; tries < 50; tries++) {
    const t = (await httpRequest(url + 'api/trace')).json;
    const p = await view('({ index: liveView.index, levels: Array.from(liveView.levels), start: liveView.start, stop: liveView.stop })');
    if (t.index !== p.index) continue;
    assert(p.levels.length === t.levels.length, `${p.levels.length} levels on the page, ${t.levels.length} from the API`);
    const worst = Math.max(...p.levels.map((v, i) => Math.abs(v - t.levels[i])));
    assert(worst < 1e-4, `sweep ${t.index}: the page's levels differ from the API's by up to ${worst} dB`);
    assert(p.start === t.frequencies[0] && p.stop === t.frequencies[t.frequencies.length - 1], 'frequency range');
    return;
  }
  throw new Error('never caught the page and the API on the same sweep');
}

await checks.run('the page shows the very levels swept, as binary frames and as JSON ones', async () => {
  await sameSweepAsApi();  // 401 points: binary float32 frames
  const r = await httpRequest(url + 'api/settings', { method: 'POST', body: JSON.stringify({ points: 101 }), headers: JSON_TYPE });
  assert(r.status === 200, `101 points refused: ${r.text}`);
  await waitView('liveView.points === 101', 'no frame of 101 points arrived');
  await sameSweepAsApi();  // 101 points: levels inside the JSON message
});

await checks.run('a trace wider than the plot is drawn from the highest and lowest point of each pixel', async () => {
  const r = await httpRequest(url + 'api/settings', { method: 'POST', body: JSON.stringify({ points: 2043 }), headers: JSON_TYPE });
  assert(r.status === 200, `2043 points refused: ${r.text}`);
  await page.click('#show-peak');  // live trace only
  await waitView('liveView.points === 2043 && liveView.levels.length === 2043', 'no frame of 2043 points arrived');
  // In one task of the page: the canvas as drawn against the envelope computed here from the levels.
  // A frame can arrive between drawing and this read (new levels, old pixels), so the check
  // gets a few tries; a renderer that skips points misses in every frame.
  const measure = () => view(`(() => {
    const v = liveView, c = document.getElementById('trace');
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    const L = 64, W = c.width - 64 - 28, T = 12, H = c.height - 12 - 34, n = v.levels.length;
    const yOf = (x) => T + (v.axis.top - x) * H / (v.axis.top - v.axis.bottom);
    const blue = (x, y) => { const i = (y * c.width + x) * 4; return d[i + 2] > d[i] + 60 && d[i + 2] > d[i + 1] + 40; };
    const range = (px) => {
      let hi = -Infinity, lo = Infinity;
      for (let i = Math.floor(px * n / W); i < Math.max(Math.floor(px * n / W) + 1, Math.floor((px + 1) * n / W)); i++) {
        hi = Math.max(hi, v.levels[i]); lo = Math.min(lo, v.levels[i]);
      }
      return [hi, lo];
    };
    // Each column must reach the highest and lowest point it covers (none skipped), and
    // show nothing beyond its neighbours' points (the lines joining columns).
    const slack = 1.5;
    let missed = 0, invented = 0, where = -1;
    for (let px = 1; px < W - 1; px++) {
      let top = Infinity, bottom = -Infinity;
      for (let y = T + 1; y < T + H - 1; y++) if (blue(L + px, y)) { top = Math.min(top, y); bottom = Math.max(bottom, y); }
      const [hi, lo] = range(px);
      const near = [range(px - 1), range(px), range(px + 1)];
      const hiN = Math.max(...near.map((r) => r[0])), loN = Math.min(...near.map((r) => r[1]));
      const m = Math.max(top - yOf(hi), yOf(lo) - bottom), e = Math.max(yOf(hiN) - top, bottom - yOf(loN));
      if ((m > slack && m > missed) || (e > slack && e > invented)) where = px;
      missed = Math.max(missed, m); invented = Math.max(invented, e);
    }
    const finite = (v) => (Number.isFinite(v) ? v : 1e9);  // a column with no trace at all
    return { missed: finite(missed), invented: finite(invented), where };
  })()`);
  let worst = await measure();
  for (let tries = 1; tries < 5 && (worst.missed > 1.5 || worst.invented > 1.5); tries++) {
    await new Promise((r) => setTimeout(r, 100));
    worst = await measure();
  }
  assert(worst.missed <= 1.5 && worst.invented <= 1.5, `a column misses its points by ${worst.missed.toFixed(1)} px ` +
    `or draws ${worst.invented.toFixed(1)} px beyond them (column ${worst.where})`);
  await page.click('#show-peak');
});

await checks.run('a second client and a disconnecting client change nothing for the first', async () => {
  const start = await view('({ index: liveView.index, gaps: liveView.gaps })');
  const second = await browser.newPage();
  await second.goto(url, { waitUntil: 'load', timeout: 15000 });
  await second.waitForFunction('window.liveView.frames >= 3', { timeout: WAIT });
  // A raw client that vanishes without a close handshake, and one that closes properly.
  const wsUrl = url.replace('http', 'ws') + 'ws';
  for (const abrupt of [true, false]) {
    const ws = new WebSocket(wsUrl);
    await new Promise((r, j) => { ws.once('message', r); ws.once('error', j); });
    if (abrupt) ws._socket.destroy(); else ws.close();
  }
  await second.close();
  await waitView(`liveView.index >= ${start.index + 10}`, 'the first page stopped receiving frames');
  const end = await view('({ index: liveView.index, gaps: liveView.gaps, span: liveView.settings.span })');
  assert(end.gaps === start.gaps, `the first page missed ${end.gaps - start.gaps} sweeps meanwhile`);
  assert(end.span === 2e6, 'the settings changed');
});

await checks.run('the page raised no script errors and missed no sweep', async () => {
  assert(pageErrors.length === 0, pageErrors.join('; '));
  const gaps = await view('liveView.gaps');
  assert(gaps === 0, `${gaps} sweeps never reached the page`);
});

await close();
let exit = null;
if (host) exit = await stopHost(host);
if (staticServer) staticServer.close();

if (opt['no-data']) {
  if (!checks.failed) {
    console.log('not ok - the page without data passed the checks: they do not detect a dead page');
    process.exit(1);
  }
  if (checks.failed.name !== 'frames arrive and the trace updates') {
    console.log(`not ok - without data the first check should fail, "${checks.failed.name}" failed instead`);
    process.exit(1);
  }
  console.log('ok - without data the checks fail, as they must');
  process.exit(0);
}
if (exit !== 0) {
  console.log(`not ok - the host ended with ${exit} on Ctrl-C:\n${host.stderr()}`);
  process.exit(1);
}
console.log(`# ${checks.passed} checks passed`);
process.exit(checks.failed ? 1 : 0);

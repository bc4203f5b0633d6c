// A bounded load on 127.0.0.1: 20 WebSocket clients that read every frame
// and two that stop reading, for 10 s. Fast clients must miss no sweep,
// the stalled ones must not slow the sweep, and the host's memory must stay
// flat (resident size sampled from /proc).
//
//   node load.test.mjs --host PATH/sa-sim [--clients 20] [--seconds 10]
import { parseArgs } from 'node:util';
import { Checks, assert, importOrSkip, rssKiB, sleep, startHost, stopHost, watchdog } from './lib.mjs';

const { values: opt } = parseArgs({
  options: { host: { type: 'string' }, clients: { type: 'string' }, seconds: { type: 'string' } },
});
const CLIENTS = Number(opt.clients || 20), SECONDS = Number(opt.seconds || 10), RATE = 100;
watchdog(SECONDS + 60);
const { WebSocket } = await importOrSkip('ws');
// 2043 points (binary frames of 8 KiB) so that a stalled client fills its buffers within the run.
const host = await startHost(opt.host, ['--serve-rate', String(RATE), '--points', '2043', '--span', '20e6']);
const wsUrl = host.url.replace('http', 'ws') + 'ws';

function client(stalled) {
  const c = { frames: 0, first: 0, last: 0, gaps: 0, binary: 0, open: false };
  c.ws = new WebSocket(wsUrl);
  c.ws.on('open', () => {
    c.open = true;
    // A stalled client stops reading: the kernel buffers fill, then the server's.
    if (stalled) c.ws._socket.pause();
  });
  c.ws.on('message', (data, isBinary) => {
    if (isBinary) { c.binary += 1; return; }
    const m = JSON.parse(data.toString());
    if (m.type !== 'frame') return;
    if (c.last && m.index !== c.last + 1) c.gaps += m.index - c.last - 1;
    if (!c.first) c.first = m.index;
    c.last = m.index;
    c.frames += 1;
  });
  c.ws.on('error', () => {});
  return c;
}

const checks = new Checks();
const fast = Array.from({ length: CLIENTS }, () => client(false));
const stalled = [client(true), client(true)];
const rss = [];
const sweepAt = [];
const t0 = Date.now();
for (let s = 0; s < SECONDS; s++) {
  await sleep(1000);
  rss.push(rssKiB(host.proc.pid));
  sweepAt.push(Math.max(...fast.map((c) => c.last)));
}
const elapsed = (Date.now() - t0) / 1000;
for (const c of fast) c.ws.terminate();
// The stalled clients read again: what they get shows frames were dropped for them.
const before = stalled.map((c) => c.last);
for (const c of stalled) c.ws._socket.resume();
await sleep(1500);
for (const c of stalled) c.ws.terminate();
console.log(`# ${CLIENTS} clients, ${elapsed.toFixed(1)} s: frames per client ${fast.map((c) => c.frames).join(' ')}`);
console.log(`# host RSS by second (KiB): ${rss.join(' ')}`);
console.log(`# latest sweep by second: ${sweepAt.join(' ')}`);

await checks.run('every fast client got every sweep, whole', async () => {
  for (const [k, c] of fast.entries()) {
    assert(c.open && c.frames > 0, `client ${k} got nothing`);
    assert(c.gaps === 0, `client ${k} missed ${c.gaps} sweeps`);
    assert(c.binary === c.frames || c.binary === c.frames - 1, `client ${k}: ${c.frames} frames, ${c.binary} level blocks`);
  }
  const frames = fast.map((c) => c.frames);
  assert(Math.min(...frames) >= 0.5 * RATE * SECONDS, `as few as ${Math.min(...frames)} frames in ${SECONDS} s at ${RATE}/s`);
});

await checks.run('the stalled clients did not slow the sweep', async () => {
  // Sweeps in the second half against the first: the stalled buffers are full by then.
  const half = Math.floor(SECONDS / 2);
  const first = sweepAt[half - 1] - sweepAt[0], second = sweepAt[SECONDS - 1] - sweepAt[SECONDS - 1 - (half - 1)];
  assert(second >= 0.8 * first, `${first} sweeps in the first half, ${second} in the second`);
});

await checks.run('the stalled clients missed sweeps instead of the server keeping them', async () => {
  for (const [k, c] of stalled.entries()) {
    console.log(`# stalled client ${k}: ${c.frames} frames, ${c.gaps} sweeps dropped for it, latest ${c.last} (${before[k]} when resumed)`);
    assert(c.gaps > 0, `stalled client ${k} missed no sweep: the server kept every frame for it`);
  }
});

await checks.run('the host memory stayed flat', async () => {
  // After the first second (connections and the stalled buffers set up), growth is bounded
  // by what a stalled client may hold, not by the run's length.
  const settled = rss[1], end = rss[rss.length - 1];
  assert(end - settled < 16 * 1024, `RSS grew from ${settled} KiB to ${end} KiB`);
  const growthLastHalf = end - rss[Math.floor(rss.length / 2)];
  assert(growthLastHalf < 4 * 1024, `RSS grew by ${growthLastHalf} KiB over the last half`);
});

const exit = await stopHost(host);
const behind = /fell behind[^\n]*/.exec(host.stderr());
if (behind) console.log(`# the host: ${behind[0]}`);
if (exit !== 0) console.log(`not ok - the host ended with ${exit} on Ctrl-C:\n${host.stderr()}`);
console.log(`# ${checks.passed} checks passed`);
process.exit(checks.failed || exit !== 0 ? 1 : 0);

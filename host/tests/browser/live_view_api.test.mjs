// The live view's JSON API against the real host: well-formed requests get
// what the library adopted; malformed ones a 4xx with a message, and never
// a crash or a changed setting.
//
//   node api.test.mjs --host PATH/sa-sim
import { spawnSync } from 'node:child_process';
import net from 'node:net';
import { parseArgs } from 'node:util';
import { Checks, assert, httpRequest, sleep, startHost, stopHost, watchdog } from './lib.mjs';

const { values: opt } = parseArgs({ options: { host: { type: 'string' } } });
watchdog(120);
const host = await startHost(opt.host, ['--serve-rate', '50']);
const url = host.url;
const checks = new Checks();
const settings = async () => (await httpRequest(url + 'api/settings')).json;
const post = (body) => httpRequest(url + 'api/settings', { method: 'POST', body });
const baseline = await settings();

await checks.run('GET /api/settings, /api/trace and /api/signals describe the sweep in Hz', async () => {
  for (const [k, v] of Object.entries({ centre: 1e9, span: 5e6, rbw: 30e3, points: 401, detector: 'peak' })) {
    assert(baseline[k] === v, `settings.${k} is ${baseline[k]}, ${v} expected`);
  }
  let trace;
  for (let i = 0; i < 100; i++) {
    trace = await httpRequest(url + 'api/trace');
    if (trace.status === 200) break;
    await sleep(20);
  }
  const t = trace.json;
  assert(t.frequencies.length === 401 && t.levels.length === 401, 'trace of 401 points expected');
  assert(t.frequencies[0] === 997.5e6 && t.frequencies[400] === 1002.5e6, 'trace frequencies');
  const s = (await httpRequest(url + 'api/signals')).json;
  // The built-in scene: its strongest tone at 998.8 MHz, -20 dB.
  assert(s.listed.length === 3 && Math.abs(s.listed[0].frequency - 998.8e6) < 12500 &&
    Math.abs(s.listed[0].level + 20) < 0.5, `signals ${JSON.stringify(s.listed)}`);
});

await checks.run('a partial POST answers with the settings the library adopted', async () => {
  const r = await post(JSON.stringify({ rbw: 7000, points: 201 }));
  assert(r.status === 200, `status ${r.status}: ${r.text}`);
  assert(r.json.points === 201 && r.json.requestedRbw === 7000 && r.json.span === 5e6, r.text);
  assert(r.json.rbw === 7000 && Number.isInteger(r.json.steps) && r.json.steps > 0, `adopted RBW ${r.json.rbw}, ${r.json.steps} steps`);
  assert(JSON.stringify(await settings()) === JSON.stringify(r.json), 'GET disagrees with the answer');
  // The whole object as GET gives it goes back as it came.
  const back = await post(JSON.stringify(baseline));
  assert(back.status === 200 && JSON.stringify(back.json) === JSON.stringify(baseline), back.text);
});

// [what, method, path, body, expected status, message pattern]
const big = '{"span": 2e6, "pad": "' + 'x'.repeat(200 * 1024) + '"}';
const cases = [
  ['bad JSON', 'POST', '/api/settings', '{"span":', 400, /not JSON/],
  ['empty body', 'POST', '/api/settings', '', 400, /not JSON/],
  ['an array', 'POST', '/api/settings', '[1, 2]', 400, /JSON object/],
  ['an unknown setting', 'POST', '/api/settings', '{"spam": 1}', 400, /unknown setting 'spam'/],
  ['a span as text', 'POST', '/api/settings', '{"span": "wide"}', 400, /'span' must be a frequency/],
  ['an infinite centre', 'POST', '/api/settings', '{"centre": 1e999}', 400, /not JSON.*overflow/],
  ['fractional points', 'POST', '/api/settings', '{"points": 12.5}', 400, /whole number/],
  ['points far beyond int', 'POST', '/api/settings', '{"points": 1e12}', 400, /whole number/],
  ['an unknown detector', 'POST', '/api/settings', '{"detector": "fast"}', 400, /one of peak, sample/],
  ['no averages', 'POST', '/api/settings', '{"averages": 0}', 400, /from 1 to 1000/],
  ['signal lock as text', 'POST', '/api/settings', '{"signalLock": "yes"}', 400, /true or false/],
  ['a valid value beside a bad one', 'POST', '/api/settings', '{"span": 2e6, "points": "many"}', 400, /points/],
  ['a negative span', 'POST', '/api/settings', '{"span": -5e6}', 422, /span must be above 0/],
  ['too few points', 'POST', '/api/settings', '{"points": 5}', 422, /between 10 and 2043/],
  ['too many points', 'POST', '/api/settings', '{"points": 5000}', 422, /between 10 and 2043/],
  ['frequencies below 0 Hz', 'POST', '/api/settings', '{"centre": 1e6}', 422, /at or below 0 Hz/],
  ['no sample rate', 'POST', '/api/settings', '{"sampleRate": 0}', 422, /sample rate/],
  ['a body of 200 KiB', 'POST', '/api/settings', big, 413, /larger than 64 KiB/],
  ['writing the trace', 'POST', '/api/trace', '{}', 405, /read-only/],
  ['deleting the settings', 'DELETE', '/api/settings', undefined, 405, /GET or POST/],
  ['an unknown page', 'GET', '/api/nothing', undefined, 404, /no such page/],
];

await checks.run('malformed requests get a 4xx with a message and change nothing', async () => {
  for (const [what, method, path, body, status, pattern] of cases) {
    const r = await httpRequest(url + path.slice(1), { method, body });
    assert(r.status === status, `${what}: status ${r.status}, ${status} expected (${r.text.slice(0, 200)})`);
    assert(r.json && pattern.test(r.json.error), `${what}: message ${r.text.slice(0, 200)}`);
    const now = await settings();
    assert(JSON.stringify(now) === JSON.stringify(baseline), `${what} changed the settings: ${JSON.stringify(now)}`);
  }
});

await checks.run('a chunked body is refused with its reason', async () => {
  const r = await httpRequest(url + 'api/settings', { method: 'POST', body: '{"span": 2e6}',
    headers: { 'Transfer-Encoding': 'chunked' } });
  assert(r.status === 411 && /Content-Length/.test(r.json?.error), `status ${r.status}: ${r.text}`);
  assert(JSON.stringify(await settings()) === JSON.stringify(baseline), 'the settings changed');
});

await checks.run('a body declared far too big is refused unread, and a cut request does no harm', async () => {
  // 64 MiB announced, a few bytes sent: refused before the body is read.
  const status = await new Promise((resolve, reject) => {
    const u = new URL(url);
    const s = net.connect(Number(u.port), u.hostname, () => {
      s.write('POST /api/settings HTTP/1.1\r\nHost: x\r\nContent-Length: 67108864\r\n\r\n{"span":');
    });
    let data = '';
    s.on('data', (d) => { data += d; });
    s.on('close', () => resolve(/^HTTP\/1\.1 (\d+)/.exec(data)?.[1]));
    s.on('error', reject);
    setTimeout(() => s.destroy(), 5000);
  });
  assert(status === '413', `status ${status} for a 64 MiB body`);
  // A request cut off in the middle of its body.
  await new Promise((resolve) => {
    const u = new URL(url);
    const s = net.connect(Number(u.port), u.hostname, () => {
      s.write('POST /api/settings HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n{"span": 2e6');
      setTimeout(() => { s.destroy(); resolve(); }, 100);
    });
  });
  assert(JSON.stringify(await settings()) === JSON.stringify(baseline), 'the settings changed');
});

await checks.run('a second host on the same port says so and ends with status 1', async () => {
  const port = new URL(url).port;
  const r = spawnSync(opt.host, ['--quiet', '--svg', '', '--serve', port], { encoding: 'utf8', timeout: 20000 });
  assert(r.status === 1, `status ${r.status}`);
  assert(new RegExp(`cannot serve on 127\\.0\\.0\\.1:${port}: .*in use`).test(r.stderr), `stderr: ${r.stderr}`);
});

await checks.run('the sweep went on throughout', async () => {
  const a = (await httpRequest(url + 'api/trace')).json.index;
  await sleep(300);
  const b = (await httpRequest(url + 'api/trace')).json.index;
  assert(b > a, `sweep ${a}, then ${b} after 300 ms`);
});

const exit = await stopHost(host);
if (exit !== 0) console.log(`not ok - the host ended with ${exit} on Ctrl-C:\n${host.stderr()}`);
console.log(`# ${checks.passed} checks passed`);
process.exit(checks.failed || exit !== 0 ? 1 : 0);

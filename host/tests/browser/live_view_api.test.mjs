// The live view's JSON API against the real host: well-formed requests get
// what the library adopted; malformed ones a 4xx with a message, and never
// a crash or a changed setting. Requests from other sites (a foreign
// Origin, a form's text/plain, a foreign Host name) are refused.
//
//   node api.test.mjs --host PATH/sa-sim
import { spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import net from 'node:net';
import { parseArgs } from 'node:util';
import { Checks, JSON_TYPE, assert, httpRequest, sleep, startHost, stopHost, watchdog } from './lib.mjs';

const { values: opt } = parseArgs({ options: { host: { type: 'string' } } });
watchdog(120);
const host = await startHost(opt.host, ['--serve-rate', '50']);
const url = host.url;
const checks = new Checks();
const settings = async () => (await httpRequest(url + 'api/settings')).json;
const post = (body) => httpRequest(url + 'api/settings', { method: 'POST', body, headers: JSON_TYPE });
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
    const r = await httpRequest(url + path.slice(1), { method, body, headers: body === undefined ? {} : JSON_TYPE });
    assert(r.status === status, `${what}: status ${r.status}, ${status} expected (${r.text.slice(0, 200)})`);
    assert(r.json && pattern.test(r.json.error), `${what}: message ${r.text.slice(0, 200)}`);
    const now = await settings();
    assert(JSON.stringify(now) === JSON.stringify(baseline), `${what} changed the settings: ${JSON.stringify(now)}`);
  }
});

await checks.run('a chunked body is refused with its reason', async () => {
  const r = await httpRequest(url + 'api/settings', { method: 'POST', body: '{"span": 2e6}',
    headers: { 'Transfer-Encoding': 'chunked', ...JSON_TYPE } });
  assert(r.status === 411 && /Content-Length/.test(r.json?.error), `status ${r.status}: ${r.text}`);
  assert(JSON.stringify(await settings()) === JSON.stringify(baseline), 'the settings changed');
});

await checks.run('a body declared far too big is refused unread, and a cut request does no harm', async () => {
  // 64 MiB announced, a few bytes sent: refused before the body is read.
  const status = await new Promise((resolve, reject) => {
    const u = new URL(url);
    const s = net.connect(Number(u.port), u.hostname, () => {
      s.write(`POST /api/settings HTTP/1.1\r\nHost: ${u.host}\r\nContent-Type: application/json\r\n` +
        'Content-Length: 67108864\r\n\r\n{"span":');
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
      s.write(`POST /api/settings HTTP/1.1\r\nHost: ${u.host}\r\nContent-Type: application/json\r\n` +
        'Content-Length: 100\r\n\r\n{"span": 2e6');
      setTimeout(() => { s.destroy(); resolve(); }, 100);
    });
  });
  assert(JSON.stringify(await settings()) === JSON.stringify(baseline), 'the settings changed');
});

const port = Number(new URL(url).port);
const self = `http://127.0.0.1:${port}`;
const foreign = { Origin: 'http://attacker.example' };
// [what, method, path, headers, expected status, message pattern]. A POST carries a span of its own,
// so an applied one is told from a refused one by the settings afterwards.
const crossSite = [
  ['a foreign Origin', 'POST', '/api/settings', { ...foreign, ...JSON_TYPE }, 403, /attacker\.example are refused/],
  ['a sandboxed page (Origin null)', 'POST', '/api/settings', { Origin: 'null', ...JSON_TYPE }, 403, /null are refused/],
  ['the same address on another port', 'POST', '/api/settings', { Origin: `http://127.0.0.1:${port + 1}`, ...JSON_TYPE },
    403, /refused/],
  ['https from the same address', 'POST', '/api/settings', { Origin: `https://127.0.0.1:${port}`, ...JSON_TYPE }, 403,
    /refused/],
  ['a text/plain form', 'POST', '/api/settings', { 'Content-Type': 'text/plain' }, 415,
    /Content-Type: application\/json, not 'text\/plain'/],
  ['a text/plain form from a foreign Origin', 'POST', '/api/settings', { ...foreign, 'Content-Type': 'text/plain' }, 403,
    /refused/],
  ['text/plain from the page itself', 'POST', '/api/settings', { Origin: self, 'Content-Type': 'text/plain;charset=UTF-8' },
    415, /not 'text\/plain;charset=UTF-8'/],
  ['a url-encoded form (curl -d)', 'POST', '/api/settings', { 'Content-Type': 'application/x-www-form-urlencoded' }, 415,
    /application\/json/],
  ['no Content-Type', 'POST', '/api/settings', {}, 415, /none was given/],
  ['a look-alike type', 'POST', '/api/settings', { 'Content-Type': 'application/jsonp' }, 415, /application\/json/],
  ['a foreign Host (DNS rebinding)', 'POST', '/api/settings', { Host: `attacker.example:${port}`, ...JSON_TYPE }, 403,
    /Host header 'attacker\.example:\d+' does not name this server/],
  ['a foreign Host with its own Origin', 'POST', '/api/settings',
    { Host: `attacker.example:${port}`, Origin: `http://attacker.example:${port}`, ...JSON_TYPE }, 403, /Host header/],
  ['localhost on another port', 'POST', '/api/settings', { Host: `localhost:${port + 1}`, ...JSON_TYPE }, 403, /Host header/],
  ['a Host without a port', 'POST', '/api/settings', { Host: '127.0.0.1', ...JSON_TYPE }, 403, /Host header/],
  ['a foreign Host reading the trace', 'GET', '/api/trace', { Host: `attacker.example:${port}` }, 403, /Host header/],
  ['a foreign Host reading the settings', 'GET', '/api/settings', { Host: `attacker.example:${port}` }, 403, /Host header/],
  ['a foreign Host loading the page', 'GET', '/', { Host: `attacker.example:${port}` }, 403, /Host header/],
  ['the page itself', 'POST', '/api/settings', { Origin: self, ...JSON_TYPE }, 200],
  ['the page on localhost', 'POST', '/api/settings',
    { Host: `localhost:${port}`, Origin: `http://localhost:${port}`, ...JSON_TYPE }, 200],
  ['the page on [::1] by name', 'POST', '/api/settings', { Host: `[::1]:${port}`, Origin: `http://[::1]:${port}`, ...JSON_TYPE },
    200],
  ['no Origin, as curl sends', 'POST', '/api/settings', JSON_TYPE, 200],
  ['JSON with a charset', 'POST', '/api/settings', { 'Content-Type': 'Application/JSON; charset=utf-8' }, 200],
  ['a foreign Origin reading the trace (the browser keeps the answer from it)', 'GET', '/api/trace', foreign, 200],
];

await checks.run('requests from other sites are refused and change nothing; the page, curl and scripts are served', async () => {
  for (const [i, [what, method, path, headers, status, pattern]] of crossSite.entries()) {
    const span = 1e6 + i * 1e5;
    const body = method === 'POST' ? JSON.stringify({ span }) : undefined;
    const r = await httpRequest(url + path.slice(1), { method, body, headers });
    assert(r.status === status, `${what}: status ${r.status}, ${status} expected (${r.text.slice(0, 200)})`);
    const now = await settings();
    if (status !== 200) {
      assert(r.json && pattern.test(r.json.error), `${what}: message ${r.text.slice(0, 200)}`);
      assert(JSON.stringify(now) === JSON.stringify(baseline), `${what} changed the settings: ${JSON.stringify(now)}`);
    } else if (method === 'POST') {
      assert(r.json.span === span && now.span === span, `${what}: span ${now.span}, ${span} expected`);
      const back = await post(JSON.stringify(baseline));
      assert(back.status === 200, `restoring the settings: ${back.text}`);
    }
  }
});

// A WebSocket handshake by hand: the status, the body of a refusal, and on 101 the first frame's opcode.
function wsHandshake(headers) {
  const key = crypto.randomBytes(16).toString('base64');
  const all = { Host: `127.0.0.1:${port}`, Upgrade: 'websocket', Connection: 'Upgrade', 'Sec-WebSocket-Key': key,
    'Sec-WebSocket-Version': '13', ...headers };
  const request = 'GET /ws HTTP/1.1\r\n' + Object.entries(all).map(([k, v]) => `${k}: ${v}\r\n`).join('') + '\r\n';
  return new Promise((resolve, reject) => {
    let data = Buffer.alloc(0);
    const s = net.connect(port, '127.0.0.1', () => s.write(request));
    const finish = () => {
      clearTimeout(timer);
      s.destroy();
      const end = data.indexOf('\r\n\r\n');
      const head = data.subarray(0, end < 0 ? data.length : end).toString();
      const rest = end < 0 ? Buffer.alloc(0) : data.subarray(end + 4);
      const accept = /sec-websocket-accept: *(\S+)/i.exec(head)?.[1];
      const expected = crypto.createHash('sha1').update(key + '258EAFA5-E914-47DA-95CA-C5AB0DC85B11').digest('base64');
      resolve({ status: Number(/^HTTP\/1\.1 (\d+)/.exec(head)?.[1]), accepted: accept === expected,
        body: rest.toString(), opcode: rest.length > 0 ? rest[0] & 0x0f : null });
    };
    const timer = setTimeout(finish, 5000);
    s.on('data', (d) => {
      data = Buffer.concat([data, d]);
      const end = data.indexOf('\r\n\r\n');
      // Accepted: wait for the first frame (the latest sweep, sent at once).
      if (end >= 0 && / 101 /.test(data.subarray(0, 20).toString()) && data.length > end + 4) finish();
    });
    s.on('close', finish);
    s.on('error', reject);
  });
}

// [what, extra headers, expected status, message pattern]
const wsCases = [
  ['the page itself', { Origin: self }, 101],
  ['a client without Origin (a script)', {}, 101],
  ['the page on localhost', { Host: `localhost:${port}`, Origin: `http://localhost:${port}` }, 101],
  ['a foreign Origin', foreign, 403, /attacker\.example are refused/],
  ['a sandboxed page (Origin null)', { Origin: 'null' }, 403, /refused/],
  ['a foreign Host (DNS rebinding)', { Host: `attacker.example:${port}`, Origin: `http://attacker.example:${port}` }, 403,
    /Host header/],
];

await checks.run('the WebSocket streams to the page and to scripts, never to another site', async () => {
  for (const [what, headers, status, pattern] of wsCases) {
    const r = await wsHandshake(headers);
    assert(r.status === status, `${what}: status ${r.status}, ${status} expected (${r.body.slice(0, 200)})`);
    if (status === 101) {
      assert(r.accepted && r.opcode === 1, `${what}: accept key ${r.accepted}, first frame opcode ${r.opcode}`);
    } else {
      let message = null;
      try { message = JSON.parse(r.body).error; } catch { /* not JSON */ }
      assert(pattern.test(message), `${what}: refusal ${r.body.slice(0, 200)}`);
    }
  }
});

await checks.run('a second host on the same port says so and ends with status 1', async () => {
  const r = spawnSync(opt.host, ['--quiet', '--svg', '', '--serve', String(port)], { encoding: 'utf8', timeout: 20000 });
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

// Shared by the live-view checks: starting the host on loopback, Debian's
// chromium through puppeteer-core, bounded waits and a small check runner.
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import http from 'node:http';

export const SKIP = 77;

export function skip(reason) {
  console.log('SKIPPED: ' + reason);
  process.exit(SKIP);
}

// Ends the process with a message when the whole check overruns.
export function watchdog(seconds) {
  setTimeout(() => {
    console.log(`not ok - the check did not finish within ${seconds} s`);
    process.exit(1);
  }, seconds * 1000).unref();
}

// Node packages installed by scripts/browser-deps.sh (npm ci).
export async function importOrSkip(name) {
  try {
    return await import(name);
  } catch {
    skip(`the npm package ${name} is not installed: run scripts/browser-deps.sh (npm ci in host/tests/browser)`);
  }
}

export function findChromium() {
  const wanted = process.env.RFMEAS_CHROMIUM;
  if (wanted) {
    if (!fs.existsSync(wanted)) skip(`RFMEAS_CHROMIUM names ${wanted}, which does not exist`);
    return wanted;
  }
  for (const name of ['chromium', 'chromium-browser']) {
    for (const dir of (process.env.PATH || '').split(':')) {
      const p = path.join(dir, name);
      if (dir && fs.existsSync(p)) return p;
    }
  }
  return null;
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Starts the host with --serve on a free loopback port; resolves once it
// printed the page's address.
export function startHost(bin, args) {
  // Under AddressSanitizer freed memory waits in a quarantine of 256 MiB; a small one
  // keeps the resident size about the host's own memory.
  const asan = [process.env.ASAN_OPTIONS, 'quarantine_size_mb=4'].filter(Boolean).join(':');
  const proc = spawn(bin, ['--svg', '', '--quiet', '--serve', '127.0.0.1:0', ...args], {
    stdio: ['ignore', 'pipe', 'pipe'], env: { ...process.env, ASAN_OPTIONS: asan },
  });
  let stderr = '';
  proc.stdout.resume();
  // Serving hosts sweep until told to stop: never leave one behind, whatever ends this run.
  process.on('exit', () => { if (proc.exitCode === null && proc.signalCode === null) proc.kill('SIGKILL'); });
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('the host printed no address within 20 s:\n' + stderr)), 20000);
    proc.stderr.on('data', (d) => {
      stderr += d;
      const m = /live view on (http:\/\/\S+)/.exec(stderr);
      if (m && timer) {
        clearTimeout(timer);
        resolve({ proc, url: m[1], stderr: () => stderr });
      }
    });
    proc.on('exit', (code) => reject(new Error(`the host ended (${code}) before serving:\n${stderr}`)));
  });
}

// Interrupts the host as a user would; resolves with its exit status.
export function stopHost(host) {
  return new Promise((resolve) => {
    if (host.proc.exitCode !== null) return resolve(host.proc.exitCode);
    const kill = setTimeout(() => host.proc.kill('SIGKILL'), 10000);
    host.proc.on('exit', (code, signal) => {
      clearTimeout(kill);
      resolve(code === null ? signal : code);
    });
    host.proc.kill('SIGINT');
  });
}

// Debian's chromium, headless, in a fresh profile, never a downloaded browser.
export async function launchChromium(puppeteer, executablePath) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'rfmeas-chromium-'));
  const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath, headless: true, args, userDataDir: profile,
    timeout: 30000 });
  process.on('exit', () => fs.rmSync(profile, { recursive: true, force: true }));
  const close = async () => {
    await browser.close().catch(() => {});
    fs.rmSync(profile, { recursive: true, force: true });
  };
  return { browser, close };
}

// The only type the host takes settings in (a browser cannot send it cross-site without a preflight).
export const JSON_TYPE = { 'Content-Type': 'application/json' };

export function httpRequest(url, { method = 'GET', body, headers = {} } = {}) {
  if (body !== undefined && !headers['Transfer-Encoding']) headers = { 'Content-Length': Buffer.byteLength(body), ...headers };
  return new Promise((resolve, reject) => {
    // A fresh connection each time: the server closes it after every answer.
    const req = http.request(url, { method, headers, timeout: 15000, agent: false }, (res) => {
      let data = '';
      res.setEncoding('utf8');
      res.on('data', (d) => { data += d; });
      res.on('end', () => {
        let json = null;
        try { json = JSON.parse(data); } catch { /* not JSON */ }
        resolve({ status: res.statusCode, reason: res.statusMessage, text: data, json });
      });
    });
    req.on('timeout', () => req.destroy(new Error(`no answer from ${method} ${url} within 15 s`)));
    req.on('error', reject);
    if (body !== undefined) req.write(body);
    req.end();
  });
}

// Runs named checks in order; the first failure ends the run.
export class Checks {
  constructor() { this.passed = 0; this.failed = null; }
  async run(name, fn) {
    if (this.failed) return;
    const t0 = Date.now();
    try {
      await fn();
      this.passed += 1;
      console.log(`ok - ${name} (${Date.now() - t0} ms)`);
    } catch (e) {
      this.failed = { name, error: e };
      console.log(`not ok - ${name}: ${e && e.message ? e.message : e}`);
    }
  }
}

export function assert(cond, message) {
  if (!cond) throw new Error(message);
}

export function rssKiB(pid) {
  const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  return Number(/VmRSS:\s+(\d+)/.exec(status)[1]);
}

export { execFileSync };

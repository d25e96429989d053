#!/usr/bin/env node
// Receives the video of simulated child units in headless Chromium (receiver.html) and prints
// one JSON line with what the browser's engine costs and delivers, for comparison with the
// parent station receiving the same streams:
//   {"firstFrameMs":[per child],"cpuShare":…,"rssMb":…,"pssMb":…,"fps":[per child],"latencyMs":[per child]}
// With --first-frame-runs N: N fresh links to the first child, one after another, and only
//   {"firstFrameMs":[per run]}
// CPU and memory are summed over the Chromium process tree. Page console and events go to stderr.
import crypto from 'node:crypto';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const modules = path.resolve(here, '../../tests/interop/node_modules');
const { chromium } = await import(pathToFileURL(path.join(modules, 'playwright-core/index.mjs')).href);

const usage = `usage: run_receiver.mjs --broker-wss URL --broker-user USER --broker-password PASSWORD
         --ca-file PEM [--server-cert PEM] --group ID --device-id ID --child ID [--child ID]...
         [--duration SECONDS] [--first-frame-runs N] [--latency-window FRAMES] [--stamps auto|canvas]
The own identifier should sort before the children's, so that the page is the polite side.
`;

function parseArgs(argv) {
  const o = { children: [], duration: 10, firstFrameRuns: 0, latencyWindow: 300, stamps: 'auto' };
  const keys = {
    '--broker-wss': 'broker', '--broker-user': 'user', '--broker-password': 'password', '--ca-file': 'caFile',
    '--server-cert': 'serverCert', '--group': 'group', '--device-id': 'device', '--stamps': 'stamps',
  };
  const numbers = { '--duration': 'duration', '--first-frame-runs': 'firstFrameRuns', '--latency-window': 'latencyWindow' };
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    if (arg === '--help' || arg === '-h') {
      process.stdout.write(usage);
      process.exit(0);
    }
    if (i + 1 >= argv.length) fail(`missing value for ${arg}`);
    const value = argv[++i];
    if (arg === '--child') o.children.push(value);
    else if (keys[arg]) o[keys[arg]] = value;
    else if (numbers[arg]) {
      o[numbers[arg]] = Number(value);
      if (!Number.isFinite(o[numbers[arg]]) || o[numbers[arg]] < 0) fail(`bad number for ${arg}`);
    } else fail(`unknown option ${arg}`);
  }
  for (const key of ['broker', 'user', 'password', 'caFile', 'group', 'device']) {
    if (!o[key]) fail(`missing ${Object.keys(keys).find((k) => keys[k] === key)}`);
  }
  if (!o.children.length) fail('missing --child');
  if (o.stamps !== 'auto' && o.stamps !== 'canvas') fail('--stamps must be auto or canvas');
  if (!o.serverCert) {
    const beside = path.join(path.dirname(o.caFile), 'server.pem');
    if (fs.existsSync(beside)) o.serverCert = beside;
  }
  return o;
}

function fail(why) {
  process.stderr.write(`run_receiver: ${why}\n${usage}`);
  process.exit(2);
}

const log = (text) => process.stderr.write(`run_receiver: ${text}\n`);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Base64 SHA-256 of the public key of every certificate in the files.
function spkiHashes(files) {
  const hashes = [];
  for (const file of files) {
    const pems = fs.readFileSync(file, 'utf8').match(/-----BEGIN CERTIFICATE-----[^-]+-----END CERTIFICATE-----/g) || [];
    for (const pem of pems) {
      const spki = new crypto.X509Certificate(pem).publicKey.export({ type: 'spki', format: 'der' });
      hashes.push(crypto.createHash('sha256').update(spki).digest('base64'));
    }
  }
  return hashes;
}

function serveFiles() {
  const files = {
    '/receiver.html': [path.join(here, 'receiver.html'), 'text/html'],
    '/receiver.js': [path.join(here, 'receiver.js'), 'text/javascript'],
    '/mqtt.min.js': [path.join(modules, 'mqtt/dist/mqtt.min.js'), 'text/javascript'],
  };
  const server = http.createServer((req, res) => {
    const file = files[new URL(req.url, 'http://x').pathname];
    if (!file) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'Content-Type': file[1], 'Cache-Control': 'no-store' });
    fs.createReadStream(file[0]).pipe(res);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// ---- Process tree ----------------------------------------------------------------------------

const clockTicks = (() => {
  try {
    return Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).trim()) || 100;
  } catch {
    return 100;
  }
})();

// pid -> { ppid, cpu seconds } for every process we can read.
function processTable() {
  const table = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      // The command name may hold spaces and parentheses: fields start after the last ')'.
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      table.set(Number(entry), { ppid: Number(fields[1]), cpu: (Number(fields[11]) + Number(fields[12])) / clockTicks });
    } catch {
      // gone meanwhile
    }
  }
  return table;
}

// The browser is our child (the launcher script execs it); its tree is everything below us.
function chromiumTree(table) {
  const pids = [];
  const below = (parent) => {
    for (const [pid, p] of table) {
      if (p.ppid === parent) {
        pids.push(pid);
        below(pid);
      }
    }
  };
  below(process.pid);
  return pids;
}

function treeCpuSeconds() {
  const table = processTable();
  return chromiumTree(table).reduce((sum, pid) => sum + table.get(pid).cpu, 0);
}

function statusKb(file, key) {
  try {
    const m = new RegExp(`^${key}:\\s+(\\d+) kB`, 'm').exec(fs.readFileSync(file, 'utf8'));
    return m ? Number(m[1]) : 0;
  } catch {
    return 0;
  }
}

// Resident memory summed over the tree; shared pages count in every process (PSS shares them).
function treeMemoryMb() {
  const pids = chromiumTree(processTable());
  let rss = 0;
  let pss = 0;
  for (const pid of pids) {
    rss += statusKb(`/proc/${pid}/status`, 'VmRSS');
    pss += statusKb(`/proc/${pid}/smaps_rollup`, 'Pss');
  }
  return { rssMb: rss / 1024, pssMb: pss / 1024 };
}

// ---- Run -------------------------------------------------------------------------------------

const options = parseArgs(process.argv.slice(2));
const trusted = spkiHashes([options.caFile, options.serverCert].filter(Boolean));
const server = await serveFiles();
const query = new URLSearchParams({
  broker: options.broker, user: options.user, password: options.password, group: options.group,
  device: options.device, children: options.children.join(','), start: 'manual',
  window: String(options.latencyWindow), stamps: options.stamps,
});
const pageUrl = `http://127.0.0.1:${server.address().port}/receiver.html?${query}`;

const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: [
    '--use-fake-device-for-media-stream',
    '--use-fake-ui-for-media-stream',
    '--autoplay-policy=no-user-gesture-required',
    '--disable-background-networking',
    '--disable-component-update',
    '--no-first-run',
    '--disable-sync',
    '--disable-default-apps',
    // A page nobody looks at must still get timers and frames at full rate.
    '--disable-background-timer-throttling',
    '--disable-renderer-backgrounding',
    '--disable-backgrounding-occluded-windows',
    '--disable-features=WebRtcHideLocalIpsWithMdns,CalculateNativeWinOcclusion,IntensiveWakeUpThrottling',
    `--ignore-certificate-errors-spki-list=${trusted.join(',')}`,
  ],
});

let finished = false;
async function shutdown(status, page) {
  if (page) await page.evaluate(() => window.receiver && window.receiver.closeAll()).catch(() => {});
  finished = true;
  await browser.close().catch(() => {});
  server.close();
  process.exit(status);
}
browser.on('disconnected', () => {
  if (finished) return;
  log('browser went away');
  process.exit(1);
});

const page = await browser.newPage({ viewport: { width: 1280, height: 720 } });
page.on('console', (msg) => process.stderr.write(`receiver: ${msg.type()}: ${msg.text()}\n`));
page.on('pageerror', (err) => process.stderr.write(`receiver: page error: ${err.message}\n`));
page.on('crash', () => {
  log('page crashed');
  shutdown(1);
});
// Chromium must not outlive a bench that died.
const parent = process.ppid;
setInterval(() => {
  if (process.ppid !== parent) shutdown(1);
}, 1000).unref();
await page.exposeFunction('receiverEvent', (line) => process.stderr.write(`receiver: event: ${line}\n`));

// Polls the page until `test(snapshot)` holds, with a deadline.
async function waitFor(what, seconds, test) {
  const deadline = Date.now() + seconds * 1000;
  for (;;) {
    const snap = await page.evaluate(() => window.receiver.snapshot());
    if (test(snap)) return snap;
    if (Date.now() > deadline) throw new Error(`${what} within ${seconds} s: ${JSON.stringify(snap.links)}`);
    await sleep(100);
  }
}

const round1 = (x) => (x === null || x === undefined ? null : Math.round(x * 10) / 10);

async function firstFrameRuns(runs) {
  const child = options.children[0];
  const times = [];
  for (let i = 1; i <= runs; i++) {
    // A fresh own identifier is a fresh peer for the child: no state of the last run carries over.
    const ownId = `${options.device}-${i}`;
    await page.evaluate(([c, id]) => window.receiver.startLink(c, id), [child, ownId]);
    const snap = await waitFor(`first frame of run ${i}`, 20, (s) => s.links.some((l) => l.ownId === ownId && l.firstFrameMs !== null));
    times.push(round1(snap.links.find((l) => l.ownId === ownId).firstFrameMs));
    await page.evaluate(([c, id]) => window.receiver.closeLink(c, id), [child, ownId]);
  }
  return { firstFrameMs: times };
}

async function receive() {
  for (const child of options.children) await page.evaluate((c) => window.receiver.startLink(c), child);
  const byChild = (snap) => options.children.map((c) => snap.links.find((l) => l.child === c && l.ownId === options.device));
  // Every stream shows frames, then the start-up work passes before sampling.
  await waitFor('30 frames from every child', 60, (s) => byChild(s).every((l) => l && l.frames > 30));
  await sleep(1000);
  await page.evaluate(() => window.receiver.resetLatency());
  const before = byChild(await page.evaluate(() => window.receiver.snapshot()));
  const page0 = await page.evaluate(() => performance.now());
  const cpu0 = treeCpuSeconds();
  const wall0 = process.hrtime.bigint();
  await sleep(options.duration * 1000);
  const cpu1 = treeCpuSeconds();
  const wall = Number(process.hrtime.bigint() - wall0) / 1e9;
  const memory = treeMemoryMb();
  const snap = await page.evaluate(() => window.receiver.snapshot());
  const after = byChild(snap);
  const pageWall = (snap.now - page0) / 1000;
  log(`codecs ${after.map((l) => l.codec).join(',')}; stamps read from frames ${snap.stampReads.frame}, through a canvas ${snap.stampReads.canvas}; latency samples ${after.map((l) => l.latencySamples).join(',')}`);
  return {
    firstFrameMs: after.map((l) => round1(l.firstFrameMs)),
    cpuShare: Math.round(((cpu1 - cpu0) / wall) * 1000) / 1000,
    rssMb: round1(memory.rssMb),
    pssMb: round1(memory.pssMb),
    fps: after.map((l, i) => round1((l.framesDecoded - before[i].framesDecoded) / pageWall)),
    latencyMs: after.map((l) => round1(l.latencyMs)),
  };
}

try {
  await page.goto(pageUrl);
  const ready = Date.now() + 30000;
  while (!(await page.evaluate(() => !!window.receiver && window.receiver.isReady()))) {
    if (Date.now() > ready) throw new Error('the page did not reach the broker within 30 s');
    await sleep(100);
  }
  const result = options.firstFrameRuns > 0 ? await firstFrameRuns(options.firstFrameRuns) : await receive();
  await page.evaluate(() => window.receiver.closeAll()).catch(() => {});
  process.stdout.write(`${JSON.stringify(result)}\n`);
  await shutdown(0);
} catch (err) {
  log(err.message);
  await shutdown(1, page);
}

#!/usr/bin/env node
// Receives the video of simulated child units in headless Chromium (receiver.html) and prints
// one JSON line with what the browser's engine costs and delivers, for comparison with the
// parent station receiving the same streams:
//   {"firstFrameMs":[per child],"cpuShare":…,"rssMb":…,"pssMb":…,"fps":[per child],"latencyMs":[per child]}
// With --first-frame-runs N: N fresh links to the first child, one after another, and only
//   {"firstFrameMs":[per run],"phases":[per run {"offer","iceConnected","connected","firstFrame": ms}]}
// CPU and memory are summed over the Chromium process tree. Page console and events go to stderr.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  brokerQuery, commandLine, exitWhenBrowserGoes, launchChromium, localUrl, serveFiles, spkiHashes, watchPage, whenParentGoes,
} from '../../tests/interop/browser.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const usage = `usage: run_receiver.mjs --broker-wss URL --broker-user USER --broker-password PASSWORD
         --ca-file PEM [--server-cert PEM] --group ID --device-id ID --child ID [--child ID]...
         [--duration SECONDS] [--first-frame-runs N] [--latency-window FRAMES] [--stamps auto|canvas]
The own identifier should sort before the children's, so that the page is the polite side.
`;
const { parse, fail, log } = commandLine('run_receiver', usage);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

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

const options = parse(process.argv.slice(2), {
  defaults: { duration: 10, firstFrameRuns: 0, latencyWindow: 300, stamps: 'auto' },
  keys: { '--stamps': 'stamps' },
  lists: { '--child': 'children' },
  numbers: { '--duration': 'duration', '--first-frame-runs': 'firstFrameRuns', '--latency-window': 'latencyWindow' },
});
if (!options.children.length) fail('missing --child');
if (options.stamps !== 'auto' && options.stamps !== 'canvas') fail('--stamps must be auto or canvas');
const trusted = spkiHashes([options.caFile, options.serverCert].filter(Boolean));
const server = await serveFiles({
  '/receiver.html': path.join(here, 'receiver.html'),
  '/receiver.js': path.join(here, 'receiver.js'),
});
const query = brokerQuery(options, {
  children: options.children.join(','), start: 'manual', window: String(options.latencyWindow), stamps: options.stamps,
});
const pageUrl = localUrl(server, 'receiver.html', query);

const browser = await launchChromium(trusted, {
  // A page nobody looks at must still get timers and frames at full rate.
  args: [
    '--disable-background-timer-throttling',
    '--disable-renderer-backgrounding',
    '--disable-backgrounding-occluded-windows',
  ],
  features: ['CalculateNativeWinOcclusion', 'IntensiveWakeUpThrottling'],
});

let finished = false;
async function shutdown(status, page) {
  if (page) await page.evaluate(() => window.receiver && window.receiver.closeAll()).catch(() => {});
  finished = true;
  await browser.close().catch(() => {});
  server.close();
  process.exit(status);
}
exitWhenBrowserGoes(browser, log, () => finished);

const page = await browser.newPage({ viewport: { width: 1280, height: 720 } });
watchPage(page, 'receiver', () => {
  log('page crashed');
  shutdown(1);
});
// Chromium must not outlive a bench that died.
whenParentGoes(() => shutdown(1));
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
  const phases = [];
  for (let i = 1; i <= runs; i++) {
    // A fresh own identifier is a fresh peer for the child: no state of the last run carries over.
    const ownId = `${options.device}-${i}`;
    await page.evaluate(([c, id]) => window.receiver.startLink(c, id), [child, ownId]);
    const snap = await waitFor(`first frame of run ${i}`, 20, (s) => s.links.some((l) => l.ownId === ownId && l.firstFrameMs !== null));
    const link = snap.links.find((l) => l.ownId === ownId);
    times.push(round1(link.firstFrameMs));
    phases.push(Object.fromEntries(Object.entries(link.phases).map(([k, v]) => [k, round1(v)])));
    await page.evaluate(([c, id]) => window.receiver.closeLink(c, id), [child, ownId]);
  }
  return { firstFrameMs: times, phases };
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

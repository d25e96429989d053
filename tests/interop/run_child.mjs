#!/usr/bin/env node
// Runs child_unit.html in Debian's headless Chromium as a child unit for interop tests, and
// speaks the simulated child unit's line protocol: events on stdout, one per line; commands on
// stdin ("drop", "restore", "bye", "quit"); page console and errors on stderr.
import { chromium } from 'playwright-core';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const usage = `usage: run_child.mjs --broker-wss URL --broker-user USER --broker-password PASSWORD
         --ca-file PEM [--server-cert PEM] --group ID --device-id ID [--baby ID]... [--codec vp8|h264]
The browser trusts the broker by the public keys of the certificates in --ca-file and
--server-cert (default: server.pem beside the CA file, when there is one).
`;

function parseArgs(argv) {
  const o = { babies: [], codec: 'vp8' };
  const keys = {
    '--broker-wss': 'broker', '--broker-user': 'user', '--broker-password': 'password', '--ca-file': 'caFile',
    '--server-cert': 'serverCert', '--group': 'group', '--device-id': 'device', '--codec': 'codec',
  };
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    if (arg === '--help' || arg === '-h') {
      process.stdout.write(usage);
      process.exit(0);
    }
    if (i + 1 >= argv.length) fail(`missing value for ${arg}`);
    const value = argv[++i];
    if (arg === '--baby') o.babies.push(value);
    else if (keys[arg]) o[keys[arg]] = value;
    else fail(`unknown option ${arg}`);
  }
  for (const key of ['broker', 'user', 'password', 'caFile', 'group', 'device']) {
    if (!o[key]) fail(`missing ${Object.keys(keys).find((k) => keys[k] === key)}`);
  }
  if (o.codec !== 'vp8' && o.codec !== 'h264') fail('codec must be vp8 or h264');
  if (!o.serverCert) {
    const beside = path.join(path.dirname(o.caFile), 'server.pem');
    if (fs.existsSync(beside)) o.serverCert = beside;
  }
  return o;
}

function fail(why) {
  process.stderr.write(`run_child: ${why}\n${usage}`);
  process.exit(2);
}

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

// The page and the mqtt browser bundle, from 127.0.0.1 (a secure context for getUserMedia).
function serveFiles() {
  const files = {
    '/child_unit.html': [path.join(here, 'child_unit.html'), 'text/html'],
    '/child_unit.js': [path.join(here, 'child_unit.js'), 'text/javascript'],
    '/mqtt.min.js': [path.join(here, 'node_modules/mqtt/dist/mqtt.min.js'), 'text/javascript'],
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

const out = (line) => process.stdout.write(`${line}\n`);
const log = (text) => process.stderr.write(`run_child: ${text}\n`);

const options = parseArgs(process.argv.slice(2));
const trusted = spkiHashes([options.caFile, options.serverCert].filter(Boolean));
const server = await serveFiles();
const query = new URLSearchParams({
  broker: options.broker, user: options.user, password: options.password, group: options.group,
  device: options.device, codec: options.codec,
});
for (const baby of options.babies) query.append('baby', baby);
const pageUrl = `http://127.0.0.1:${server.address().port}/child_unit.html?${query}`;

const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  headless: true,
  // Signals are ours: the page says goodbye before the browser closes.
  handleSIGINT: false,
  handleSIGTERM: false,
  handleSIGHUP: false,
  args: [
    '--use-fake-device-for-media-stream',
    '--use-fake-ui-for-media-stream',
    '--autoplay-policy=no-user-gesture-required',
    '--disable-background-networking',
    '--disable-component-update',
    '--no-first-run',
    '--disable-sync',
    '--disable-default-apps',
    // Candidates carry plain addresses, as a phone's do.
    '--disable-features=WebRtcHideLocalIpsWithMdns',
    `--ignore-certificate-errors-spki-list=${trusted.join(',')}`,
  ],
});
const page = await browser.newPage();

const peers = new Set();   // parents that the current page negotiated with
let droppedPeers = [];     // the ones that the last drop cut off
await page.exposeFunction('childUnitEvent', (line) => {
  const negotiating = /^negotiating (.+)$/.exec(line);
  if (negotiating) peers.add(negotiating[1]);
  out(line);
});
page.on('console', (msg) => process.stderr.write(`child_unit: ${msg.type()}: ${msg.text()}\n`));
page.on('pageerror', (err) => process.stderr.write(`child_unit: page error: ${err.message}\n`));
page.on('crash', () => {
  log('page crashed');
  quit(1);
});
browser.on('disconnected', () => {
  if (quitting) return;
  log('browser went away');
  process.exit(1);
});

let quitting = false;
async function quit(status = 0) {
  if (quitting) return;
  quitting = true;
  if (status === 0) await page.evaluate(() => window.childUnit && window.childUnit.quit()).catch(() => {});
  await browser.close().catch(() => {});
  server.close();
  process.exit(status);
}

async function command(verb) {
  switch (verb) {
    case 'drop':
      // The old page goes away without a word to the parent; a fresh one comes up.
      droppedPeers = [...peers];
      peers.clear();
      await page.goto('about:blank');
      out('closed');
      await page.goto(pageUrl);
      break;
    case 'restore':
      await page.evaluate((list) => window.childUnit.restore(list), droppedPeers);
      droppedPeers = [];
      break;
    case 'bye':
      await page.evaluate(() => window.childUnit.bye());
      peers.clear();
      break;
    case 'quit':
      await quit();
      break;
    case '':
      break;
    default:
      log(`unknown command "${verb}"`);
  }
}

// Commands run one after another; the end of input only stops reading.
let commands = Promise.resolve();
readline.createInterface({ input: process.stdin }).on('line', (line) => {
  const verb = line.trim().split(/\s+/)[0];
  commands = commands.then(() => command(verb)).catch((err) => log(`${verb}: ${err.message}`));
});
for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) process.on(signal, () => quit());
// Chromium must not outlive a test that died without saying quit.
const parent = process.ppid;
setInterval(() => {
  if (process.ppid !== parent) quit();
}, 1000).unref();

await page.goto(pageUrl).catch((err) => {
  log(`cannot open the page: ${err.message}`);
  quit(1);
});

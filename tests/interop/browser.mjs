// What the node drivers of browser pages share (run_child.mjs here, the bench's
// run_receiver.mjs): the broker options, trust in the test broker's keys, a local server for the
// pages, and headless Chromium with fake media.
import { chromium } from 'playwright-core';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));

const brokerKeys = {
  '--broker-wss': 'broker', '--broker-user': 'user', '--broker-password': 'password', '--ca-file': 'caFile',
  '--server-cert': 'serverCert', '--group': 'group', '--device-id': 'device',
};
const required = ['broker', 'user', 'password', 'caFile', 'group', 'device'];

// The command line of a driver called `name`: fail() and log() write to stderr with the name;
// parse() reads the broker options and the driver's own — `keys` (option -> key), `lists`
// (repeatable option -> key of an array) and `numbers` (option -> key of a number >= 0) over
// `defaults`. --help prints the usage.
export function commandLine(name, usage) {
  const fail = (why) => {
    process.stderr.write(`${name}: ${why}\n${usage}`);
    process.exit(2);
  };
  const log = (text) => process.stderr.write(`${name}: ${text}\n`);

  function parse(argv, { defaults = {}, keys = {}, lists = {}, numbers = {}, flags = {} } = {}) {
    const o = { ...defaults };
    for (const key of Object.values(lists)) o[key] = [];
    const strings = { ...brokerKeys, ...keys };
    for (let i = 0; i < argv.length; i++) {
      const arg = argv[i];
      if (arg === '--help' || arg === '-h') {
        process.stdout.write(usage);
        process.exit(0);
      }
      if (flags[arg]) {
        o[flags[arg]] = true;
        continue;
      }
      if (i + 1 >= argv.length) fail(`missing value for ${arg}`);
      const value = argv[++i];
      if (lists[arg]) o[lists[arg]].push(value);
      else if (strings[arg]) o[strings[arg]] = value;
      else if (numbers[arg]) {
        o[numbers[arg]] = Number(value);
        if (!Number.isFinite(o[numbers[arg]]) || o[numbers[arg]] < 0) fail(`bad number for ${arg}`);
      } else fail(`unknown option ${arg}`);
    }
    for (const key of required) {
      if (!o[key]) fail(`missing ${Object.keys(brokerKeys).find((k) => brokerKeys[k] === key)}`);
    }
    if (!o.serverCert) {
      const beside = path.join(path.dirname(o.caFile), 'server.pem');
      if (fs.existsSync(beside)) o.serverCert = beside;
    }
    return o;
  }

  return { parse, fail, log };
}

// Base64 SHA-256 of the public key of every certificate in the files.
export function spkiHashes(files) {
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

const contentTypes = { '.html': 'text/html', '.js': 'text/javascript' };

// Serves the page's files (URL path -> file) beside the mqtt browser bundle and wire.js, from
// 127.0.0.1 (a secure context for getUserMedia). Resolves to the listening server.
export function serveFiles(pageFiles) {
  const files = {
    ...pageFiles,
    '/wire.js': path.join(here, 'wire.js'),
    '/mqtt.min.js': path.join(here, 'node_modules/mqtt/dist/mqtt.min.js'),
  };
  const server = http.createServer((req, res) => {
    const file = files[new URL(req.url, 'http://x').pathname];
    if (!file) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'Content-Type': contentTypes[path.extname(file)], 'Cache-Control': 'no-store' });
    fs.createReadStream(file).pipe(res);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// The page's query: the broker and identity (read back by brokerConfig in wire.js) and `more`.
export function brokerQuery(options, more) {
  const { broker, user, password, group, device } = options;
  return new URLSearchParams({ broker, user, password, group, device, ...more });
}

export function localUrl(server, page, query) {
  return `http://127.0.0.1:${server.address().port}/${page}?${query}`;
}

// Debian's Chromium, headless, with fake camera and microphone, trusting the broker's keys;
// `args` and `features` (to disable) add to the common ones, the rest goes to the launch.
export function launchChromium(trusted, { args = [], features = [], ...options } = {}) {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    ...options,
    args: [
      '--use-fake-device-for-media-stream',
      '--use-fake-ui-for-media-stream',
      '--autoplay-policy=no-user-gesture-required',
      '--disable-background-networking',
      '--disable-component-update',
      '--no-first-run',
      '--disable-sync',
      '--disable-default-apps',
      ...args,
      // Candidates carry plain addresses, as a phone's do.
      `--disable-features=${['WebRtcHideLocalIpsWithMdns', ...features].join(',')}`,
      `--ignore-certificate-errors-spki-list=${trusted.join(',')}`,
    ],
  });
}

// The page's console and errors go to stderr under `label`; a crash calls onCrash.
export function watchPage(page, label, onCrash) {
  page.on('console', (msg) => process.stderr.write(`${label}: ${msg.type()}: ${msg.text()}\n`));
  page.on('pageerror', (err) => process.stderr.write(`${label}: page error: ${err.message}\n`));
  page.on('crash', onCrash);
}

// Exits with 1 when the browser goes away while closing() is false.
export function exitWhenBrowserGoes(browser, log, closing) {
  browser.on('disconnected', () => {
    if (closing()) return;
    log('browser went away');
    process.exit(1);
  });
}

// Chromium must not outlive a caller that died without a word: onGone runs once this process
// has a new parent.
export function whenParentGoes(onGone) {
  const parent = process.ppid;
  setInterval(() => {
    if (process.ppid !== parent) onGone();
  }, 1000).unref();
}

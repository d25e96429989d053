#!/usr/bin/env node
// Runs child_unit.html in Debian's headless Chromium as a child unit for interop tests, and
// speaks the simulated child unit's line protocol: events on stdout, one per line; commands on
// stdin ("drop", "restore", "bye", "quit", and for pairing "produce-code", "consume CODE",
// "pairing-accept", "pairing-decline"); page console and errors on stderr.
import fs from 'node:fs';
import https from 'node:https';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';
import {
  brokerQuery, commandLine, exitWhenBrowserGoes, launchChromium, localUrl, serveFiles, spkiHashes, watchPage, whenParentGoes,
} from './browser.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const usage = `usage: run_child.mjs --broker-wss URL --broker-user USER --broker-password PASSWORD
         --ca-file PEM [--server-cert PEM] --group ID --device-id ID [--baby ID]... [--codec vp8|h264]
         [--turn turn:HOST:PORT --turn-user USER --turn-password PASSWORD] [--relay-only]
         [--backend URL --api-key KEY [--backend-ca PEM]] [--produce-code | --consume-code CODE]
         [--pairing-answer accept|decline|ask]
The browser trusts the broker by the public keys of the certificates in --ca-file and
--server-cert (default: server.pem beside the CA file, when there is one).
`;
const { parse, fail, log } = commandLine('run_child', usage);
const out = (line) => process.stdout.write(`${line}\n`);

const options = parse(process.argv.slice(2), {
  defaults: { codec: 'vp8' },
  keys: {
    '--codec': 'codec', '--turn': 'turn', '--turn-user': 'turnUser', '--turn-password': 'turnPassword',
    '--backend': 'backend', '--backend-ca': 'backendCa', '--api-key': 'apiKey', '--consume-code': 'consumeCode',
    '--pairing-answer': 'pairingAnswer',
  },
  lists: { '--baby': 'babies' },
  flags: { '--relay-only': 'relayOnly', '--produce-code': 'produceCode' },
});
if ((options.produceCode || options.consumeCode) && !options.backend) fail('pairing needs --backend');
if (options.backend && !options.apiKey) fail('--backend needs --api-key');
if (options.pairingAnswer && !['accept', 'decline', 'ask'].includes(options.pairingAnswer)) {
  fail('pairing answer must be accept, decline or ask');
}
if (options.codec !== 'vp8' && options.codec !== 'h264') fail('codec must be vp8 or h264');
if (options.relayOnly && !options.turn) fail('--relay-only needs --turn');
const trusted = spkiHashes([options.caFile, options.serverCert].filter(Boolean));
const server = await serveFiles({
  '/child_unit.html': path.join(here, 'child_unit.html'),
  '/child_unit.js': path.join(here, 'child_unit.js'),
});
const query = brokerQuery(options, { codec: options.codec });
if (options.turn) {
  query.append('turn', options.turn);
  query.append('turnUser', options.turnUser || '');
  query.append('turnPassword', options.turnPassword || '');
}
if (options.relayOnly) query.append('relayOnly', '1');
for (const baby of options.babies) query.append('baby', baby);
const pageUrl = localUrl(server, 'child_unit.html', query);

const browser = await launchChromium(trusted, {
  // Signals are ours: the page says goodbye before the browser closes.
  handleSIGINT: false,
  handleSIGTERM: false,
  handleSIGHUP: false,
});
const page = await browser.newPage();

const peers = new Set();   // parents that the current page negotiated with
let droppedPeers = [];     // the ones that the last drop cut off
let pairingStarted = false;
await page.exposeFunction('childUnitEvent', (line) => {
  const negotiating = /^negotiating (.+)$/.exec(line);
  if (negotiating) peers.add(negotiating[1]);
  out(line);
  if (line === 'ready' && !pairingStarted && (options.produceCode || options.consumeCode)) {
    pairingStarted = true;
    commands = commands.then(() => pair(options.consumeCode)).catch((err) => log(`pairing: ${err.message}`));
  }
});
watchPage(page, 'child_unit', () => {
  log('page crashed');
  quit(1);
});
exitWhenBrowserGoes(browser, log, () => quitting);

let quitting = false;
async function quit(status = 0) {
  if (quitting) return;
  quitting = true;
  if (status === 0) await page.evaluate(() => window.childUnit && window.childUnit.quit()).catch(() => {});
  await browser.close().catch(() => {});
  server.close();
  process.exit(status);
}

// POST quilo2-controller/v1/<path> with the API key; resolves with { status, body }.
function backendPost(apiPath, body) {
  const base = options.backend.endsWith('/') ? options.backend : `${options.backend}/`;
  const url = new URL(`quilo2-controller/v1/${apiPath}`, base);
  const text = JSON.stringify(body);
  return new Promise((resolve, reject) => {
    const request = https.request(url, {
      method: 'POST',
      ca: options.backendCa ? fs.readFileSync(options.backendCa) : undefined,
      headers: { 'Content-Type': 'application/json', 'X-API-Key': options.apiKey, 'Content-Length': Buffer.byteLength(text) },
    }, (response) => {
      let answer = '';
      response.on('data', (chunk) => { answer += chunk; });
      response.on('end', () => {
        let parsed = null;
        try { parsed = JSON.parse(answer); } catch { /* not JSON */ }
        resolve({ status: response.statusCode, body: parsed });
      });
    });
    request.on('error', reject);
    request.end(text);
  });
}

let deviceUuid = null;
// Registers once, then produces a code (no argument) or consumes one, and joins its group.
async function pair(code) {
  const failed = ({ status, body }) => out(`pairing-error ${body && Number.isInteger(body.errorCode) ? body.errorCode : `status-${status}`}`);
  if (!deviceUuid) {
    const device = await backendPost('devices', { deviceType: 'Browser', name: 'Browser child unit' });
    if (device.status !== 200) return failed(device);
    deviceUuid = device.body.uuid;
  }
  const answer = code
    ? await backendPost('pairing_codes/consume', { deviceUUID: deviceUuid, code })
    : await backendPost('pairing_codes/generate', { deviceUUID: deviceUuid });
  if (answer.status !== 200) return failed(answer);
  const group = answer.body.user.groupUUID;
  await page.evaluate((role, g, how) => window.childUnit.joinPairing(role, g, how),
    code ? 'consumer' : 'producer', group, options.pairingAnswer || 'accept');
  out(code ? `pairing-consumed ${group}` : `pairing-code ${answer.body.code}`);
}

async function command(verb, argument) {
  switch (verb) {
    case 'produce-code':
      await pair();
      break;
    case 'consume':
      await pair(argument);
      break;
    case 'pairing-accept':
    case 'pairing-decline':
      await page.evaluate((accepted) => window.childUnit.answerPairing(accepted), verb === 'pairing-accept');
      break;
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
  const [verb, argument] = line.trim().split(/\s+/);
  commands = commands.then(() => command(verb, argument)).catch((err) => log(`${verb}: ${err.message}`));
});
for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) process.on(signal, () => quit());
// Chromium must not outlive a test that died without saying quit.
whenParentGoes(() => quit());

await page.goto(pageUrl).catch((err) => {
  log(`cannot open the page: ${err.message}`);
  quit(1);
});

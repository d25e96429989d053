#!/usr/bin/env node
// Runs child_unit.html in Debian's headless Chromium as a child unit for interop tests, and
// speaks the simulated child unit's line protocol: events on stdout, one per line; commands on
// stdin ("drop", "restore", "bye", "quit"); page console and errors on stderr.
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
The browser trusts the broker by the public keys of the certificates in --ca-file and
--server-cert (default: server.pem beside the CA file, when there is one).
`;
const { parse, fail, log } = commandLine('run_child', usage);
const out = (line) => process.stdout.write(`${line}\n`);

const options = parse(process.argv.slice(2), {
  defaults: { codec: 'vp8' },
  keys: { '--codec': 'codec', '--turn': 'turn', '--turn-user': 'turnUser', '--turn-password': 'turnPassword' },
  lists: { '--baby': 'babies' },
  flags: { '--relay-only': 'relayOnly' },
});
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
await page.exposeFunction('childUnitEvent', (line) => {
  const negotiating = /^negotiating (.+)$/.exec(line);
  if (negotiating) peers.add(negotiating[1]);
  out(line);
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
whenParentGoes(() => quit());

await page.goto(pageUrl).catch((err) => {
  log(`cannot open the page: ${err.message}`);
  quit(1);
});

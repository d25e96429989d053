#!/usr/bin/env node
// The system browser of the Google sign-in tests: opens an authorization address in Debian's
// headless Chromium, answers the sandbox's consent page as a person would and reports on stdout,
// one line each:
//   consent {"status":200,"client":"...","redirect":"..."}        the consent page is shown
//   result {"status":200,"url":"http://127.0.0.1:PORT/?...","title":"...","heading":"...","lang":"..."}
//                                                                 the page the redirect ended on
//   waiting                                                       (--action none) left unanswered
// The browser trusts the sandbox by the public keys of --ca-file and --server-cert.
import { commandLine, launchChromium, spkiHashes, whenParentGoes } from './browser.mjs';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';

const usage = `usage: google_consent.mjs --url URL --ca-file PEM [--server-cert PEM]
         [--action allow|deny|none] [--email ADDRESS] [--state-tampered] [--screenshots DIR]
--action none leaves the consent page open until the process is ended (an abandoned sign-in);
--state-tampered replaces the "state" of the address before opening it; --screenshots keeps
DIR/consent.png and DIR/result.png.
`;
const { fail, log } = commandLine('google_consent', usage);
const out = (line) => process.stdout.write(`${line}\n`);

const o = { action: 'allow' };
const argv = process.argv.slice(2);
for (let i = 0; i < argv.length; i++) {
  const arg = argv[i];
  if (arg === '--help' || arg === '-h') {
    process.stdout.write(usage);
    process.exit(0);
  }
  if (arg === '--state-tampered') {
    o.stateTampered = true;
    continue;
  }
  const keys = {
    '--url': 'url', '--ca-file': 'caFile', '--server-cert': 'serverCert', '--action': 'action', '--email': 'email',
    '--screenshots': 'screenshots',
  };
  if (!keys[arg]) fail(`unknown option ${arg}`);
  if (i + 1 >= argv.length) fail(`missing value for ${arg}`);
  o[keys[arg]] = argv[++i];
}
if (!o.url || !o.caFile) fail('--url and --ca-file are required');
if (!['allow', 'deny', 'none'].includes(o.action)) fail('--action must be allow, deny or none');
if (!o.serverCert) {
  const beside = path.join(path.dirname(o.caFile), 'server.pem');
  if (fs.existsSync(beside)) o.serverCert = beside;
}

let address = o.url;
if (o.stateTampered) {
  const url = new URL(address);
  url.searchParams.set('state', crypto.randomBytes(32).toString('base64url'));
  address = url.toString();
}

const browser = await launchChromium(spkiHashes([o.caFile, o.serverCert].filter(Boolean)));
let closing = false;
async function quit(status) {
  if (closing) return;
  closing = true;
  await browser.close().catch(() => {});
  process.exit(status);
}
whenParentGoes(() => quit(1));
process.on('SIGTERM', () => quit(0));
process.on('SIGINT', () => quit(0));

try {
  const page = await browser.newPage();
  const shown = await page.goto(address, { timeout: 20000 });
  const consent = {
    status: shown ? shown.status() : 0,
    client: await page.locator('#client').textContent({ timeout: 5000 }).catch(() => null),
    redirect: await page.locator('#redirect').textContent({ timeout: 5000 }).catch(() => null),
  };
  if (o.screenshots) await page.screenshot({ path: path.join(o.screenshots, 'consent.png') });
  out(`consent ${JSON.stringify(consent)}`);
  if (o.action === 'none') {
    out('waiting');
    await new Promise(() => {});  // until the test ends the process
  }
  if (o.email) await page.fill('#email', o.email);
  // The form posts to the sandbox, which redirects to the loopback listener.
  const [landed] = await Promise.all([
    page.waitForNavigation({ url: (u) => u.protocol === 'http:', timeout: 20000 }),
    page.click(o.action === 'allow' ? '#allow' : '#deny'),
  ]);
  const result = {
    status: landed ? landed.status() : 0,
    url: page.url(),
    title: await page.title(),
    heading: await page.locator('h1').textContent({ timeout: 5000 }).catch(() => null),
    lang: await page.getAttribute('html', 'lang').catch(() => null),
    backLink: await page.getAttribute('a', 'href').catch(() => null),
  };
  if (o.screenshots) await page.screenshot({ path: path.join(o.screenshots, 'result.png') });
  out(`result ${JSON.stringify(result)}`);
  await quit(0);
} catch (error) {
  log(error && error.stack ? error.stack : String(error));
  await quit(1);
}

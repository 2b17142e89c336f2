// What the browser tests share: the system's headless Chromium through
// puppeteer-core, a static server for the page on the loopback address, a
// conversion through the page's controls with its download caught, and the
// same conversion by the program for the bytes it must give.

import {spawnSync} from 'node:child_process';
import {createServer} from 'node:http';
import {createRequire} from 'node:module';
import {mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync, existsSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {extname, join} from 'node:path';

export const env = {
  site: process.env.RUZUDA_SITE,
  singleFile: process.env.RUZUDA_SINGLE_FILE,
  program: process.env.RUZUDA_PROGRAM,
  examples: process.env.RUZUDA_EXAMPLES,
  npm: process.env.RUZUDA_NPM_DIR,
  chromium: process.env.RUZUDA_CHROMIUM || '/usr/bin/chromium',
};

const require = createRequire(join(env.npm, 'package.json'));
const puppeteer = require('puppeteer-core');

export const kNames = {velm: 'VELM01.DAT', quon: 'QUON01.DAT', comment: 'VELM@MRK.DAT'};
const kTypes = {'.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css'};

export function freshDirectory() {
  return mkdtempSync(join(tmpdir(), 'ruzuda-web-'));
}

// Serves the site's files as a static host would, and nothing else.
export async function serveSite() {
  const served = [];
  const server = createServer((request, response) => {
    served.push(request.url);
    const name = new URL(request.url, 'http://localhost').pathname.replace(/^\/$/, '/index.html');
    const file = join(env.site, name);
    if (!name.includes('..') && existsSync(file)) {
      response.writeHead(200, {'Content-Type': kTypes[extname(file)] || 'application/octet-stream'});
      response.end(readFileSync(file));
    } else {
      response.writeHead(404);
      response.end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {url: `http://127.0.0.1:${server.address().port}/`, served, close: () => server.close()};
}

export async function launchBrowser(extraArgs = []) {
  return puppeteer.launch({
    executablePath: env.chromium,
    headless: true,
    args: ['--no-sandbox', '--disable-dev-shm-usage', ...extraArgs],
  });
}

// Opens the page with every request it makes noted, and downloads going to a
// directory of their own.
export async function openPage(browser, url) {
  const page = await browser.newPage();
  // Every request the page makes passes through here, and is noted.
  const requests = [];
  await page.setRequestInterception(true);
  page.on('request', (request) => {
    requests.push(request.url());
    request.continue();
  });
  const downloads = freshDirectory();
  const session = await page.createCDPSession();
  await session.send('Browser.setDownloadBehavior',
                     {behavior: 'allow', downloadPath: downloads, eventsEnabled: true});
  const finished = [];
  session.on('Browser.downloadProgress', (event) => {
    if (event.state === 'completed' || event.state === 'canceled') finished.push(event);
  });
  await page.goto(url, {waitUntil: 'load'});
  await page.waitForFunction(() => document.getElementById('convert') !== null);
  return {page, requests, downloads, finished, session};
}

async function chooseFile(page, name, path) {
  const input = await page.$(`input[type="file"][name="${name}"]`);
  await input.uploadFile(path);
}

// Converts through the page: files chosen in its inputs (paths), radios set,
// the button pressed; gives the report, the link and the downloaded bytes.
export async function convertInPage(opened, job) {
  const {page} = opened;
  await chooseFile(page, 'input', job.input);
  // The kind the page took the input for shows in the direction it chose.
  await page.waitForFunction(() => document.getElementById('input-kind').textContent !== '');
  const chosen = await page.$eval('input[name="direction"]:checked', (node) => node.value);
  if (job.existing) await chooseFile(page, 'existing', job.existing);
  if (job.comment) await chooseFile(page, 'comment', job.comment);
  if (job.direction) await page.click(`input[name="direction"][value="${job.direction}"]`);
  if (job.marks) await page.click(`input[name="marks"][value="${job.marks}"]`);
  await page.waitForFunction(() => !document.getElementById('convert').disabled);
  if (job.beforeConvert) job.beforeConvert();
  const started = Date.now();
  await page.click('#convert');
  await page.waitForFunction(() => document.getElementById('report').textContent !== '' &&
                                       !document.getElementById('convert').disabled,
                             {timeout: job.timeout || 30000, polling: 50});
  const seconds = (Date.now() - started) / 1000;
  const shown = await page.evaluate(() => {
    const link = document.getElementById('result');
    return {
      report: document.getElementById('report').textContent,
      hidden: link.hidden,
      href: link.getAttribute('href'),
      download: link.getAttribute('download'),
      progress: document.getElementById('progress-text').textContent,
    };
  });
  let bytes = null;
  if (!shown.hidden) {
    const before = opened.finished.length;
    await page.click('#result');
    const deadline = Date.now() + (job.timeout || 30000);
    while (opened.finished.length === before && Date.now() < deadline) {
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
    const files = readdirSync(opened.downloads);
    bytes = files.includes(shown.download) ? readFileSync(join(opened.downloads, shown.download))
                                           : null;
    for (const file of files) rmSync(join(opened.downloads, file));
  }
  return {...shown, chosen, bytes, seconds};
}

// The program's run on the same files: its output file (null when it wrote
// none), standard output decoded from Shift_JIS, and standard error.
export function convertWithProgram(job) {
  const dir = freshDirectory();
  const toQuon = job.direction === 'velm-to-quon';
  const inputName = toQuon ? kNames.velm : kNames.quon;
  const outputName = toQuon ? kNames.quon : kNames.velm;
  writeFileSync(join(dir, inputName), readFileSync(job.input));
  if (job.existing) writeFileSync(join(dir, outputName), readFileSync(job.existing));
  const args = toQuon ? [`/A${kNames.velm}`, `/P${kNames.quon}`] : [`/P${kNames.quon}`, `/A${kNames.velm}`];
  args.push(job.existing ? '/M' : '/U');
  if (job.comment) {
    writeFileSync(join(dir, kNames.comment), readFileSync(job.comment));
    args.push(`/X${kNames.comment}`, job.marks === 'convert' ? '/C' : '/B');
  }
  const run = spawnSync(env.program, args, {cwd: dir, input: '', maxBuffer: 1 << 30});
  const output = join(dir, outputName);
  const result = {
    status: run.status,
    stdout: new TextDecoder('shift_jis').decode(run.stdout),
    stderr: run.stderr.toString('utf8'),
    bytes: existsSync(output) ? readFileSync(output) : null,
  };
  rmSync(dir, {recursive: true, force: true});
  return result;
}

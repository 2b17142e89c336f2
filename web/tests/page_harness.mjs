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
import {after, before, test as untimedTest} from 'node:test';

export const env = {
  site: process.env.RUZUDA_SITE,
  singleFile: process.env.RUZUDA_SINGLE_FILE,
  program: process.env.RUZUDA_PROGRAM,
  examples: process.env.RUZUDA_EXAMPLES,
  npm: process.env.RUZUDA_NPM_DIR,
  chromium: process.env.RUZUDA_CHROMIUM || '/usr/bin/chromium',
  locales: process.env.RUZUDA_LOCALES,
};

// The program speaks the page's language in a locale of that language; the
// Japanese one is made for the tests (make_locales.cmake), and where it could
// not be made the tests that need it are skipped.
export const kLanguages = ['ja', 'en'];
export const programSpeaks = {
  ja: !!env.locales && existsSync(join(env.locales, 'ja_JP.UTF-8', 'LC_CTYPE')),
  en: true,
};

export function programEnvironment(language) {
  const environment = {...process.env};
  for (const name of ['LANG', 'LANGUAGE', 'LC_MESSAGES', 'LC_CTYPE']) delete environment[name];
  if (language === 'ja') return {...environment, LC_ALL: 'ja_JP.UTF-8', LOCPATH: env.locales};
  return {...environment, LC_ALL: 'C.UTF-8'};
}

const require = createRequire(join(env.npm, 'package.json'));
const puppeteer = require('puppeteer-core');

export const kNames = {velm: 'VELM01.DAT', quon: 'QUON01.DAT', comment: 'VELM@MRK.DAT'};
const kTypes = {'.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css'};

// Every test with a timeout, so that a page that never answers fails its test
// rather than the whole file at the end.
export function test(name, fn, timeout = 60000) {
  return untimedTest(name, {timeout}, fn);
}

// Directories of the tests' own, removed when the tests end.
const made = [];
process.on('exit', () => {
  for (const dir of made) rmSync(dir, {recursive: true, force: true});
});

export function freshDirectory() {
  const dir = mkdtempSync(join(tmpdir(), 'ruzuda-web-'));
  made.push(dir);
  return dir;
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
  await saveDownloadsIn(session, downloads);
  const finished = [];
  session.on('Browser.downloadProgress', (event) => {
    if (event.state === 'completed' || event.state === 'canceled') finished.push(event);
  });
  const loadedAt = Date.now();
  await page.goto(url, {waitUntil: 'load'});
  await page.waitForFunction(() => document.getElementById('convert') !== null);
  return {page, requests, downloads, finished, session, loadedAt};
}

// The site served, the browser launched and the page opened before a file's
// tests, all closed after them: the fields of what it gives are set once the
// tests run.
export function pageForTests() {
  const shared = {site: null, browser: null, opened: null};
  before(async () => {
    shared.site = await serveSite();
    shared.browser = await launchBrowser();
    shared.opened = await openPage(shared.browser, shared.site.url);
  });
  after(async () => {
    await shared.browser?.close();
    shared.site?.close();
  });
  return shared;
}

// Where the browser saves downloads is one setting for all its pages.
function saveDownloadsIn(session, downloads) {
  return session.send('Browser.setDownloadBehavior',
                      {behavior: 'allow', downloadPath: downloads, eventsEnabled: true});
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
  await waitForEnd(page, job.timeout);
  const seconds = (Date.now() - started) / 1000;
  const shown = await shownOutcome(page);
  if (job.afterRun) await job.afterRun();
  const bytes = shown.hidden || job.noDownload ? null : await download(opened, shown.download, job);
  return {...shown, chosen, bytes, seconds};
}

// Waits until a run has ended: its report shown and the choices free again.
export async function waitForEnd(page, timeout) {
  await page.waitForFunction(() => document.getElementById('report').textContent !== '' &&
                                       !document.getElementById('convert').disabled,
                             {timeout: timeout || 30000, polling: 50});
}

// What the page shows of a run's outcome.
export function shownOutcome(page) {
  return page.evaluate(() => {
    const link = document.getElementById('result');
    const advice = document.getElementById('advice');
    return {
      report: document.getElementById('report').textContent,
      hidden: link.hidden,
      href: link.getAttribute('href'),
      download: link.getAttribute('download'),
      progress: document.getElementById('progress-text').textContent,
      percent: document.getElementById('progress').value,
      advice: !advice || advice.hidden ? null : advice.textContent,
      sentence: document.getElementById('verdict-sentence')?.textContent ?? null,
      focused: document.activeElement ? document.activeElement.id : null,
    };
  });
}

// Clicks the result's link (or presses Enter on it, with job.byKey) and gives
// the bytes that the browser saved under name; null when it saved none.
export async function download(opened, name, job = {}) {
  await saveDownloadsIn(opened.session, opened.downloads);
  const before = opened.finished.length;
  if (job.byKey) {
    await opened.page.keyboard.press('Enter');
  } else {
    await opened.page.click('#result');
  }
  const deadline = Date.now() + (job.timeout || 30000);
  while (opened.finished.length === before && Date.now() < deadline) {
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  const files = readdirSync(opened.downloads);
  const saved = opened.finished.length > before && opened.finished.at(-1).state === 'completed';
  const path = join(opened.downloads, name);
  // A large result is left where it was saved, for the caller to compare and remove.
  if (job.keep) return saved && files.includes(name) ? path : null;
  const bytes = saved && files.includes(name) ? readFileSync(path) : null;
  for (const file of files) rmSync(join(opened.downloads, file));
  return bytes;
}

// Runs fn with args in the page's worker, to make the browser fail there as
// it may fail on its own: in the newest worker, once one has started since
// the page was loaded (the worker of the page before a reload may linger).
export async function inWorker(opened, fn, ...args) {
  const deadline = Date.now() + 10000;
  for (;;) {
    let newest = null;
    let started = opened.loadedAt;
    for (const worker of opened.page.workers()) {
      const origin = await worker.evaluate(() => performance.timeOrigin).catch(() => 0);
      if (origin >= started) [newest, started] = [worker, origin];
    }
    if (newest) return newest.evaluate(fn, ...args);
    if (Date.now() > deadline) throw new Error('the page has no worker');
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

// Loads the page again, as a person would.
export async function reload(opened) {
  opened.loadedAt = Date.now();
  await opened.page.reload({waitUntil: 'load'});
}

// The program's run on the same files: its output file (null when it wrote
// none), standard output decoded from Shift_JIS, and standard error, in
// job.language (the page's own by default, Japanese).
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
  const run = spawnSync(env.program, args, {cwd: dir, input: '', maxBuffer: 1 << 30,
                                            env: programEnvironment(job.language || 'ja')});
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

// The page in every state a person can bring it to: files that change under
// it, choices changed during and after a run, a run stopped, the keyboard, a
// screen reader, narrow and dark screens, several files dropped, a page
// opened from a file, and a result the browser cannot store. Whatever
// happens, the page never shows a result that is not the one converted.

import assert from 'node:assert/strict';
import {spawnSync} from 'node:child_process';
import {appendFileSync, readFileSync, rmSync} from 'node:fs';
import {dirname, join} from 'node:path';
import {describe} from 'node:test';
import {pathToFileURL} from 'node:url';

import {examples, fixture, kValidLine, quonLines} from './fixtures.mjs';
import {convertInPage, convertWithProgram, download, env, inWorker, kNames, openPage, pageForTests,
        programEnvironment, reload, shownOutcome, test, waitForEnd} from './page_harness.mjs';

const shared = pageForTests();

async function fresh() {
  await reload(shared.opened);
  return shared.opened.page;
}

async function choose(page, name, path) {
  const input = await page.$(`input[type="file"][name="${name}"]`);
  await input.uploadFile(path);
}

// The names of the results the page's origin holds in its own file system.
function storedResults(page) {
  return page.evaluate(async () => {
    const root = await navigator.storage.getDirectory();
    const names = [];
    try {
      const directory = await root.getDirectoryHandle('ruzuda-results');
      for await (const name of directory.keys()) names.push(name);
    } catch (error) {
      // No result was ever stored.
    }
    return names;
  });
}

async function eventually(what, check, timeout = 5000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    if (await check()) return;
    if (Date.now() > deadline) assert.fail(`${what} did not come to pass`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// Holds the run in the page's worker before it reads its first input bytes,
// as a large file being read would; gives the function that lets it go on.
async function holdRuns() {
  await inWorker(shared.opened, () => {
    self.heldRun = new Promise((resolve) => {
      self.releaseRun = resolve;
    });
    const stream = File.prototype.stream;
    File.prototype.stream = function() {
      const reader = stream.call(this).getReader();
      return new ReadableStream({
        async pull(controller) {
          await self.heldRun;
          const chunk = await reader.read();
          if (chunk.done) controller.close();
          else controller.enqueue(chunk.value);
        },
      });
    };
  });
  return () => inWorker(shared.opened, () => self.releaseRun());
}

function runProgram(dir, args) {
  // In the page's own language.
  const run = spawnSync(env.program, args, {cwd: dir, input: '', env: programEnvironment('ja')});
  return {status: run.status, stdout: new TextDecoder('shift_jis').decode(run.stdout),
          stderr: run.stderr.toString('utf8').replace(/^ruzuda: /gm, '')};
}

describe('what is downloaded is what was converted', () => {
  const cases = [
    {name: 'VELM to QUON', direction: 'velm-to-quon', input: 'VELM01.DAT'},
    {name: 'QUON to VELM', direction: 'quon-to-velm', input: 'QUON01.DAT'},
  ];
  for (const c of cases) {
    test(`the same file as input and existing output is refused as the program refuses it, ${c.name}`,
         async () => {
           await fresh();
           const input = fixture(c.input, examples(c.input));
           const page = await convertInPage(shared.opened,
                                            {input, existing: input, direction: c.direction});
           // The program, given the one file as both.
           const name = c.input;
           const args = c.direction === 'velm-to-quon' ? [`/A${name}`, `/P${name}`, '/M']
                                                       : [`/P${name}`, `/A${name}`, '/M'];
           const program = runProgram(dirname(input), args);
           assert.equal(program.status, 102);
           assert.ok(page.report.endsWith(program.stderr), page.report);
           assert.ok(program.stdout.includes(
               `\n${page.report.slice(0, page.report.length - program.stderr.length)}`));
           assert.equal(page.hidden, true);
           // Nor did the page change the file.
           assert.ok(readFileSync(input).equals(examples(c.input)));
         });
  }

  test('an existing output removed before the run is an open error, not a shorter result', async () => {
    await fresh();
    const existing = fixture(kNames.quon, examples('QUON01.DAT'));
    const page = await convertInPage(shared.opened, {
      input: fixture(kNames.velm, examples('VELM01.DAT')), existing,
      beforeConvert: () => rmSync(existing)});
    assert.match(page.report, /ＱＵＯＮファイルＯＰＥＮエラーが発生しました/);
    assert.ok(page.report.endsWith(`${kNames.quon}: ＱＵＯＮファイルを開けません: 選んだ後で変更されたか` +
                                   '削除されました。もう一度選んでください\n'), page.report);
    assert.equal(page.hidden, true);
  });

  test('comment data changed after it was chosen is a read error that says so', async () => {
    await fresh();
    const comment = fixture(kNames.comment, examples('VELM@MRK.DAT'));
    const page = await convertInPage(shared.opened, {
      input: fixture(kNames.velm, examples('VELM01.DAT')), comment, marks: 'convert',
      beforeConvert: () => appendFileSync(comment, 'x'),
    });
    assert.match(page.report, /コメントデータファイルデータリードエラーが発生しました/);
    assert.ok(page.report.endsWith(`${kNames.comment}: コメントデータファイルを読めません: 選んだ後で` +
                                   '変更されたか削除されました。もう一度選んでください\n'));
    assert.equal(page.progress, '変換は失敗しました。');
    assert.equal(page.hidden, true);
  });

  const afterRun = [
    {name: 'appended to', change: (path) => appendFileSync(path, examples('QUON01.DAT'))},
    {name: 'removed', change: (path) => rmSync(path)},
  ];
  for (const c of afterRun) {
    test(`an existing output ${c.name} after the run leaves the result whole`, async () => {
      await fresh();
      const job = {direction: 'velm-to-quon', input: fixture(kNames.velm, examples('VELM01.DAT')),
                   existing: fixture(kNames.quon, examples('QUON01.DAT'))};
      const program = convertWithProgram(job);
      const page = await convertInPage(shared.opened,
                                       {...job, afterRun: () => c.change(job.existing)});
      assert.ok(page.bytes, 'the result was not downloaded');
      assert.ok(page.bytes.equals(program.bytes));
    });
  }
});

describe('one state on screen', () => {
  const input = () => fixture(kNames.velm, examples('VELM01.DAT'));
  const changes = [
    {name: 'another input', make: (page) => choose(page, 'input', fixture(kNames.quon, examples('QUON01.DAT')))},
    {name: 'the direction', make: (page) => page.click('input[name="direction"][value="quon-to-velm"]')},
    {name: 'an existing output', make: (page) => choose(page, 'existing', fixture(kNames.quon, examples('QUON01.DAT')))},
    {name: 'comment data', make: (page) => choose(page, 'comment', fixture(kNames.comment, examples('VELM@MRK.DAT')))},
    {name: 'the mark mode', make: (page) => page.click('input[name="marks"][value="as-is"]'),
     job: {comment: () => fixture(kNames.comment, examples('VELM@MRK.DAT')), marks: 'convert'}},
  ];
  for (const c of changes) {
    test(`choosing ${c.name} after a run clears its report, status and link`, async () => {
      const page = await fresh();
      const job = {input: input(), noDownload: true};
      if (c.job) Object.assign(job, {comment: c.job.comment(), marks: c.job.marks});
      const done = await convertInPage(shared.opened, job);
      assert.equal(done.hidden, false);
      await c.make(page);
      await eventually('the outcome cleared', async () => {
        const shown = await shownOutcome(page);
        return shown.report === '' && shown.hidden && shown.href === null && shown.progress === '';
      });
      // And the result's file goes with its link.
      await eventually('the stored result removed', async () => (await storedResults(page)).length === 0);
    });
  }

  test('during a run the choices are locked, and Cancel stops it with no result', async () => {
    const page = await fresh();
    const release = await holdRuns();
    await choose(page, 'input', input());
    await page.waitForFunction(() => !document.getElementById('convert').disabled);
    await page.click('#convert');
    const during = await page.evaluate(() => ({
      locked: [...document.querySelectorAll('#form fieldset')].every((node) => node.disabled),
      convert: document.getElementById('convert').disabled,
      cancel: !document.querySelector('button[name="cancel"]').hidden,
      focused: document.activeElement.name,
      status: document.getElementById('progress-text').textContent,
    }));
    assert.deepEqual(during, {locked: true, convert: true, cancel: true, focused: 'cancel',
                              status: '準備中…'});
    await eventually('the result begun', async () => (await storedResults(page)).length === 1);
    await page.click('button[name="cancel"]');
    const stopped = await shownOutcome(page);
    assert.equal(stopped.progress, '変換を中止しました。結果はありません。');
    assert.equal(stopped.report, '');
    assert.equal(stopped.hidden, true);
    // What the stopped run wrote is removed; the choices are free again.
    await eventually('the partial result removed', async () => (await storedResults(page)).length === 0);
    assert.equal(await page.$eval('#form fieldset', (node) => node.disabled), false);
    // The worker that took its place converts.
    await page.waitForFunction(() => !document.getElementById('convert').disabled);
    await page.click('#convert');
    await waitForEnd(page);
    const again = await shownOutcome(page);
    assert.equal(again.hidden, false);
    assert.equal(again.progress, '変換が終わりました ( 100 % / 100 %)。');
    await release().catch(() => {});
  });

  test('a result left over by a page that went is removed at the next load; another page\'s is kept',
       async () => {
         const page = await fresh();
         const other = await openPage(shared.browser, shared.site.url);
         const kept = await convertInPage(other, {input: input(), noDownload: true});
         assert.equal(kept.hidden, false);
         // A file that no page holds, as a page closed in the middle of a run leaves it.
         await page.evaluate(async () => {
           const root = await navigator.storage.getDirectory();
           const directory = await root.getDirectoryHandle('ruzuda-results', {create: true});
           await directory.getFileHandle('left-over.dat', {create: true});
         });
         assert.equal((await storedResults(page)).length, 2);
         await fresh();
         await eventually('the left-over removed', async () =>
           (await storedResults(page)).length === 1 && !(await storedResults(page)).includes('left-over.dat'));
         // The other page's result is still whole and can be had.
         const bytes = await download(other, kept.download);
         assert.ok(bytes && bytes.equals(convertWithProgram(
             {direction: 'velm-to-quon', input: join(env.examples, 'VELM01.DAT')}).bytes));
         await other.page.close();
         await eventually('the closed page\'s result removed', async () => {
           await fresh();
           return (await storedResults(page)).length === 0;
         });
       });
});

describe('results that cannot be delivered are not offered', () => {
  const cases = [
    {name: 'no room left in the browser\'s storage',
     prepare: async () => {
       await shared.opened.session.send('Storage.overrideQuotaForOrigin',
                                 {origin: new URL(shared.site.url).origin, quotaSize: 4096});
     },
     note: /ＱＵＯＮファイルに書き込めません: ブラウザがこのページに与えた保存場所に、結果の残りを入れる空き/,
     progress: '変換は失敗しました。'},
    {name: 'a write the storage takes only in part',
     prepare: () => inWorker(shared.opened, () => {
       const write = FileSystemSyncAccessHandle.prototype.write;
       FileSystemSyncAccessHandle.prototype.write = function(bytes, options) {
         return write.call(this, bytes.subarray(0, bytes.length - 1), options);
       };
     }),
     note: /ＱＵＯＮファイルに書き込めません: ブラウザの保存場所が、\d+バイトのうち\d+バイトしか受け取り/,
     progress: '変換は失敗しました。'},
    {name: 'a stored result that reads back otherwise',
     prepare: () => inWorker(shared.opened, () => {
       const getFile = FileSystemFileHandle.prototype.getFile;
       FileSystemFileHandle.prototype.getFile = async function() {
         const bytes = new Uint8Array(await (await getFile.call(this)).arrayBuffer());
         bytes[bytes.length >> 1] ^= 1;
         return new File([bytes], this.name);
       };
     }),
     note: /ＱＵＯＮファイルに書き込めません: 保存した結果を読み戻すと、変換したものと違っています/,
     progress: '変換は失敗しました ( 100 % / 100 %)。'},
  ];
  for (const c of cases) {
    test(c.name, async () => {
      await fresh();
      await c.prepare();
      try {
        const page = await convertInPage(shared.opened,
                                         {input: fixture(kNames.velm, examples('VELM01.DAT'))});
        assert.match(page.report, /ＱＵＯＮファイルデータライトエラーが発生しました/);
        assert.match(page.report, c.note);
        assert.equal(page.hidden, true);
        assert.equal(page.progress, c.progress);
        await eventually('the failed result removed', async () =>
          (await storedResults(shared.opened.page)).length === 0);
      } finally {
        await shared.opened.session.send('Storage.overrideQuotaForOrigin',
                                         {origin: new URL(shared.site.url).origin});
      }
    });
  }

  test('from a file:// address a result larger than the page can hold in memory is refused',
       async () => {
         const single = await openPage(shared.browser, pathToFileURL(env.singleFile).href);
         // 54-byte lines of empty fields, each a 768-byte record: 257 MiB.
         const lines = Math.ceil((257 << 20) / 768);
         const input = fixture(kNames.quon, Buffer.from(','.repeat(52) + '\r\n').toString().repeat(lines));
         const page = await convertInPage(single, {input, timeout: 120000});
         assert.match(page.report, /ＶＥＬＭファイルデータライトエラーが発生しました/);
         assert.ok(page.report.includes(`${kNames.velm}: ＶＥＬＭファイルに書き込めません: 結果が大きすぎ` +
                                        'ます。ブラウザが保存場所を与えないとき、このページがメモリに保持できるのは' +
                                        '256MiBまでです。'),
                   page.report);
         assert.equal(page.hidden, true);
         await single.page.close();
       }, 180000);
});

describe('the keyboard and screen readers', () => {
  test('Enter on 変換 leads to the link, and Enter on the link downloads the result', async () => {
    const page = await fresh();
    await choose(page, 'input', fixture(kNames.velm, examples('VELM01.DAT')));
    await page.waitForFunction(() => !document.getElementById('convert').disabled);
    await page.focus('#convert');
    await page.keyboard.press('Enter');
    await waitForEnd(page);
    const shown = await shownOutcome(page);
    assert.equal(shown.focused, 'result');
    const bytes = await download(shared.opened, shown.download, {byKey: true});
    assert.ok(bytes && bytes.equals(convertWithProgram(
        {direction: 'velm-to-quon', input: join(env.examples, 'VELM01.DAT')}).bytes));
  });

  test('a failure takes the focus to the report, read as one sentence without the frame', async () => {
    const page = await fresh();
    const input = fixture(kNames.quon, quonLines(kValidLine, '"A","B,\r\n'));
    const shown = await convertInPage(shared.opened, {input});
    assert.equal(shown.focused, 'verdict');
    // What a screen reader is given of the report.
    const verdict = await page.$('#verdict');
    const names = [];
    const walk = (node) => {
      if (node.name) names.push(node.name);
      for (const child of node.children || []) walk(child);
    };
    walk(await page.accessibility.snapshot({root: verdict, interestingOnly: false}));
    const read = names.join('\n');
    assert.ok(!read.includes('＊'), read);
    assert.ok(read.includes('ＱＵＯＮデータエラーが発生しました'), read);
    assert.ok(read.includes('2行目: ＱＵＯＮの行ではありません'), read);
    // The frame is still shown, whole.
    assert.ok(shown.report.startsWith('＊'.repeat(35)));
  });
});

describe('narrow, English and dark screens', () => {
  // The layout of the page after a failed run, at a width and in a language.
  async function layout(width, language, scheme) {
    const page = await fresh();
    await page.emulateMediaFeatures([{name: 'prefers-color-scheme', value: scheme}]);
    await page.setViewport({width, height: 800});
    await reload(shared.opened);
    if (language === 'en') await page.click('#language');
    await convertInPage(shared.opened,
                        {input: fixture(kNames.quon, quonLines(kValidLine, 'bad\r\n'))});
    return page.evaluate(() => {
      // The lines on screen that the characters from..to of node's text take.
      const linesOf = (node, from = 0, to = node.textContent.length) => {
        const range = document.createRange();
        const walker = document.createTreeWalker(node, NodeFilter.SHOW_TEXT);
        for (let at = 0, text = walker.nextNode(); text; at += text.length, text = walker.nextNode()) {
          if (from >= at && from <= at + text.length) range.setStart(text, from - at);
          if (to >= at && to <= at + text.length) range.setEnd(text, to - at);
        }
        return new Set([...range.getClientRects()].filter((rect) => rect.width > 0)
                           .map((rect) => Math.round(rect.top))).size;
      };
      const report = document.getElementById('report');
      // The three lines of the frame, each from its first character to its last.
      const frame = [];
      for (let start = 0, k = 0; k < 3; ++k) {
        const end = report.textContent.indexOf('\n', start);
        frame.push(linesOf(report, start, end));
        start = end + 1;
      }
      const title = document.querySelector('h1');
      const velm = title.textContent.search(/ＶＥＬＭ|VELM/);
      return {
        pageScrolls: document.documentElement.scrollWidth > window.innerWidth,
        frame,
        velmInTitle: linesOf(title, velm, velm + 4),
        language: linesOf(document.getElementById('language')),
        // A legend on its box's top border may take one line there; one that
        // wraps must stand inside the box, or its lines cross the border.
        legends: [...document.querySelectorAll('legend')].map((legend) => {
          const box = legend.parentElement.getBoundingClientRect();
          const top = box.top + parseFloat(getComputedStyle(legend.parentElement).borderTopWidth);
          return linesOf(legend) === 1 || legend.getBoundingClientRect().top >= top;
        }),
      };
    });
  }

  const cases = [
    {width: 375, language: 'ja', scheme: 'light'},
    {width: 375, language: 'en', scheme: 'dark'},
    {width: 320, language: 'ja', scheme: 'dark'},
    {width: 320, language: 'en', scheme: 'light'},
  ];
  for (const c of cases) {
    test(`${c.width} px in ${c.language === 'ja' ? 'Japanese' : 'English'}: the frame, the title, ` +
         'the button and the legends keep their shape', async () => {
      const shown = await layout(c.width, c.language, c.scheme);
      assert.deepEqual(shown, {
        pageScrolls: false,
        frame: [1, 1, 1],
        velmInTitle: 1,
        language: 1,
        legends: [true, true, true, true],
      });
    });
  }

  // Every text on the page against what stands behind it, as WCAG reckons
  // contrast; disabled controls aside, as WCAG sets them aside.
  const contrasts = () => {
    const channel = (value) => {
      const c = value / 255;
      return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    };
    const parse = (color) => color.match(/[\d.]+/g).map(Number);
    const luminance = ([r, g, b]) => 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
    const behind = (node) => {
      for (; node; node = node.parentElement) {
        const color = parse(getComputedStyle(node).backgroundColor);
        if (color.length < 4 || color[3] > 0) return color;
      }
      return [255, 255, 255];
    };
    const ratio = (a, b) => {
      const [light, dark] = [luminance(a), luminance(b)].sort((x, y) => y - x);
      return (light + 0.05) / (dark + 0.05);
    };
    const found = [];
    for (const node of document.querySelectorAll('body *')) {
      const texts = [...node.childNodes].filter((child) => child.nodeType === 3 && child.textContent.trim());
      if (texts.length === 0 || node.closest('[hidden], :disabled, .for-screen-readers')) continue;
      found.push({text: node.textContent.trim().slice(0, 20),
                  ratio: ratio(parse(getComputedStyle(node).color), behind(node))});
    }
    for (const input of document.querySelectorAll('input[type="file"]:enabled')) {
      const button = getComputedStyle(input, '::file-selector-button');
      found.push({text: 'file button', ratio: ratio(parse(button.color), parse(button.backgroundColor))});
    }
    return {page: luminance(behind(document.body)), found};
  };

  for (const scheme of ['light', 'dark']) {
    test(`the ${scheme} colours keep every text at 7:1 or more`, async () => {
      const page = await fresh();
      await page.emulateMediaFeatures([{name: 'prefers-color-scheme', value: scheme}]);
      for (const job of [{input: fixture(kNames.velm, examples('VELM01.DAT')), noDownload: true},
                         {input: fixture(kNames.quon, quonLines('bad\r\n'))}]) {
        await convertInPage(shared.opened, job);
        const shown = await page.evaluate(contrasts);
        assert.ok(scheme === 'dark' ? shown.page < 0.05 : shown.page > 0.8, `page ${shown.page}`);
        const low = shown.found.filter((text) => text.ratio < 7);
        assert.deepEqual(low, []);
      }
      await page.emulateMediaFeatures([{name: 'prefers-color-scheme', value: 'light'}]);
    });
  }
});

describe('names and several files', () => {
  test('the result takes the existing output\'s name', async () => {
    await fresh();
    const job = {direction: 'quon-to-velm', input: fixture(kNames.quon, examples('QUON01.DAT')),
                 existing: fixture('MYLIST.BIN', examples('VELM01.DAT'))};
    const page = await convertInPage(shared.opened, job);
    assert.equal(page.download, 'MYLIST.BIN');
    assert.ok(page.bytes && page.bytes.equals(convertWithProgram(job).bytes));
  });

  test('of several files dropped, the page converts the first and says so', async () => {
    const page = await fresh();
    await page.evaluate(() => {
      const dropped = new DataTransfer();
      for (const name of ['A.DAT', 'B.DAT', 'C.DAT']) dropped.items.add(new File(['"A",\r\n'], name));
      document.getElementById('drop').dispatchEvent(
          new DragEvent('drop', {dataTransfer: dropped, bubbles: true, cancelable: true}));
    });
    await page.waitForFunction(() => document.getElementById('input-kind').textContent !== '');
    const shown = await page.evaluate(() => ({
      kind: document.getElementById('input-kind').textContent,
      files: [...document.getElementById('input').files].map((file) => file.name),
    }));
    assert.deepEqual(shown, {
      kind: 'ＱＵＯＮファイル（テキスト、6バイト） 3個のファイルがドロップされました。' +
          '変換するのは最初のA.DATだけです。',
      files: ['A.DAT'],
    });
  });
});

test('the four-file site opened from a file:// address says to open ruzuda.html', async () => {
  const page = await shared.browser.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(pathToFileURL(join(env.site, 'index.html')).href, {waitUntil: 'load'});
  const shown = await page.evaluate(() => ({
    notice: document.getElementById('notice').hidden ? null : document.getElementById('notice').textContent,
    link: document.querySelector('#notice a')?.getAttribute('href'),
  }));
  assert.match(shown.notice || '', /ruzuda\.htmlを開いてください/);
  assert.equal(shown.link, '../ruzuda.html');
  assert.deepEqual(errors, []);
  await page.close();
});

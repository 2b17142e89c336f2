// The page in headless Chromium: every conversion through its controls must
// give the bytes, the report and the warnings of the program on the same files.

import assert from 'node:assert/strict';
import {spawnSync} from 'node:child_process';
import {mkdirSync, rmSync} from 'node:fs';
import {join} from 'node:path';
import {after, before, describe} from 'node:test';
import {pathToFileURL} from 'node:url';

import {examples, fixture, kValidLine, longLine, quonLines, samples, utf8Lines,
        withBytes} from './fixtures.mjs';
import {convertInPage, convertWithProgram, env, freshDirectory, kNames, launchBrowser, openPage,
        serveSite, test} from './page_harness.mjs';

let browser;
let site;
let opened;

before(async () => {
  site = await serveSite();
  browser = await launchBrowser();
  opened = await openPage(browser, site.url);
});

after(async () => {
  await browser?.close();
  site?.close();
});

// One case: the input under its kind's name, optionally an existing output
// and comment data; the page's result is held to the program's.
async function sameAsProgram(job) {
  const toQuon = job.direction === 'velm-to-quon';
  const inPage = {
    ...job,
    input: fixture(toQuon ? kNames.velm : kNames.quon, job.input),
    existing: job.existing && fixture(toQuon ? kNames.quon : kNames.velm, job.existing),
    comment: job.comment && fixture(kNames.comment, job.comment),
  };
  await opened.page.reload({waitUntil: 'load'});
  const page = await convertInPage(opened, inPage);
  const program = convertWithProgram(inPage);
  // The program's standard error, without its name in front, without its word
  // on the output file it gave back after a failure (the page offers no
  // result then, and has no file to speak of), and without the commands it
  // adds for the shell: after a UTF-8 warning the page has advice of its own;
  // where the program says to swap /A and /P, the page says which direction
  // to choose.
  const advice = /UTF-8 text .*; convert it with: (.*)$/m.exec(program.stderr);
  const programNotes = program.stderr.replace(/^ruzuda: /gm, '')
                           .replace(/^.*: the file (was left as it was before the run|this run created was left empty)\n/m, '')
                           .replace(/; convert it with: .*$/gm, '')
                           .replace(/; for example with: .*$/m, '')
                           .replace(/(into a QUON file), swap \/A and \/P: .*$/m,
                                    '$1, choose the direction VELM → QUON')
                           .replace(/(into a VELM file), swap \/A and \/P: .*$/m,
                                    '$1, choose the direction QUON → VELM');
  const [shownReport, shownNotes] = [page.report.slice(0, page.report.length - programNotes.length),
                                     page.report.slice(page.report.length - programNotes.length)];
  assert.equal(shownNotes, programNotes);
  assert.ok(program.stdout.includes(`\n${shownReport}`),
            `the report ${JSON.stringify(shownReport)} is not in the program's output`);
  if (advice) {
    assert.ok(page.advice && page.advice.includes(advice[1]),
              `the page's advice ${JSON.stringify(page.advice)} lacks the program's command`);
  } else {
    assert.equal(page.advice, null);
  }
  // The percentage the program's progress line last showed; none before a record.
  const lines = program.stdout.match(/ただいま変換中 \( *\d+ % \/ 100 %\)/g);
  const percent = lines ? lines.at(-1).slice('ただいま変換中 '.length) : '(   0 % / 100 %)';
  if (program.status === 0) {
    assert.equal(page.hidden, false);
    assert.match(page.href, /^blob:/);
    assert.equal(page.download, toQuon ? kNames.quon : kNames.velm);
    assert.ok(page.bytes, 'the result was not downloaded');
    assert.ok(page.bytes.equals(program.bytes), 'the result differs from the program\'s output');
    assert.equal(page.progress, `変換 ${percent} は終わりました。`);
    assert.equal(page.focused, 'result');
  } else {
    assert.equal(page.hidden, true, 'a failed run offers a result');
    assert.equal(page.href, null);
    assert.match(page.progress, /は失敗しました。$/);
    assert.equal(page.focused, 'verdict');
  }
  return {page, program};
}

describe('the page gives the program\'s bytes', () => {
  const cases = [
    {name: 'VELM01.DAT to QUON', direction: 'velm-to-quon', input: examples('VELM01.DAT')},
    {name: 'QUON01.DAT to VELM', direction: 'quon-to-velm', input: examples('QUON01.DAT')},
    {name: 'marks converted toward QUON with comment data', direction: 'velm-to-quon',
     input: examples('VELM01.DAT'), comment: examples('VELM@MRK.DAT'), marks: 'convert'},
    {name: 'marks converted toward VELM with comment data', direction: 'quon-to-velm',
     input: examples('QUON01.DAT'), comment: examples('VELM@MRK.DAT'), marks: 'convert'},
    {name: 'marks kept as they are with comment data', direction: 'velm-to-quon',
     input: examples('VELM01.DAT'), comment: examples('VELM@MRK.DAT'), marks: 'as-is'},
    {name: 'appended to a QUON file, whose final 0x1A goes', direction: 'velm-to-quon',
     input: examples('VELM01.DAT'), existing: Buffer.concat([examples('QUON01.DAT'), Buffer.from([0x1a])])},
    {name: 'appended to a VELM file, which keeps every byte', direction: 'quon-to-velm',
     input: examples('QUON01.DAT'), existing: Buffer.concat([examples('VELM01.DAT'), Buffer.from([0x1a])])},
    {name: 'a VELM file 100 bytes past its last record', direction: 'velm-to-quon',
     input: Buffer.concat([examples('VELM01.DAT'), Buffer.alloc(100, 0x41)])},
    {name: 'line feeds inside VELM text, stored as CR LF', direction: 'velm-to-quon',
     input: withBytes(examples('VELM01.DAT').subarray(0, 768), {0: 0x0a, 5: 0x0a, 46: 0x0a})},
    {name: 'a VELM file of one byte', direction: 'velm-to-quon', input: Buffer.from([0])},
    {name: 'an empty QUON file', direction: 'quon-to-velm', input: Buffer.alloc(0)},
    {name: 'a final QUON line without its line feed', direction: 'quon-to-velm',
     input: quonLines(kValidLine, kValidLine.trimEnd())},
    {name: 'a lone 0x1A after the last QUON line', direction: 'quon-to-velm',
     input: quonLines(kValidLine, '\x1a')},
    {name: 'a final QUON piece that is no line', direction: 'quon-to-velm',
     input: quonLines(kValidLine, 'xyz')},
    {name: 'a QUON line of exactly 1 MiB', direction: 'quon-to-velm',
     input: quonLines(kValidLine, longLine(1 << 20))},
    {name: 'a date in no form the VELM file takes, warned of', direction: 'quon-to-velm',
     input: quonLines(kValidLine, kValidLine.replace("'93/11/27", '2019/05/01'))},
    {name: 'a name longer than the VELM record keeps, warned of', direction: 'quon-to-velm',
     input: quonLines(kValidLine.replace('Yamada', 'Y'.repeat(25)), kValidLine)},
    {name: 'UTF-8 text whose lines still parse, warned of with advice', direction: 'quon-to-velm',
     input: utf8Lines(kValidLine.replace('Yamada', '山田'), kValidLine)},
    {name: 'marks that are no letters, warned of', direction: 'quon-to-velm',
     input: quonLines(kValidLine, kValidLine.replace('"A"', '"a"'))},
    {name: 'a mark that no entry has, with comment data, warned of', direction: 'quon-to-velm',
     input: quonLines(kValidLine.replace('"A"', '"zz"')), comment: examples('VELM@MRK.DAT'),
     marks: 'convert'},
    {name: 'blank lines and text in a field the record has no place for, warned of',
     direction: 'quon-to-velm',
     input: quonLines(kValidLine, '\r\n', kValidLine.replace(',,,"Yamada"', ',"x",,"Yamada"'))},
    {name: 'contacts ended by CR alone, warned of', direction: 'quon-to-velm',
     input: quonLines(...Array(3).fill(kValidLine.replace('\r\n', '\r')))},
    {name: 'doubled quotes, warned of', direction: 'quon-to-velm',
     input: quonLines(kValidLine.replace('Yamada', 'Ya""mada'))},
  ];
  for (const job of cases) test(job.name, () => sameAsProgram(job));
});

describe('the page reports what the program refuses, and offers no result', () => {
  const cases = [
    {name: 'a malformed QUON line names its line', direction: 'quon-to-velm',
     input: quonLines(kValidLine, kValidLine, '"A","B,\r\n', kValidLine), note: /line 3: not a QUON/},
    {name: 'a field that begins with no quote', direction: 'quon-to-velm',
     input: quonLines(kValidLine, ' "A",\r\n'),
     note: /line 2: .*field 1 is not in double quotes \(it begins with the byte 0x20/},
    {name: 'lines without quotes, and how many later lines are refused so',
     direction: 'quon-to-velm',
     input: quonLines(kValidLine, 'A,,,Ito\r\n', 'B,,,Sato\r\n', kValidLine, 'C\r\n'),
     note: /line 2: .*field 1 is not in double quotes.*; 2 later lines are refused the same way\n/},
    {name: 'a spreadsheet\'s line without its last comma', direction: 'quon-to-velm',
     input: quonLines('"A",,,"Ito"\r\n'), note: /line 1: .*ends after field 4 without its comma/},
    {name: 'UTF-16 text, refused and told why', direction: 'quon-to-velm',
     input: Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from(kValidLine, 'utf16le')]),
     note: /looks like UTF-16 text \(line 1 begins with the byte-order mark FF FE\)/},
    {name: 'a QUON line over 1 MiB', direction: 'quon-to-velm',
     input: quonLines(kValidLine, longLine((1 << 20) + 1)), note: /line 2: .*longer than 1048576/},
    // Nothing of the run is kept, so no loss of it is told.
    {name: 'a refused line after one with a loss, the refusal alone told',
     direction: 'quon-to-velm',
     input: quonLines(kValidLine.replace('Yamada', 'Y'.repeat(25)), 'bad\r\n'),
     note: /line 2: not a QUON line: [^\n]*\n$/},
    {name: 'comment data with a bad letter', direction: 'velm-to-quon',
     input: examples('VELM01.DAT'), marks: 'convert',
     comment: Buffer.concat([Buffer.from('K'), examples('VELM@MRK.DAT').subarray(1)]),
     note: /entry 1 begins with the byte 0x4B/},
    {name: 'comment data too short', direction: 'velm-to-quon', input: examples('VELM01.DAT'),
     comment: examples('VELM@MRK.DAT').subarray(0, 720), note: /720 bytes long and lacks entry 10/},
    {name: 'UTF-8 text with a byte-order mark, refused and told why', direction: 'quon-to-velm',
     input: utf8Lines('\ufeff' + kValidLine), note: /begins with a byte-order mark\), but a QUON file/},
    {name: 'VELM records given as the QUON input', direction: 'quon-to-velm',
     input: examples('VELM01.DAT'), note: /not a QUON file: it looks like binary VELM records/},
    {name: 'QUON text given as the VELM input', direction: 'velm-to-quon',
     input: examples('QUON01.DAT'), note: /not a VELM file: it looks like QUON text/},
    {name: 'UTF-8 text in a line refused, told why', direction: 'quon-to-velm',
     input: utf8Lines(kValidLine, '"山田\r\n'), note: /line 2, byte 2: a UTF-8 sequence of 3 bytes/},
  ];
  for (const job of cases) {
    test(job.name, async () => {
      const {page, program} = await sameAsProgram(job);
      assert.notEqual(program.status, 0);
      assert.match(page.report, job.note);
    });
  }
});

test('an input removed after it was chosen ends as the program\'s read error', async () => {
  await opened.page.reload({waitUntil: 'load'});
  const input = fixture(kNames.velm, examples('VELM01.DAT'));
  const page = await convertInPage(opened, {input, beforeConvert: () => rmSync(input)});
  assert.ok(page.report.endsWith(`${kNames.velm}: cannot read the VELM file: it was changed or ` +
                                 'removed after it was chosen; choose it again\n'), page.report);
  // The program on a VELM file that opens and cannot be read: a directory.
  const dir = freshDirectory();
  mkdirSync(join(dir, kNames.velm));
  const program = spawnSync(env.program, [`/A${kNames.velm}`, `/P${kNames.quon}`, '/U'],
                            {cwd: dir, input: ''});
  assert.equal(program.status, 105);
  const notes = page.report.indexOf(`${kNames.velm}: cannot read the VELM file: `);
  assert.ok(notes > 0, page.report);
  assert.ok(new TextDecoder('shift_jis').decode(program.stdout)
                .includes(`\n${page.report.slice(0, notes)}`));
  assert.equal(page.hidden, true);
});

describe('larger files', () => {
  const contacts = samples(10000);
  test('10,000 contacts from VELM', () =>
    sameAsProgram({direction: 'velm-to-quon', input: contacts.velm}));
  test('10,000 contacts from QUON', () =>
    sameAsProgram({direction: 'quon-to-velm', input: contacts.quon}));
});

describe('the page itself', () => {
  test('it tells VELM from QUON by the input', async () => {
    await opened.page.reload({waitUntil: 'load'});
    const velm = await convertInPage(opened, {input: fixture(kNames.velm, examples('VELM01.DAT'))});
    assert.equal(velm.chosen, 'velm-to-quon');
    const quon = await convertInPage(opened, {input: fixture(kNames.quon, examples('QUON01.DAT'))});
    assert.equal(quon.chosen, 'quon-to-velm');
  });

  test('no request after the page has loaded', async () => {
    const fresh = await openPage(browser, site.url);
    const loaded = fresh.requests.length;
    const served = site.served.length;
    const result = await convertInPage(fresh, {input: fixture(kNames.velm, examples('VELM01.DAT'))});
    assert.ok(result.bytes);
    assert.deepEqual(fresh.requests.slice(loaded).filter((url) => !url.startsWith('blob:')), []);
    // Nor did the worker ask the server for anything.
    assert.deepEqual(site.served.slice(served), []);
    // What it loaded is its own four files.
    assert.deepEqual(fresh.requests.slice(0, loaded).map((url) => new URL(url).pathname).sort(),
                     ['/', '/ruzuda-worker.js', '/ruzuda.css', '/ruzuda.js']);
    await fresh.page.close();
  });

  test('the single file works from a file:// address and loads nothing', async () => {
    const fresh = await openPage(browser, pathToFileURL(env.singleFile).href);
    const loaded = fresh.requests.length;
    const job = {direction: 'quon-to-velm', input: examples('QUON01.DAT')};
    const result = await convertInPage(fresh, {...job, input: fixture(kNames.quon, job.input)});
    assert.ok(result.bytes.equals(convertWithProgram({...job, input: fixture(kNames.quon, job.input)}).bytes));
    assert.deepEqual(fresh.requests.slice(0, loaded).filter((url) => !url.startsWith('blob:')),
                     [pathToFileURL(env.singleFile).href]);
    assert.deepEqual(fresh.requests.slice(loaded).filter((url) => !url.startsWith('blob:')), []);
    await fresh.page.close();
  });

  test('English on the switch, the report as the program words it', async () => {
    const {page} = opened;
    await page.click('#language');
    const english = await page.$eval('#convert', (node) => node.textContent);
    await page.click('#language');
    const japanese = await page.$eval('#convert', (node) => node.textContent);
    assert.deepEqual([english, japanese], ['Convert', '変換']);
  });
});

// The page in headless Chromium: every conversion through its controls must
// give the bytes, the report and the warnings of the program on the same files.

import assert from 'node:assert/strict';
import {spawnSync} from 'node:child_process';
import {mkdirSync, rmSync} from 'node:fs';
import {join} from 'node:path';
import {describe, test as untimedTest} from 'node:test';
import {pathToFileURL} from 'node:url';

import {examples, fixture, kValidLine, longLine, quonLines, samples, utf8Lines,
        withBytes} from './fixtures.mjs';
import {convertInPage, convertWithProgram, env, freshDirectory, kLanguages, kNames, openPage,
        pageForTests, programSpeaks, reload, test} from './page_harness.mjs';

const shared = pageForTests();

// The words of the program's that the page has otherwise, in each language:
// the advice after a UTF-8 warning (the page has its own), its word on the
// output it gave back after a failure (the page offers no result then, and
// has no file to speak of), and where the program says to swap /A and /P, the
// page's direction to choose.
const kProgramWords = {
  en: {
    // The command after a UTF-8 warning, for which the page has advice of its
    // own, and every command the program adds for its system's shell.
    advice: /UTF-8 text .*; convert it with: (.*)$/m,
    commands: /; (convert it with|for example with): .*$/gm,
    givenBack: /^.*: the file (was left as it was before the run|this run created was left empty)\n/m,
    swaps: [[/(into a QUON file), swap \/A and \/P: .*$/m, '$1, choose the direction VELM → QUON'],
            [/(into a VELM file), swap \/A and \/P: .*$/m, '$1, choose the direction QUON → VELM']],
    done: (percent) => `Conversion ${percent} done.`,
    failed: /failed\.$/,
  },
  ja: {
    advice: /UTF-8のテキスト.*。次のコマンドで変換してください: (.*)$/m,
    commands: /。(次のコマンドで変換してください|たとえば次のコマンドで直せます): .*$/gm,
    givenBack: /^.*: (ファイルは実行前のままにしてあります|この実行で作ったファイルは空のままにしてあります)\n/m,
    swaps: [[/(ＱＵＯＮファイルに変換するには、)\/Aと\/Pを入れ替えて.*$/m,
             '$1変換の向きに「ＶＥＬＭ → ＱＵＯＮ」を選んでください'],
            [/(ＶＥＬＭファイルに変換するには、)\/Aと\/Pを入れ替えて.*$/m,
             '$1変換の向きに「ＱＵＯＮ → ＶＥＬＭ」を選んでください']],
    done: (percent) => `変換が終わりました ${percent}。`,
    failed: /^変換は失敗しました( \( *\d+ % \/ 100 %\))?。$/,
  },
};

// One case in one of the page's languages: the input under its kind's name,
// optionally an existing output and comment data; the page's result is held
// to the program's in the same language.
async function sameAsProgram(job, language = 'ja') {
  const toQuon = job.direction === 'velm-to-quon';
  const inPage = {
    ...job,
    input: fixture(toQuon ? kNames.velm : kNames.quon, job.input),
    existing: job.existing && fixture(toQuon ? kNames.quon : kNames.velm, job.existing),
    comment: job.comment && fixture(kNames.comment, job.comment),
    language,
  };
  await reload(shared.opened);
  if (language === 'en') await shared.opened.page.click('#language');
  const page = await convertInPage(shared.opened, inPage);
  const program = convertWithProgram(inPage);
  const words = kProgramWords[language];
  // The program's standard error, without its name in front, and without
  // what the page words otherwise.
  const advice = words.advice.exec(program.stderr);
  let programNotes = program.stderr.replace(/^ruzuda: /gm, '').replace(words.givenBack, '')
                         .replace(words.commands, '');
  for (const [from, to] of words.swaps) programNotes = programNotes.replace(from, to);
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
    assert.equal(page.progress, words.done(percent));
    assert.equal(page.focused, 'result');
  } else {
    assert.equal(page.hidden, true, 'a failed run offers a result');
    assert.equal(page.href, null);
    assert.match(page.progress, words.failed);
    assert.equal(page.focused, 'verdict');
  }
  return {page, program};
}

// A case in each language the program can be run in here.
function inEachLanguage(name, run) {
  for (const language of kLanguages) {
    const label = `${name} (${language === 'ja' ? 'Japanese' : 'English'})`;
    if (programSpeaks[language]) {
      test(label, () => run(language));
    } else {
      untimedTest(label, {skip: 'the Japanese locale could not be made for the program'}, () => {});
    }
  }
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
    {name: 'a date of Japanese text, shown as its characters', direction: 'quon-to-velm',
     input: quonLines(kValidLine.replace("'93/11/27", '\x95\x73\x96\xBE\x87\x40'))},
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
  for (const job of cases) inEachLanguage(job.name, (language) => sameAsProgram(job, language));
});

describe('the page reports what the program refuses, and offers no result', () => {
  const cases = [
    {name: 'a malformed QUON line names its line', direction: 'quon-to-velm',
     input: quonLines(kValidLine, kValidLine, '"A","B,\r\n', kValidLine), note: {en: /line 3: not a QUON/, ja: /3行目: ＱＵＯＮの行ではありません/}},
    {name: 'a field that begins with no quote', direction: 'quon-to-velm',
     input: quonLines(kValidLine, ' "A",\r\n'),
     note: {en: /line 2: .*field 1 is not in double quotes \(it begins with the byte 0x20/,
            ja: /2行目: .*フィールド1が二重引用符で囲まれていません（先頭がバイト0x20/}},
    {name: 'lines without quotes, and how many later lines are refused so',
     direction: 'quon-to-velm',
     input: quonLines(kValidLine, 'A,,,Ito\r\n', 'B,,,Sato\r\n', kValidLine, 'C\r\n'),
     note: {en: /line 2: .*field 1 is not in double quotes.*; 2 later lines are refused the same way\n/,
            ja: /2行目: .*。これより後にも、同じ理由で読めない行が2行あります\n/}},
    {name: 'a spreadsheet\'s line without its last comma', direction: 'quon-to-velm',
     input: quonLines('"A",,,"Ito"\r\n'),
     note: {en: /line 1: .*ends after field 4 without its comma/,
            ja: /1行目: .*フィールド4の後にコンマがないまま行が終わっています/}},
    {name: 'UTF-16 text, refused and told why', direction: 'quon-to-velm',
     input: Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from(kValidLine, 'utf16le')]),
     note: {en: /looks like UTF-16 text \(line 1 begins with the byte-order mark FF FE\)/,
            ja: /UTF-16のテキストのようです（1行目がバイト順マークFF FEで始まっています）/}},
    {name: 'a QUON line over 1 MiB', direction: 'quon-to-velm',
     input: quonLines(kValidLine, longLine((1 << 20) + 1)), note: {en: /line 2: .*longer than 1048576/, ja: /2行目: .*1048576バイトを超えて/}},
    // Nothing of the run is kept, so no loss of it is told.
    {name: 'a refused line after one with a loss, the refusal alone told',
     direction: 'quon-to-velm',
     input: quonLines(kValidLine.replace('Yamada', 'Y'.repeat(25)), 'bad\r\n'),
     note: {en: /line 2: not a QUON line: [^\n]*\n$/, ja: /2行目: ＱＵＯＮの行ではありません: [^\n]*\n$/}},
    {name: 'comment data with a bad letter', direction: 'velm-to-quon',
     input: examples('VELM01.DAT'), marks: 'convert',
     comment: Buffer.concat([Buffer.from('K'), examples('VELM@MRK.DAT').subarray(1)]),
     note: {en: /entry 1 begins with the byte 0x4B/, ja: /エントリ1の先頭がバイト0x4B/}},
    {name: 'comment data too short', direction: 'velm-to-quon', input: examples('VELM01.DAT'),
     comment: examples('VELM@MRK.DAT').subarray(0, 720), note: {en: /720 bytes long and lacks entry 10/, ja: /大きさが720バイトで、エントリ10がありません/}},
    {name: 'UTF-8 text with a byte-order mark, refused and told why', direction: 'quon-to-velm',
     input: utf8Lines('\ufeff' + kValidLine), note: {en: /begins with a byte-order mark\), but a QUON file/,
           ja: /1行目がバイト順マークで始まっています）。ＱＵＯＮファイルは/}},
    {name: 'VELM records given as the QUON input', direction: 'quon-to-velm',
     input: examples('VELM01.DAT'), note: {en: /not a QUON file: it looks like binary VELM records/,
           ja: /ＱＵＯＮファイルではありません: バイナリのＶＥＬＭレコードのようです/}},
    {name: 'QUON text given as the VELM input', direction: 'velm-to-quon',
     input: examples('QUON01.DAT'), note: {en: /not a VELM file: it looks like QUON text/,
           ja: /ＶＥＬＭファイルではありません: ＱＵＯＮのテキストのようです/}},
    {name: 'UTF-8 text in a line refused, told why', direction: 'quon-to-velm',
     input: utf8Lines(kValidLine, '"山田\r\n'), note: {en: /line 2, byte 2: a UTF-8 sequence of 3 bytes/,
           ja: /2行目の2バイト目: 3バイトのUTF-8のバイト列/}},
    // The character's bytes, and the character as the browser decodes it.
    {name: 'a field that begins with a kanji, shown as the character', direction: 'quon-to-velm',
     input: quonLines(kValidLine, '\x93\x8C\x8B\x9E,\r\n'),
     note: {en: /field 1 is not in double quotes \(it begins with the character 0x93 0x8C \('東'\)\)/,
           ja: /フィールド1が二重引用符で囲まれていません（先頭が文字0x93 0x8C \('東'\)です）/}},
  ];
  for (const job of cases) {
    inEachLanguage(job.name, async (language) => {
      const {page, program} = await sameAsProgram(job, language);
      assert.notEqual(program.status, 0);
      assert.match(page.report, job.note[language]);
    });
  }
});

test('an input removed after it was chosen ends as the program\'s read error', async () => {
  await reload(shared.opened);
  const input = fixture(kNames.velm, examples('VELM01.DAT'));
  const page = await convertInPage(shared.opened, {input, beforeConvert: () => rmSync(input)});
  assert.ok(page.report.endsWith(`${kNames.velm}: ＶＥＬＭファイルを読めません: 選んだ後で変更されたか` +
                                 '削除されました。もう一度選んでください\n'), page.report);
  // The program on a VELM file that opens and cannot be read: a directory.
  const dir = freshDirectory();
  mkdirSync(join(dir, kNames.velm));
  const program = spawnSync(env.program, [`/A${kNames.velm}`, `/P${kNames.quon}`, '/U'],
                            {cwd: dir, input: ''});
  assert.equal(program.status, 105);
  const notes = page.report.indexOf(`${kNames.velm}: ＶＥＬＭファイルを読めません: `);
  assert.ok(notes > 0, page.report);
  assert.ok(new TextDecoder('shift_jis').decode(program.stdout)
                .includes(`\n${page.report.slice(0, notes)}`));
  assert.equal(page.hidden, true);
});

describe('larger files', () => {
  const contacts = samples(10000);
  test('10,000 contacts from VELM', () =>
    sameAsProgram({direction: 'velm-to-quon', input: contacts.velm}, 'en'));
  test('10,000 contacts from QUON', () =>
    sameAsProgram({direction: 'quon-to-velm', input: contacts.quon}, 'en'));
});

describe('the page itself', () => {
  test('it tells VELM from QUON by the input', async () => {
    await reload(shared.opened);
    const velm = await convertInPage(shared.opened,
                                     {input: fixture(kNames.velm, examples('VELM01.DAT'))});
    assert.equal(velm.chosen, 'velm-to-quon');
    const quon = await convertInPage(shared.opened,
                                     {input: fixture(kNames.quon, examples('QUON01.DAT'))});
    assert.equal(quon.chosen, 'quon-to-velm');
  });

  test('no request after the page has loaded', async () => {
    const fresh = await openPage(shared.browser, shared.site.url);
    const loaded = fresh.requests.length;
    const served = shared.site.served.length;
    const result = await convertInPage(fresh, {input: fixture(kNames.velm, examples('VELM01.DAT'))});
    assert.ok(result.bytes);
    assert.deepEqual(fresh.requests.slice(loaded).filter((url) => !url.startsWith('blob:')), []);
    // Nor did the worker ask the server for anything.
    assert.deepEqual(shared.site.served.slice(served), []);
    // What it loaded is its own four files.
    assert.deepEqual(fresh.requests.slice(0, loaded).map((url) => new URL(url).pathname).sort(),
                     ['/', '/ruzuda-worker.js', '/ruzuda.css', '/ruzuda.js']);
    await fresh.page.close();
  });

  test('the single file works from a file:// address and loads nothing', async () => {
    const fresh = await openPage(shared.browser, pathToFileURL(env.singleFile).href);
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
    const {page} = shared.opened;
    await page.click('#language');
    const english = await page.$eval('#convert', (node) => node.textContent);
    await page.click('#language');
    const japanese = await page.$eval('#convert', (node) => node.textContent);
    assert.deepEqual([english, japanese], ['Convert', '変換']);
  });

  // On Windows the command is the Windows program's, which needs no iconv.
  test('the advice for a UTF-8 file gives a Windows user the PowerShell command', async () => {
    const fresh = await shared.browser.newPage();
    await fresh.evaluateOnNewDocument(() => {
      Object.defineProperty(Navigator.prototype, 'platform', {get: () => 'Win32'});
    });
    await fresh.goto(shared.site.url, {waitUntil: 'load'});
    const shown = await convertInPage({page: fresh}, {
      direction: 'quon-to-velm', noDownload: true,
      input: fixture("it's.txt", utf8Lines(kValidLine.replace('Yamada', '山田'))),
    });
    assert.ok(shown.advice.includes(
        'powershell -Command "[IO.File]::WriteAllText(\'it\'\'s-SJIS.txt\', ' +
        '[IO.File]::ReadAllText(\'it\'\'s.txt\', [Text.Encoding]::UTF8), ' +
        '[Text.Encoding]::GetEncoding(932))"'), shown.advice);
    assert.ok(!shown.advice.includes('iconv'), shown.advice);
    await fresh.close();
  });

  // The notes are made in both languages at the end of a run, so that the
  // switch shows them in the other one at once, as the program words them there.
  test('the notes of a run follow the switch, in the program\'s words', async (t) => {
    if (!programSpeaks.ja) return t.skip('the Japanese locale could not be made for the program');
    const {page} = shared.opened;
    await reload(shared.opened);
    const job = {direction: 'quon-to-velm',
                 input: fixture(kNames.quon, quonLines(kValidLine, '\x93\x8C,\r\n'))};
    const ran = await convertInPage(shared.opened, job);
    const notes = () => page.$eval('#report .notes', (node) => node.textContent);
    const shown = {ja: await notes()};
    await page.click('#language');
    shown.en = await notes();
    await page.click('#language');
    assert.equal(await notes(), shown.ja);
    for (const language of kLanguages) {
      const program = convertWithProgram({...job, language});
      const refusal = program.stderr.split('\n')[0].replace(/^ruzuda: /, '');
      assert.equal(shown[language], `${refusal}\n`);
    }
    assert.ok(shown.ja.includes('ＱＵＯＮの行ではありません'), shown.ja);
    assert.ok(ran.report.endsWith(shown.ja));
  });
});

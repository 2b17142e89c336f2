// Large results through the page: 1,000,000 contacts each way, the result
// downloaded whole and equal, byte for byte, to the program's output. The
// 768 MB of VELM records is more than the browser could hand over from a
// Blob held in memory; stored on disk it downloads whole.

import assert from 'node:assert/strict';
import {spawnSync} from 'node:child_process';
import {closeSync, openSync, readSync, rmSync, statSync} from 'node:fs';
import {join} from 'node:path';
import {before} from 'node:test';

import {samples} from './fixtures.mjs';
import {convertInPage, download, env, pageForTests, reload, test} from './page_harness.mjs';

const kContacts = 1000000;

let files;

before(async () => {
  files = samples(kContacts, {read: false});
});

const shared = pageForTests();

// Whether two files hold the same bytes, read a piece at a time.
function sameBytes(a, b) {
  if (statSync(a).size !== statSync(b).size) return false;
  const [left, right] = [Buffer.alloc(1 << 24), Buffer.alloc(1 << 24)];
  const [fa, fb] = [openSync(a, 'r'), openSync(b, 'r')];
  try {
    for (;;) {
      const n = readSync(fa, left, 0, left.length, null);
      const m = readSync(fb, right, 0, right.length, null);
      if (n !== m || !left.subarray(0, n).equals(right.subarray(0, m))) return false;
      if (n === 0) return true;
    }
  } finally {
    closeSync(fa);
    closeSync(fb);
  }
}

const cases = [
  {name: 'QUON to VELM: 768 MB of records', direction: 'quon-to-velm', input: 'quon',
   args: ['/Pq.dat', '/APROGRAM.DAT', '/U'], size: kContacts * 768},
  {name: 'VELM to QUON: 242 MB of lines', direction: 'velm-to-quon', input: 'velm',
   args: ['/Av.dat', '/PPROGRAM.DAT', '/U']},
];
for (const c of cases) {
  test(`${c.name}, downloaded whole and equal to the program's output`, async () => {
    await reload(shared.opened);
    const page = await convertInPage(shared.opened, {input: files[c.input], direction: c.direction,
                                              timeout: 120000, noDownload: true});
    assert.equal(page.report, `${String(kContacts).padStart(9)}件  正常に終了しました\n`);
    const saved = await download(shared.opened, page.download, {timeout: 120000, keep: true});
    assert.ok(saved, 'the result was not downloaded');
    // The program's progress line, redrawn for every record, is not kept.
    const run = spawnSync(env.program, c.args, {cwd: files.dir, stdio: ['pipe', 'ignore', 'pipe']});
    assert.equal(run.status, 0);
    const program = join(files.dir, 'PROGRAM.DAT');
    try {
      if (c.size) assert.equal(statSync(saved).size, c.size);
      assert.ok(sameBytes(saved, program), 'the result differs from the program\'s output');
    } finally {
      rmSync(saved);
      rmSync(program);
    }
  }, 300000);
}

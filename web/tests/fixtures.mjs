// The files the browser tests convert: the samples, small files made for a
// case, and many contacts from the sample maker.

import assert from 'node:assert/strict';
import {spawnSync} from 'node:child_process';
import {mkdirSync, readFileSync, writeFileSync} from 'node:fs';
import {join} from 'node:path';

import {env, freshDirectory} from './page_harness.mjs';

export const examples = (name) => readFileSync(join(env.examples, name));

const work = freshDirectory();
let fileNumber = 0;

// Writes bytes under the name the program would open them by, in a directory
// of their own, so that the page's report names the same file.
export function fixture(name, bytes) {
  const dir = join(work, String(++fileNumber));
  mkdirSync(dir);
  writeFileSync(join(dir, name), bytes);
  return join(dir, name);
}

export function quonLines(...lines) {
  return Buffer.from(lines.join(''), 'latin1');
}

// Lines as an editor saves them in UTF-8.
export function utf8Lines(...lines) {
  return Buffer.from(lines.join(''), 'utf8');
}

export const kValidLine =
    '"A",,,"Yamada","Taro",,"\'93/11/27",,,,,,,,,,,,,,,,,' + ','.repeat(29) + '\r\n';

// A copy of bytes with the bytes at the given offsets changed.
export function withBytes(bytes, changes) {
  const copy = Buffer.from(bytes);
  for (const [offset, value] of Object.entries(changes)) copy[Number(offset)] = value;
  return copy;
}

// A QUON line of length bytes through its CR LF, whose second field is long.
export const longLine = (length) => `"A","${'x'.repeat(length - 9)}",\r\n`;

// count contacts from the sample maker, as files (paths) or, with read, bytes.
export function samples(count, {read = true} = {}) {
  const dir = freshDirectory();
  const velm = join(dir, 'v.dat');
  const quon = join(dir, 'q.dat');
  const run = spawnSync('python3', [join(env.examples, 'make_samples.py'), '--count', String(count),
                                    '--velm', velm, '--quon', quon]);
  assert.equal(run.status, 0, run.stderr.toString());
  return read ? {velm: readFileSync(velm), quon: readFileSync(quon)} : {velm, quon, dir};
}

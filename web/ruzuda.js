// The page: picks the files, tells VELM from QUON, starts the conversion in
// the worker and shows its progress, its report and the result to download.
// One state is on screen at a time: a choice made clears the last outcome,
// and the choices are locked while a run goes on.
'use strict';

const kVelmRecordBytes = 768;
// The part of the input looked at to tell a binary VELM file from QUON text.
const kSniffBytes = 64 * 1024;
// The name of each kind's file when the program is given only its letter.
const kDefaultNames = {'velm-to-quon': 'QUON01.DAT', 'quon-to-velm': 'VELM01.DAT'};
// The directory of the origin's private file system that holds the results;
// the worker writes there, the page offers and removes them.
const kResultsDirectory = 'ruzuda-results';
const kLockPrefix = 'ruzuda-result:';
const kEndOfInput = -1;
const kUtf8ByteOrderMark = 1;

const percentText = (percent) => `( ${String(percent).padStart(3)} % / 100 %)`;

const kTexts = {
  ja: {
    // Pieces that a line break never splits.
    title: ['クオンテリア⇔', 'ＶＥＬＭ', 'ファイル変換'],
    intro: '連絡先の一覧をＶＥＬＭファイルとＱＵＯＮファイルの間で変換します。' +
        '変換はこのコンピュータの中で行われ、ファイルはどこにも送られません。',
    inputLegend: '変換するファイル',
    inputLabel: 'ファイルを選ぶか、ここにドロップしてください',
    directionLegend: '変換の向き',
    velmToQuon: 'ＶＥＬＭ → ＱＵＯＮ',
    quonToVelm: 'ＱＵＯＮ → ＶＥＬＭ',
    existingLegend: '追加先の出力ファイル（任意）',
    existingLabel: '選ぶと、変換結果をその後ろに追加します。選ばなければ新しいファイルになります。',
    marksLegend: '分類マーク',
    commentLabel: 'コメントデータファイル（任意、VELM@MRK.DAT）',
    marksAsIs: '分類マークはそのまま転送（B）',
    marksConvert: '分類マークとコメントの変換（C）',
    convert: '変換',
    cancel: '中止',
    outcomeTitle: '結果',
    language: 'English',
    kindVelm: (size) => `ＶＥＬＭファイル（バイナリ、${size.toLocaleString('ja')}バイト）` +
        (size % kVelmRecordBytes ? '。大きさが768の倍数ではありません' : ''),
    kindQuon: (size) => `ＱＵＯＮファイル（テキスト、${size.toLocaleString('ja')}バイト）`,
    kindUnreadable: '選んだ後で変更されたか削除されたため、読めません。もう一度選んでください。',
    dropped: (count, name) =>
      `${count}個のファイルがドロップされました。変換するのは最初の${name}だけです。`,
    starting: '準備中…',
    progress: (percent) => `ただいま変換中 ${percentText(percent)}`,
    done: (percent) => `変換が終わりました ${percentText(percent)}。`,
    failed: (percent) => percent === null ? '変換は失敗しました。'
                                          : `変換は失敗しました ${percentText(percent)}。`,
    stopped: (percent) => percent === null ? '変換を中止しました。結果はありません。'
                                           : `変換を中止しました ${percentText(percent)}。結果はありません。`,
    download: (name) => `${name}をダウンロード`,
    utf8Advice: 'ＱＵＯＮファイルはShift_JISで書かれている必要があります。' +
        '文字コードを選んで保存できるエディタで、Shift_JISとして保存し直してから、もう一度選んでください。' +
        'たとえば、日本語版Windowsのメモ帳（「名前を付けて保存」で文字コード「ANSI」）、' +
        'サクラエディタ（文字コード「SJIS」）、Visual Studio Code（「エンコード付きで保存」で' +
        '「Japanese (Shift JIS)」）、macOSのテキストエディット（標準テキストにして、' +
        'エンコーディング「日本語 (Shift JIS)」）。',
    utf8Shell: 'シェルが使えるなら、プログラムと同じく次のコマンドでも変換できます。',
    fileAddress: 'このページは、ファイルとして開いたのでは動きません（ブラウザが、ファイルから開いた' +
        'ページに作業用スクリプトを読ませないためです）。一つのファイルにまとめた同じページ、',
    fileAddressEnd: 'を開いてください（ビルドでは、このフォルダの一つ上にあります）。',
    workerFailed: (words) => `変換の準備ができませんでした（${words}）。`,
  },
  en: {
    title: ['QUON ⇔ VELM', ' file', ' converter'],
    intro: 'Converts a contact list between a VELM file and a QUON file. The conversion runs ' +
        'on this computer; the files are sent nowhere.',
    inputLegend: 'File to convert',
    inputLabel: 'Choose a file, or drop it here',
    directionLegend: 'Direction',
    velmToQuon: 'VELM → QUON',
    quonToVelm: 'QUON → VELM',
    existingLegend: 'Output to append to (optional)',
    existingLabel: 'When chosen, the result is appended to it; otherwise it is a new file.',
    marksLegend: 'Classification marks',
    commentLabel: 'Comment data file (optional, VELM@MRK.DAT)',
    marksAsIs: 'Carry the marks over unchanged (B)',
    marksConvert: 'Convert the marks through the comment data (C)',
    convert: 'Convert',
    cancel: 'Cancel',
    outcomeTitle: 'Result',
    language: '日本語',
    kindVelm: (size) => `VELM file (binary, ${size.toLocaleString('en')} bytes)` +
        (size % kVelmRecordBytes ? '; its size is not a multiple of 768' : ''),
    kindQuon: (size) => `QUON file (text, ${size.toLocaleString('en')} bytes)`,
    kindUnreadable: 'It cannot be read: it was changed or removed after it was chosen. Choose it again.',
    dropped: (count, name) => `${count} files were dropped; the page converts one, the first: ${name}.`,
    starting: 'Starting…',
    progress: (percent) => `Converting ${percentText(percent)}`,
    done: (percent) => `Conversion ${percentText(percent)} done.`,
    failed: (percent) => percent === null ? 'Conversion failed.'
                                          : `Conversion ${percentText(percent)} failed.`,
    stopped: (percent) => percent === null ? 'No result: conversion stopped.'
                                           : `No result: conversion ${percentText(percent)} stopped.`,
    download: (name) => `Download ${name}`,
    utf8Advice: 'A QUON file must be written in Shift_JIS. Save it again as Shift_JIS in an editor ' +
        'that lets you choose the encoding, then choose it here again: for example Notepad on a ' +
        'Japanese Windows ("Save As", encoding "ANSI"), Sakura Editor (encoding "SJIS"), Visual ' +
        'Studio Code ("Save with Encoding", "Japanese (Shift JIS)"), or TextEdit on macOS (as plain ' +
        'text, encoding "Japanese (Shift JIS)").',
    utf8Shell: 'With a shell at hand, this command converts it too, as the program says:',
    fileAddress: 'Opened as a file, this page cannot work: the browser does not let a page opened ' +
        'from a file start its worker script. Open ',
    fileAddressEnd: ', the same page in one file (the build puts it in the folder above this one).',
    workerFailed: (words) => `The conversion could not be made ready (${words}).`,
  },
};

const page = {
  language: 'ja',
  worker: null,
  ready: false,
  storable: false,  // the worker can write a file of the origin's own
  storage: false,   // the page can offer and remove such files
  storageChecked: false,
  kind: null,  // what the input was taken for: 'velm', 'quon', or 'unreadable'
  dropped: null,  // {count, name} when several files were dropped
  run: null,      // the run going on: its store, lock and names
  outcome: null,  // the result on screen: its URL, name, store and lock
  status: null,   // {state, percent}: what the status line says
  verdict: null,  // the last run's report, kept to be shown again in the other language
  notice: null,   // a word about the page itself, as a function of the texts
};

// A run goes on from the press of the button until its end or its cancel.
function busy() {
  return page.run !== null;
}

function texts() {
  return kTexts[page.language];
}

function element(id) {
  return document.getElementById(id);
}

function setText(node, text) {
  if (!Array.isArray(text)) {
    node.textContent = text;
    return;
  }
  node.replaceChildren(...text.map((piece) => {
    const span = document.createElement('span');
    span.className = 'unbroken';
    span.textContent = piece;
    return span;
  }));
}

function showTexts() {
  const t = texts();
  document.documentElement.lang = page.language;
  for (const node of document.querySelectorAll('[data-text]')) setText(node, t[node.dataset.text]);
  element('language').textContent = t.language;
  element('language').lang = page.language === 'ja' ? 'en' : 'ja';
  showKind();
  showStatus();
  showNotice();
  showVerdict();
  if (page.outcome) element('result').textContent = t.download(page.outcome.name);
}

function showKind() {
  const input = element('input').files[0];
  const t = texts();
  let text = '';
  if (input && page.kind === 'velm') text = t.kindVelm(input.size);
  if (input && page.kind === 'quon') text = t.kindQuon(input.size);
  if (input && page.kind === 'unreadable') text = t.kindUnreadable;
  if (page.dropped) text += (text ? ' ' : '') + t.dropped(page.dropped.count, page.dropped.name);
  element('input-kind').textContent = text;
}

function showStatus() {
  const status = page.status;
  const t = texts();
  let text = '';
  if (status) {
    const percent = status.percent;
    if (status.state === 'running') text = percent === null ? t.starting : t.progress(percent);
    else text = t[status.state](percent);
  }
  element('progress-text').textContent = text;
  element('progress').value = status && status.percent !== null ? status.percent : 0;
}

function setStatus(state, percent) {
  page.status = state ? {state, percent} : null;
  showStatus();
}

function showNotice() {
  const notice = element('notice');
  notice.hidden = !page.notice;
  if (page.notice) notice.replaceChildren(...page.notice(texts()));
}

function radio(name) {
  return document.querySelector(`input[name="${name}"]:checked`).value;
}

function setRadio(name, value) {
  document.querySelector(`input[name="${name}"][value="${value}"]`).checked = true;
}

// A VELM file is binary: its records are zero-filled, where QUON text has no 0
// byte. An empty file is taken for QUON, as the program reads nothing either way.
async function sniffKind(file) {
  if (file.size === 0) return 'quon';
  try {
    const head = new Uint8Array(await file.slice(0, kSniffBytes).arrayBuffer());
    return head.includes(0) ? 'velm' : 'quon';
  } catch (error) {
    return 'unreadable';
  }
}

// Ready once the worker is and the page knows where results can go.
function canRun() {
  return page.ready && page.storageChecked;
}

function updateControls() {
  const hasInput = element('input').files.length > 0;
  element('convert').disabled = !hasInput || !canRun() || busy();
  element('cancel').hidden = !busy();
  for (const fieldset of element('form').querySelectorAll('fieldset')) fieldset.disabled = busy();
  const hasComment = element('comment').files.length > 0;
  const convertMarks = document.querySelector('input[name="marks"][value="convert"]');
  convertMarks.disabled = !hasComment;
  if (!hasComment) setRadio('marks', 'as-is');
}

// --- The results in the origin's private file system ---
//
// Each result is a file named by the page that made it, which holds a lock of
// that name while the file is its own: while the run writes it and while its
// link is on screen. A file whose lock no page holds is left over (from a page
// closed before it could remove it) and is removed at the next load or run.

async function resultsDirectory() {
  const root = await navigator.storage.getDirectory();
  return root.getDirectoryHandle(kResultsDirectory, {create: true});
}

async function storageUsable() {
  try {
    if (!navigator.locks || !window.isSecureContext) return false;
    await resultsDirectory();
    return true;
  } catch (error) {
    // A file:// address, say, where the browser keeps no storage for the page.
    return false;
  }
}

// Takes the lock of a result's name; gives the function that lets it go.
function holdLock(name) {
  return new Promise((taken) => {
    navigator.locks.request(kLockPrefix + name, () => new Promise((release) => taken(release)));
  });
}

async function removeStored(name) {
  const directory = await resultsDirectory();
  // The handle of a worker that was stopped is closed a moment later.
  for (let attempt = 0; attempt < 20; ++attempt) {
    try {
      await directory.removeEntry(name);
      return;
    } catch (error) {
      if (error.name === 'NotFoundError') return;
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  }
}

async function removeLeftovers() {
  if (!page.storage) return;
  try {
    const directory = await resultsDirectory();
    // The names first: a directory is not to be changed while it is walked.
    const names = [];
    for await (const name of directory.keys()) names.push(name);
    for (const name of names) {
      await navigator.locks.request(kLockPrefix + name, {ifAvailable: true}, async (lock) => {
        if (lock) await directory.removeEntry(name).catch(() => {});
      });
    }
  } catch (error) {
    // What cannot be removed now is removed at the next load.
  }
}

// Lets a result's file go: removed, then its lock released.
function discard(held) {
  if (!held || !held.storeName) return;
  removeStored(held.storeName).catch(() => {}).finally(() => held.release());
}

// --- One state on screen ---

function clearOutcome() {
  if (page.outcome) {
    URL.revokeObjectURL(page.outcome.url);
    discard(page.outcome);
    page.outcome = null;
  }
  const link = element('result');
  link.hidden = true;
  link.removeAttribute('href');
  link.textContent = '';
  page.verdict = null;
  showVerdict();
  setStatus(null);
}

// The browser takes a chosen file's size and time when they are first asked
// for, and from then on refuses to read the file once it has changed: asked
// at once, they hold the file as it was chosen.
function holdStill(file) {
  if (file) void (file.size + file.lastModified);
}

function choiceChanged(event) {
  if (event && event.target.files) holdStill(event.target.files[0]);
  if (busy()) return;
  clearOutcome();
  updateControls();
}

async function inputChosen() {
  if (busy()) return;
  clearOutcome();
  const file = element('input').files[0];
  holdStill(file);
  page.kind = null;
  showKind();
  const kind = file ? await sniffKind(file) : null;
  // Another file may have been chosen while this one was looked at.
  if (element('input').files[0] !== file) return;
  page.kind = kind;
  if (kind === 'velm' || kind === 'quon') {
    setRadio('direction', kind === 'velm' ? 'velm-to-quon' : 'quon-to-velm');
  }
  showKind();
  updateControls();
}

// The report as the program words it: the success line, or the framed
// message, which screen readers are given as one plain sentence; then the
// notes, one a line.
function showVerdict() {
  const verdict = page.verdict;
  const report = element('report');
  const sentence = element('verdict-sentence');
  report.classList.toggle('failed', !!verdict && verdict.result !== kEndOfInput);
  if (!verdict) {
    report.replaceChildren();
    sentence.textContent = '';
    showAdvice();
    return;
  }
  const parts = [];
  if (verdict.report) {
    const head = document.createElement('span');
    head.textContent = verdict.report;
    if (verdict.result !== kEndOfInput) {
      head.className = 'frame';
      head.setAttribute('aria-hidden', 'true');
    }
    parts.push(head);
  }
  // The notes in the language the page shows now.
  const noteLines = verdict.notes[page.language];
  if (noteLines) {
    const notes = document.createElement('span');
    notes.className = 'notes';
    notes.textContent = noteLines;
    parts.push(notes);
  }
  report.replaceChildren(...parts);
  // The middle line of the frame, without its asterisks and blanks.
  const lines = verdict.report.split('\n');
  sentence.textContent = verdict.result === kEndOfInput || lines.length < 2
                             ? ''
                             : lines[1].replace(/[＊\s\u3000]/g, '');
  showAdvice();
}

// A file name as a POSIX shell takes it, as the program writes it.
function shellWord(name) {
  if (name !== '' && /^[A-Za-z0-9_./@%+=:,-]+$/.test(name)) return name;
  return `'${name.replace(/'/g, "'\\''")}'`;
}

// The name of the converted copy: "-SJIS" before the extension.
function shiftJisCopyName(name) {
  const period = name.lastIndexOf('.');
  if (period <= 0) return `${name}-SJIS`;
  return `${name.slice(0, period)}-SJIS${name.slice(period)}`;
}

// The program's command for a QUON file saved as UTF-8, as the program on
// the person's system gives it: at a POSIX shell iconv, which keeps a
// byte-order mark that CP932 has no character for; on Windows PowerShell,
// which every Windows 10 and 11 has.
function shiftJisCommand(name, byteOrderMark) {
  if (/^Win/.test(navigator.platform)) {
    const literal = (text) => `'${text.replace(/'/g, "''")}'`;
    return `powershell -Command "[IO.File]::WriteAllText(${literal(shiftJisCopyName(name))}, ` +
           `[IO.File]::ReadAllText(${literal(name)}, [Text.Encoding]::UTF8), ` +
           '[Text.Encoding]::GetEncoding(932))"';
  }
  const from = shellWord(name);
  const iconv = byteOrderMark ? `tail -c +4 ${from} | iconv -f UTF-8 -t CP932`
                              : `iconv -f UTF-8 -t CP932 ${from}`;
  return `${iconv} > ${shellWord(shiftJisCopyName(name))}`;
}

function showAdvice() {
  const advice = element('advice');
  const verdict = page.verdict;
  advice.hidden = !verdict || !verdict.utf8Sign;
  if (advice.hidden) {
    advice.replaceChildren();
    return;
  }
  const t = texts();
  const editors = document.createElement('p');
  editors.textContent = t.utf8Advice;
  const shell = document.createElement('p');
  shell.textContent = t.utf8Shell;
  const command = document.createElement('code');
  command.textContent = shiftJisCommand(verdict.inputName, verdict.utf8Sign === kUtf8ByteOrderMark);
  shell.append(' ', command);
  advice.replaceChildren(editors, shell);
}

function showResult(outcome) {
  page.outcome = outcome;
  const link = element('result');
  link.href = outcome.url;
  link.download = outcome.name;
  link.textContent = texts().download(outcome.name);
  link.hidden = false;
}

// --- A run ---

async function startConversion(event) {
  event.preventDefault();
  if (!canRun() || busy() || element('input').files.length === 0) return;
  clearOutcome();
  const existing = element('existing').files[0] || null;
  const direction = radio('direction');
  const run = {
    job: {
      input: element('input').files[0],
      existing: existing,
      comment: element('comment').files[0] || null,
      direction: direction,
      marks: radio('marks'),
      // The result takes the existing output's name, as the program appends to it.
      outputName: existing ? existing.name : kDefaultNames[direction],
      storeName: null,
    },
    release: () => {},
    storeName: null,
  };
  page.run = run;
  updateControls();
  setStatus('running', null);
  // The button pressed is locked now; the focus waits on Cancel.
  element('cancel').focus();
  if (page.storage && page.storable) {
    run.storeName = `${crypto.randomUUID()}.dat`;
    run.release = await holdLock(run.storeName);
    run.job.storeName = run.storeName;
    await removeLeftovers();
  }
  if (page.run !== run) {
    // Stopped while the store was made ready.
    discard(run);
    return;
  }
  page.worker.postMessage(run.job);
}

function runEnded(message) {
  const run = page.run;
  page.run = null;
  const percent = message.percent >= 0 && page.status && page.status.percent !== null
                      ? message.percent
                      : null;
  page.verdict = {
    result: message.result,
    report: message.report,
    notes: message.notes,
    utf8Sign: message.utf8Sign,
    inputName: run.job.input.name,
  };
  showVerdict();
  updateControls();
  if (message.result === kEndOfInput && message.file) {
    setStatus('done', percent);
    showResult({url: URL.createObjectURL(message.file), name: run.job.outputName,
                storeName: run.storeName, release: run.release});
    element('result').focus();
  } else {
    setStatus('failed', percent);
    discard(run);
    element('verdict').focus();
  }
}

function cancelRun() {
  if (!busy()) return;
  const run = page.run;
  page.run = null;
  // The worker goes with whatever it held; a fresh one takes its place.
  page.worker.terminate();
  page.ready = false;
  startWorker(() => discard(run));
  setStatus('stopped', page.status ? page.status.percent : null);
  updateControls();
  element('convert').focus();
}

function workerMessage(event) {
  const message = event.data;
  if (message.type === 'ready') {
    page.ready = true;
    page.storable = message.storable;
    updateControls();
    if (page.onReady) page.onReady();
    page.onReady = null;
  } else if (message.type === 'progress') {
    if (busy()) setStatus('running', message.percent);
  } else if (message.type === 'done') {
    if (busy()) runEnded(message);
  }
}

// The single-file page carries the worker's script in itself; the four-file
// site loads it beside the page, which a file:// address does not allow.
function startWorker(onReady) {
  const inline = element('worker-source');
  if (!inline && location.protocol === 'file:') {
    page.notice = (t) => {
      const link = document.createElement('a');
      link.href = '../ruzuda.html';
      link.textContent = 'ruzuda.html';
      return [t.fileAddress, link, t.fileAddressEnd];
    };
    showNotice();
    return;
  }
  const url = inline ? URL.createObjectURL(new Blob([inline.textContent], {type: 'text/javascript'}))
                     : 'ruzuda-worker.js';
  page.onReady = onReady || null;
  try {
    page.worker = new Worker(url);
  } catch (error) {
    page.notice = (t) => [t.workerFailed(`${error.name}: ${error.message}`)];
    showNotice();
    return;
  }
  page.worker.onmessage = workerMessage;
  // A worker that fails leaves the page usable, with the browser's words.
  page.worker.onerror = (event) => {
    event.preventDefault();
    if (busy()) {
      const words = `${event.message}\n`;
      runEnded({result: 0, percent: -1, report: '', notes: {en: words, ja: words}, utf8Sign: 0});
    }
  };
}

function watchDrops() {
  const zone = element('drop');
  const input = element('input');
  for (const name of ['dragenter', 'dragover']) {
    zone.addEventListener(name, (event) => {
      event.preventDefault();
      if (!busy()) zone.classList.add('dragging');
    });
  }
  zone.addEventListener('dragleave', () => zone.classList.remove('dragging'));
  zone.addEventListener('drop', (event) => {
    event.preventDefault();
    zone.classList.remove('dragging');
    const files = event.dataTransfer.files;
    if (busy() || files.length === 0) return;
    // The page converts one file: the first of those dropped, and says so.
    const first = new DataTransfer();
    first.items.add(files[0]);
    input.files = first.files;
    page.dropped = files.length > 1 ? {count: files.length, name: files[0].name} : null;
    inputChosen();
  });
}

async function start() {
  element('input').addEventListener('change', () => {
    page.dropped = null;
    inputChosen();
  });
  for (const id of ['existing', 'comment']) element(id).addEventListener('change', choiceChanged);
  for (const node of document.querySelectorAll('input[type="radio"]')) {
    node.addEventListener('change', choiceChanged);
  }
  element('form').addEventListener('submit', startConversion);
  element('cancel').addEventListener('click', cancelRun);
  element('language').addEventListener('click', () => {
    page.language = page.language === 'ja' ? 'en' : 'ja';
    showTexts();
  });
  // A page that goes takes its result with it; what it cannot remove in time
  // is removed at the next load.
  window.addEventListener('pagehide', () => {
    if (page.outcome) discard(page.outcome);
  });
  watchDrops();
  showTexts();
  updateControls();
  startWorker();
  page.storage = await storageUsable();
  page.storageChecked = true;
  updateControls();
  await removeLeftovers();
}

start();

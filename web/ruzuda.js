// The page: picks the files, tells VELM from QUON, starts the conversion in
// the worker and shows its progress, its report and the result to download.
'use strict';

const kVelmRecordBytes = 768;
// The part of the input looked at to tell a binary VELM file from QUON text.
const kSniffBytes = 64 * 1024;
// The name of each kind's file when the program is given only its letter.
const kDefaultNames = {'velm-to-quon': 'QUON01.DAT', 'quon-to-velm': 'VELM01.DAT'};

const kTexts = {
  ja: {
    title: 'クオンテリア⇔ＶＥＬＭファイル変換',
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
    outcomeTitle: '結果',
    language: 'English',
    kindVelm: (size) => `ＶＥＬＭファイル（バイナリ、${size.toLocaleString('ja')} バイト）` +
        (size % kVelmRecordBytes ? '。大きさが 768 の倍数ではありません' : ''),
    kindQuon: (size) => `ＱＵＯＮファイル（テキスト、${size.toLocaleString('ja')} バイト）`,
    progress: (percent) => `ただいま変換中 ( ${String(percent).padStart(3)} % / 100 %)`,
    download: (name) => `${name} をダウンロード`,
    starting: '準備中…',
  },
  en: {
    title: 'QUON ⇔ VELM file converter',
    intro: 'Converts a contact list between a VELM file and a QUON file. The conversion runs ' +
        'on this computer; the files are sent nowhere.',
    inputLegend: 'File to convert',
    inputLabel: 'Choose a file, or drop it here',
    directionLegend: 'Direction',
    velmToQuon: 'VELM → QUON',
    quonToVelm: 'QUON → VELM',
    existingLegend: 'Output file to append to (optional)',
    existingLabel: 'When chosen, the result is appended to it; otherwise it is a new file.',
    marksLegend: 'Classification marks',
    commentLabel: 'Comment data file (optional, VELM@MRK.DAT)',
    marksAsIs: 'Carry the marks over unchanged (B)',
    marksConvert: 'Convert the marks through the comment data (C)',
    convert: 'Convert',
    outcomeTitle: 'Result',
    language: '日本語',
    kindVelm: (size) => `VELM file (binary, ${size.toLocaleString('en')} bytes)` +
        (size % kVelmRecordBytes ? '; its size is not a multiple of 768' : ''),
    kindQuon: (size) => `QUON file (text, ${size.toLocaleString('en')} bytes)`,
    progress: (percent) => `Converting ( ${String(percent).padStart(3)} % / 100 %)`,
    download: (name) => `Download ${name}`,
    starting: 'Starting…',
  },
};

const page = {
  language: 'ja',
  worker: null,
  ready: false,
  busy: false,
  kind: null,  // what the input was taken for: 'velm' or 'quon'
  resultUrl: null,
  lastPercent: null,
  resultName: null,
};

function texts() {
  return kTexts[page.language];
}

function element(id) {
  return document.getElementById(id);
}

function showTexts() {
  const t = texts();
  document.documentElement.lang = page.language;
  for (const node of document.querySelectorAll('[data-text]')) {
    node.textContent = t[node.dataset.text];
  }
  element('language').textContent = t.language;
  element('language').lang = page.language === 'ja' ? 'en' : 'ja';
  showKind();
  if (page.lastPercent !== null) element('progress-text').textContent = t.progress(page.lastPercent);
  if (page.resultName) element('result').textContent = t.download(page.resultName);
}

function showKind() {
  const input = element('input').files[0];
  const t = texts();
  element('input-kind').textContent =
      !input || !page.kind ? '' : page.kind === 'velm' ? t.kindVelm(input.size) : t.kindQuon(input.size);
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
  const head = new Uint8Array(await file.slice(0, kSniffBytes).arrayBuffer());
  return head.includes(0) ? 'velm' : 'quon';
}

function updateControls() {
  const hasInput = element('input').files.length > 0;
  element('convert').disabled = !hasInput || !page.ready || page.busy;
  const hasComment = element('comment').files.length > 0;
  const convertMarks = document.querySelector('input[name="marks"][value="convert"]');
  convertMarks.disabled = !hasComment;
  if (!hasComment) setRadio('marks', 'as-is');
}

function clearResult() {
  if (page.resultUrl) URL.revokeObjectURL(page.resultUrl);
  page.resultUrl = null;
  page.resultName = null;
  const link = element('result');
  link.hidden = true;
  link.removeAttribute('href');
  link.textContent = '';
  element('report').textContent = '';
  element('report').classList.remove('failed');
}

async function inputChosen() {
  clearResult();
  const file = element('input').files[0];
  page.kind = file ? await sniffKind(file) : null;
  if (page.kind) setRadio('direction', page.kind === 'velm' ? 'velm-to-quon' : 'quon-to-velm');
  showKind();
  updateControls();
}

function showProgress(percent) {
  page.lastPercent = percent;
  element('progress').value = percent;
  element('progress-text').textContent = texts().progress(percent);
}

function showDone(message) {
  page.busy = false;
  const report = element('report');
  report.textContent = message.report + message.notes;
  report.classList.toggle('failed', message.result !== -1);
  if (message.blob) {
    page.resultName = kDefaultNames[page.runDirection];
    page.resultUrl = URL.createObjectURL(message.blob);
    const link = element('result');
    link.href = page.resultUrl;
    link.download = page.resultName;
    link.textContent = texts().download(page.resultName);
    link.hidden = false;
  }
  updateControls();
}

function startConversion(event) {
  event.preventDefault();
  if (!page.ready || page.busy || element('input').files.length === 0) return;
  clearResult();
  page.busy = true;
  page.runDirection = radio('direction');
  updateControls();
  page.lastPercent = null;
  element('progress').value = 0;
  element('progress-text').textContent = texts().starting;
  page.worker.postMessage({
    input: element('input').files[0],
    existing: element('existing').files[0] || null,
    comment: element('comment').files[0] || null,
    direction: page.runDirection,
    marks: radio('marks'),
  });
}

function workerMessage(event) {
  const message = event.data;
  if (message.type === 'ready') {
    page.ready = true;
    updateControls();
  } else if (message.type === 'progress') {
    showProgress(message.percent);
  } else if (message.type === 'done') {
    showDone(message);
  }
}

// The single-file page carries the worker's script in itself.
function startWorker() {
  const inline = element('worker-source');
  const url = inline ? URL.createObjectURL(new Blob([inline.textContent], {type: 'text/javascript'}))
                     : 'ruzuda-worker.js';
  page.worker = new Worker(url);
  page.worker.onmessage = workerMessage;
  // A worker that fails leaves the page usable, with the browser's words.
  page.worker.onerror = (event) => {
    event.preventDefault();
    if (page.busy) showDone({report: '', notes: `${event.message}\n`, result: 0});
  };
}

function watchDrops() {
  const zone = element('drop');
  const input = element('input');
  for (const name of ['dragenter', 'dragover']) {
    zone.addEventListener(name, (event) => {
      event.preventDefault();
      zone.classList.add('dragging');
    });
  }
  zone.addEventListener('dragleave', () => zone.classList.remove('dragging'));
  zone.addEventListener('drop', (event) => {
    event.preventDefault();
    zone.classList.remove('dragging');
    if (event.dataTransfer.files.length === 0) return;
    input.files = event.dataTransfer.files;
    inputChosen();
  });
}

function start() {
  element('input').addEventListener('change', inputChosen);
  element('comment').addEventListener('change', updateControls);
  element('existing').addEventListener('change', clearResult);
  element('form').addEventListener('submit', startConversion);
  element('language').addEventListener('click', () => {
    page.language = page.language === 'ja' ? 'en' : 'ja';
    showTexts();
  });
  watchDrops();
  showTexts();
  updateControls();
  startWorker();
}

start();

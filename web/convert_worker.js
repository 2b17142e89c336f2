// The worker's side of the page, after the compiled conversion: it takes one
// run's files from the page, checks them, reads the input as a stream of
// slices and hands each to the conversion, stores what comes out, reads the
// stored result back to check it, and tells the page the progress on the way
// and the report at the end.
'use strict';

const kEndOfInput = -1;
const kDirections = {'velm-to-quon': 0, 'quon-to-velm': 1};
const kMarks = {'as-is': 0, 'convert': 1};
const kCodes = {
  velmOpen: 101, quonOpen: 102, velmRead: 105, quonRead: 106, commentRead: 107,
  velmWrite: 109, quonWrite: 110,
};
// The directory of the origin's private file system that holds the results,
// one file each, named by the page.
const kResultsDirectory = 'ruzuda-results';
// Where the browser gives the page no file system of its own, the result is
// held in memory: up to this many bytes, which every browser hands over.
const kHeldResultLimit = 256 << 20;
// Parts of a held result kept in the worker before they are folded into its
// Blob, which the browser may keep outside the worker's memory.
const kFoldBytes = 64 << 20;

// The reasons the worker gives after what failed, by their numbers in the
// conversion's table of words (kPageReasons), which words them.
const kReasons = {
  changed: 0, sameFile: 1, noStorage: 2, full: 3, shortWrite: 4, storedSize: 5, unreadable: 6,
  differs: 7, tooLarge: 8,
};
// The languages of the notes, by the conversion's numbers for them.
const kNoteLanguages = {en: 0, ja: 1};
// The bytes of an input that tell its kind.
const kKindBytes = 768;

const sjisDecoder = new TextDecoder('shift_jis');
const utf8Decoder = new TextDecoder();
const utf8Encoder = new TextEncoder();

function cString(pointer) {
  return HEAPU8.subarray(pointer, HEAPU8.indexOf(0, pointer));
}

// Writes a name, or any text, into one of the conversion's name buffers.
function writeName(pointer, name) {
  const capacity = _ruzuda_web_name_capacity();
  const bytes = utf8Encoder.encode(name);
  let length = Math.min(bytes.length, capacity - 1);
  // A name cut short keeps only whole characters.
  while (length > 0 && length < bytes.length && (bytes[length] & 0xc0) === 0x80) --length;
  HEAPU8.set(bytes.subarray(0, length), pointer);
  HEAPU8[pointer + length] = 0;
}

// A failure of the run, with the program's code, the reason's number and its
// arguments.
class RunFailure extends Error {
  constructor(code, reason, ...reasonArguments) {
    super(`failure ${code}`);
    this.code = code;
    this.reason = reason;
    this.reasonArguments = reasonArguments.map(String);
  }
}

function words(error) {
  return error && error.name ? `${error.name}: ${error.message}` : String(error);
}

// The bytes of a Blob from start to end, handed to take a piece at a time;
// take returns false to stop. Each piece is read into one buffer, used again
// for the next, so that reading a large file leaves no garbage behind; take
// copies what it keeps. A read that fails throws what failed(error) makes.
const kReadBytes = 1 << 20;
let readBuffer = new ArrayBuffer(kReadBytes);

async function eachPiece(blob, take, failed) {
  const stream = blob.stream();
  let reader;
  try {
    reader = stream.getReader({mode: 'byob'});
  } catch (error) {
    // A browser whose Blob streams are not byte streams hands out its own pieces.
    reader = stream.getReader();
  }
  const ownBuffer = reader instanceof ReadableStreamBYOBReader;
  try {
    for (;;) {
      let chunk;
      try {
        chunk = await (ownBuffer ? reader.read(new Uint8Array(readBuffer)) : reader.read());
      } catch (error) {
        throw failed(error);
      }
      if (chunk.done) return;
      if (ownBuffer) readBuffer = chunk.value.buffer;
      if (take(chunk.value) === false) return;
    }
  } finally {
    reader.cancel().catch(() => {});
    if (ownBuffer && readBuffer.byteLength === 0) readBuffer = new ArrayBuffer(kReadBytes);
  }
}

// A chosen file read as a stream. The browser's words for a file changed since
// it was chosen ("network error", say) would tell the person nothing true.
function eachChunk(file, code, take) {
  return eachPiece(file, take, () => new RunFailure(code, kReasons.changed));
}

// The first bytes of a chosen file, up to limit. A file read whole is read
// even when empty, so that the browser says when it has changed.
function readHead(file, limit, code) {
  return readWhole(file.size <= limit ? file : file.slice(0, limit), code);
}

function readWhole(blob, code) {
  try {
    return new Uint8Array(new FileReaderSync().readAsArrayBuffer(blob));
  } catch (error) {
    throw new RunFailure(code, kReasons.changed);
  }
}

// Hands bytes to one of the digests, by way of the conversion's scratch room.
function digestBytes(digest, bytes) {
  const scratch = _ruzuda_web_scratch();
  const capacity = _ruzuda_web_scratch_capacity();
  for (let at = 0; at < bytes.length; at += capacity) {
    const piece = bytes.subarray(at, at + capacity);
    HEAPU8.set(piece, scratch);
    digest(scratch, piece.length);
  }
}

// The result in a file of the origin's private file system, written through
// a sync access handle; the browser keeps it on disk, not in memory.
class StoredResult {
  static async open(name, writeCode) {
    try {
      const root = await navigator.storage.getDirectory();
      const directory = await root.getDirectoryHandle(kResultsDirectory, {create: true});
      const handle = await directory.getFileHandle(name, {create: true});
      const access = await handle.createSyncAccessHandle();
      access.truncate(0);
      return new StoredResult(handle, access, writeCode);
    } catch (error) {
      throw new RunFailure(writeCode, kReasons.noStorage, words(error));
    }
  }
  constructor(handle, access, writeCode) {
    this.handle = handle;
    this.access = access;
    this.writeCode = writeCode;
    this.size = 0;
  }
  write(bytes) {
    let written;
    try {
      written = this.access.write(bytes, {at: this.size});
    } catch (error) {
      throw new RunFailure(this.writeCode, kReasons.full, words(error));
    }
    if (written !== bytes.length) {
      throw new RunFailure(this.writeCode, kReasons.shortWrite, written, bytes.length);
    }
    this.size += written;
  }
  // Closes the file and gives it as the File that the page will offer.
  async finish() {
    let stored;
    try {
      this.access.flush();
      stored = this.access.getSize();
      this.access.close();
      this.access = null;
    } catch (error) {
      throw new RunFailure(this.writeCode, kReasons.full, words(error));
    }
    if (stored !== this.size) throw new RunFailure(this.writeCode, kReasons.storedSize, stored, this.size);
    try {
      return await this.handle.getFile();
    } catch (error) {
      throw new RunFailure(this.writeCode, kReasons.unreadable, words(error));
    }
  }
  // After a failure the page removes the file; it can once the handle is closed.
  abandon() {
    try {
      if (this.access) this.access.close();
    } catch (error) {
      // Closed already.
    }
  }
}

// The result as a Blob of parts in memory, up to kHeldResultLimit.
class HeldResult {
  constructor(writeCode) {
    this.writeCode = writeCode;
    this.blob = new Blob([]);
    this.parts = [];
    this.held = 0;
    this.size = 0;
  }
  write(bytes) {
    if (this.size + bytes.length > kHeldResultLimit) {
      throw new RunFailure(this.writeCode, kReasons.tooLarge, kHeldResultLimit >> 20);
    }
    this.parts.push(bytes.slice());
    this.held += bytes.length;
    this.size += bytes.length;
    if (this.held >= kFoldBytes) this.fold();
  }
  fold() {
    this.blob = new Blob([this.blob, ...this.parts]);
    this.parts = [];
    this.held = 0;
  }
  async finish() {
    this.fold();
    if (this.blob.size !== this.size) {
      throw new RunFailure(this.writeCode, kReasons.storedSize, this.blob.size, this.size);
    }
    return this.blob;
  }
  abandon() {
    this.parts = [];
    this.blob = null;
  }
}

// Whether two chosen files are one: the same name, size and time, and then
// the same bytes. (The browser tells no path; two copies alike in all four
// are taken for one file, as appending a file to itself would be.)
function sameFile(a, b, code) {
  if (a.name !== b.name || a.size !== b.size || a.lastModified !== b.lastModified) return false;
  const slice = 1 << 20;
  for (let at = 0; at < a.size; at += slice) {
    const left = readWhole(a.slice(at, at + slice), code);
    const right = readWhole(b.slice(at, at + slice), code);
    if (left.length !== right.length) return false;
    for (let k = 0; k < left.length; ++k) {
      if (left[k] !== right[k]) return false;
    }
  }
  return true;
}

// The store's bytes read back whole through the File or Blob the page will
// offer, and held to what was written.
async function verify(result, writeCode) {
  await eachPiece(result, (bytes) => digestBytes(_ruzuda_web_stored, bytes),
                  (error) => new RunFailure(writeCode, kReasons.unreadable, words(error)));
  if (!_ruzuda_web_stored_as_written()) throw new RunFailure(writeCode, kReasons.differs);
}

// (Emscripten's optimizer of this script takes no spread of an object, nor
// names bound by destructuring.)
function report(result, extra) {
  return Object.assign({
    type: 'done',
    result: result,
    percent: _ruzuda_web_percent(),
    report: sjisDecoder.decode(cString(_ruzuda_web_report())),
    // The notes in both of the page's languages, which it switches at any time.
    notes: {
      en: utf8Decoder.decode(cString(_ruzuda_web_notes(kNoteLanguages.en))),
      ja: utf8Decoder.decode(cString(_ruzuda_web_notes(kNoteLanguages.ja))),
    },
    utf8Sign: _ruzuda_web_utf8_sign(),
  }, extra);
}

// The steps of a run in the program's order: the main files (an existing
// output that is the input itself is refused), the comment data, then the
// existing output and the converted input into the result, which is checked
// before the page is told it exists.
async function convert(job) {
  const direction = kDirections[job.direction];
  const toQuon = direction === 0;
  const codes = {
    inputRead: toQuon ? kCodes.velmRead : kCodes.quonRead,
    outputOpen: toQuon ? kCodes.quonOpen : kCodes.velmOpen,
    outputWrite: toQuon ? kCodes.quonWrite : kCodes.velmWrite,
  };
  const input = job.input;
  writeName(_ruzuda_web_input_name(), input.name);
  writeName(_ruzuda_web_output_name(), job.outputName);
  writeName(_ruzuda_web_comment_name(), job.comment ? job.comment.name : '');
  _ruzuda_web_begin(direction, input.size);

  let store = null;
  try {
    // The program opens the VELM file first and the QUON file second, looks
    // at the input's kind once it is open, and refuses the second file when it
    // is the first; so toward QUON the kind comes first.
    const refusedKind = () => {
      const head = readHead(input, kKindBytes, codes.inputRead);
      HEAPU8.set(head, _ruzuda_web_scratch());
      return _ruzuda_web_refuse_other_kind(head.length, input.size <= kKindBytes ? 1 : 0);
    };
    const refusedSame = () => job.existing && sameFile(input, job.existing, codes.outputOpen);
    let refused = toQuon ? refusedKind() : 0;
    if (refused !== 0) return report(refused);
    if (refusedSame()) throw new RunFailure(kCodes.quonOpen, kReasons.sameFile);
    refused = toQuon ? 0 : refusedKind();
    if (refused !== 0) return report(refused);
    let keptExisting = 0;
    if (job.existing) {
      const size = job.existing.size;
      const last = readHead(size > 0 ? job.existing.slice(size - 1) : job.existing, 1,
                            codes.outputOpen);
      if (size > 0) keptExisting = _ruzuda_web_existing_kept(direction, size, last[0]);
    }
    if (job.comment) {
      const data = readHead(job.comment, _ruzuda_web_comment_capacity(), kCodes.commentRead);
      HEAPU8.set(data, _ruzuda_web_comment_data());
      const refused = _ruzuda_web_comment_data_read(kMarks[job.marks] || 0, job.comment.size);
      if (refused !== 0) return report(refused);
    }

    store = job.storeName ? await StoredResult.open(job.storeName, codes.outputWrite)
                          : new HeldResult(codes.outputWrite);
    if (keptExisting > 0) {
      await eachChunk(job.existing.slice(0, keptExisting), codes.outputOpen, (bytes) => {
        store.write(bytes);
        digestBytes(_ruzuda_web_written, bytes);
      });
    }

    let shown = -1;
    let result = 0;
    // Hands bytes to the conversion as far as they go, storing its output on
    // the way; gives 0 while the run goes on.
    const feed = (bytes, ended) => {
      for (;;) {
        const room = _ruzuda_web_input_room();
        const take = Math.min(_ruzuda_web_input_room_size(), bytes.length);
        HEAPU8.set(bytes.subarray(0, take), room);
        bytes = bytes.subarray(take);
        const status = _ruzuda_web_convert(take, ended && bytes.length === 0 ? 1 : 0);
        const length = _ruzuda_web_output_length();
        if (length > 0) {
          const output = _ruzuda_web_output();
          store.write(HEAPU8.subarray(output, output + length));
          _ruzuda_web_written(output, length);
        }
        if (status !== 0) return status;
        // At the end of the input the calls go on until the run is done.
        if (bytes.length === 0 && !ended) return 0;
      }
    };
    const showProgress = () => {
      const percent = _ruzuda_web_percent();
      if (percent !== shown) {
        shown = percent;
        postMessage({type: 'progress', percent: percent});
      }
    };
    await eachChunk(input, codes.inputRead, (bytes) => {
      result = feed(bytes, false);
      showProgress();
      return result === 0;
    });
    if (result === 0) {
      result = feed(new Uint8Array(0), true);
      showProgress();
    }
    if (result !== kEndOfInput) {
      store.abandon();
      return report(result);
    }
    const delivered = await store.finish();
    await verify(delivered, codes.outputWrite);
    return report(result, {result: kEndOfInput, file: delivered});
  } catch (error) {
    if (store) store.abandon();
    if (!(error instanceof RunFailure)) throw error;
    error.reasonArguments.forEach((text, k) => writeName(_ruzuda_web_reason_argument(k), text));
    return report(_ruzuda_web_fail(error.code, error.reason));
  }
}

function startWorker() {
  onmessage = async (event) => {
    try {
      postMessage(await convert(event.data));
    } catch (error) {
      // What went wrong, in the browser's words, and the page usable again.
      const told = `${error}\n`;
      postMessage({type: 'done', result: 0, percent: -1, report: '', notes: {en: told, ja: told},
                   utf8Sign: 0});
    }
  };
  // Whether the result can go to a file of the origin's own: the page asks
  // the storage itself, the worker says whether it can write there.
  const storable = typeof FileSystemFileHandle !== 'undefined' &&
      'createSyncAccessHandle' in FileSystemFileHandle.prototype;
  postMessage({type: 'ready', storable: storable});
}

if (runtimeInitialized) {
  startWorker();
} else {
  Module['onRuntimeInitialized'] = startWorker;
}

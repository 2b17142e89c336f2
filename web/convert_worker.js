// The worker's side of the page, after the compiled conversion: it takes one
// run's files from the page, reads the input as a stream of slices, hands
// each to the conversion and gathers what comes out into a Blob, telling the
// page the progress on the way and the report at the end.
'use strict';

// Output parts held in the worker's own memory before they are folded into
// the Blob, which the browser may keep outside it.
const kFoldBytes = 64 << 20;
const kEndOfInput = -1;

const kDirections = {'velm-to-quon': 0, 'quon-to-velm': 1};
const kMarks = {'as-is': 0, 'convert': 1};
const sjisDecoder = new TextDecoder('shift_jis');
const utf8Encoder = new TextEncoder();

function cString(pointer) {
  const bytes = HEAPU8.subarray(pointer, HEAPU8.indexOf(0, pointer));
  return bytes;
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

function readSync(blob) {
  return new Uint8Array(new FileReaderSync().readAsArrayBuffer(blob));
}

function report(result) {
  return {
    type: 'done',
    result: result,
    count: _ruzuda_web_count(),
    report: sjisDecoder.decode(cString(_ruzuda_web_report())),
    notes: new TextDecoder().decode(cString(_ruzuda_web_notes())),
  };
}

// Collects the output as a Blob of parts, folding the parts in now and then.
class ResultParts {
  constructor(first) {
    this.blob = new Blob(first ? [first] : []);
    this.parts = [];
    this.held = 0;
  }
  add(bytes) {
    this.parts.push(bytes.slice());
    this.held += bytes.length;
    if (this.held >= kFoldBytes) this.fold();
  }
  fold() {
    this.blob = new Blob([this.blob, ...this.parts]);
    this.parts = [];
    this.held = 0;
  }
}

function failedReading(error) {
  writeName(_ruzuda_web_reason(), `${error && error.message ? error.message : error}`);
  return _ruzuda_web_input_failed();
}

function existingPart(existing, direction) {
  if (!existing || existing.size === 0) return null;
  const last = readSync(existing.slice(existing.size - 1))[0];
  return existing.slice(0, _ruzuda_web_existing_kept(direction, existing.size, last));
}

async function convert(job) {
  const direction = kDirections[job.direction];
  const input = job.input;
  writeName(_ruzuda_web_input_name(), input.name);
  let commentSize = -1;
  if (job.comment) {
    writeName(_ruzuda_web_comment_name(), job.comment.name);
    const data = readSync(job.comment.slice(0, _ruzuda_web_comment_capacity()));
    HEAPU8.set(data, _ruzuda_web_comment_data());
    commentSize = job.comment.size;
  }
  let result = _ruzuda_web_begin(direction, kMarks[job.marks] || 0, commentSize, input.size);
  if (result !== 0) return report(result);

  const parts = new ResultParts(existingPart(job.existing, direction));
  let shown = -1;
  // Hands bytes to the conversion as far as they go, taking its output on the
  // way; gives 0 while the run goes on.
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
        parts.add(HEAPU8.subarray(output, output + length));
      }
      if (status !== 0) return status;
      // At the end of the input the calls go on until the run is done.
      if (bytes.length === 0 && !ended) return 0;
    }
  };
  const reader = input.stream().getReader();
  for (;;) {
    let chunk;
    try {
      chunk = await reader.read();
    } catch (error) {
      // The file was changed or removed since it was chosen, say.
      result = failedReading(error);
      break;
    }
    // Emscripten's optimizer of this script loses names bound by destructuring.
    const ended = chunk.done;
    result = feed(ended ? new Uint8Array(0) : chunk.value, ended);
    const percent = _ruzuda_web_percent();
    if (percent !== shown) {
      shown = percent;
      postMessage({type: 'progress', percent: percent, count: _ruzuda_web_count()});
    }
    if (result !== 0 || ended) break;
  }
  reader.cancel().catch(() => {});
  const finished = report(result);
  if (result === kEndOfInput) {
    parts.fold();
    finished.blob = parts.blob;
  }
  return finished;
}

function startWorker() {
  onmessage = async (event) => {
    try {
      postMessage(await convert(event.data));
    } catch (error) {
      // What went wrong, in the browser's words, and the page usable again.
      postMessage({type: 'done', result: 0, count: 0, report: '', notes: `${error}\n`});
    }
  };
  postMessage({type: 'ready'});
}

if (runtimeInitialized) {
  startWorker();
} else {
  Module['onRuntimeInitialized'] = startWorker;
}

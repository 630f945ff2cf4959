// The page's worker: holds the chosen file and the WebAssembly module of
// sfxkit's reading code, and answers the page's requests one at a time.
// Every archive byte is read and decoded by the module; this file only hands
// it slices of the file and carries results back.
"use strict";

importScripts("zip.js");

const compiled = fetch("sfxkit.wasm").then((response) => {
  if (!response.ok) throw new Error("sfxkit.wasm could not be loaded (" + response.status + ")");
  return response.arrayBuffer();
}).then((bytes) => WebAssembly.compile(bytes));

const reader = new FileReaderSync();
const utf8 = new TextDecoder("utf-8");

let file = null;        // the chosen File
let exports = null;     // the module instance's exports for that file
let listing = null;     // its listing, parsed
let failure = "";       // the text the module passed to sfx_failed
let onOutput = null;    // receives expanded pieces during sfx_expand
let onProgress = null;  // receives produced byte counts during a member

function memoryBytes(pointer, length) {
  return new Uint8Array(exports.memory.buffer, pointer >>> 0, length >>> 0);
}

function text(pointer, length) {
  return utf8.decode(memoryBytes(pointer, length));
}

// The few system calls the C library may make; the module has no files.
const wasiStubs = {
  fd_write: () => 8, fd_close: () => 8, fd_seek: () => 8, fd_read: () => 8,
  fd_fdstat_get: () => 8, fd_prestat_get: () => 8, fd_prestat_dir_name: () => 8,
  environ_sizes_get: () => 52, environ_get: () => 52, args_sizes_get: () => 52, args_get: () => 52,
  clock_time_get: () => 52,
  proc_exit: (code) => { throw new Error("the module ended with status " + code); },
};

// The file's bytes from offset, up to count: reads of a slice of the file
// (Blob.slice), one slice kept at hand. The walk's small reads (headers, the
// scan of a damaged stretch) take a slice of 256 KiB, so that they cost no
// read each; the decoders' reads of packed data come in chunks of about
// 64 KiB and take 16 MiB at once, as each read of the file costs a round trip
// to the browser whatever its size.
const WALK_SLICE = 256 << 10;
const DATA_SLICE = 16 << 20;
const DATA_READ = 32 << 10;
let slice = new Uint8Array(0);
let sliceStart = 0;

// The page reads the start of the file while the walk runs and posts it
// (message "start"); from then on every read within it is served from it.
let fileStart = null;     // the bytes from offset 0, once they came
let startOpened = 0;      // the number of the open those bytes belong to
let startCame = null;     // resolves when they came (or the page's read failed)
let markStartCame = null;

function fileBytes(offset, count) {
  if (fileStart && offset + count <= fileStart.length) return fileStart.subarray(offset, offset + count);
  if (offset < sliceStart || offset + count > sliceStart + slice.length) {
    const size = Math.max(count >= DATA_READ ? DATA_SLICE : WALK_SLICE, count);
    slice = new Uint8Array(reader.readAsArrayBuffer(file.slice(offset, offset + size)));
    sliceStart = offset;
  }
  return slice.subarray(offset - sliceStart, Math.min(offset - sliceStart + count, slice.length));
}

async function newInstance() {
  const module = await compiled;
  const instance = await WebAssembly.instantiate(module, {
    wasi_snapshot_preview1: new Proxy(wasiStubs, { get: (target, name) => target[name] || (() => 52) }),
    sfx: {
      source_read: (offset, target, count) => {
        const bytes = fileBytes(offset, count);
        memoryBytes(target, bytes.length).set(bytes);
        return bytes.length;
      },
      progress: (produced) => { if (onProgress) onProgress(produced); },
      output: (data, count) => { if (onOutput) onOutput(memoryBytes(data, count).slice()); },
      failed: (message, length) => { failure = text(message, length); },
    },
  });
  if (instance.exports._initialize) instance.exports._initialize();
  return instance.exports;
}

async function instantiate() {
  exports = await newInstance();
}

// Runs a call into the module; a trap becomes the message the module gave.
function guarded(call) {
  failure = "";
  try {
    return call();
  } catch (error) {
    exports = null;  // a trapped instance is not used again
    throw new Error(failure || "the reading code stopped: " + error.message);
  }
}

const RESULT_NAMES = ["sound", "damaged", "unsupported", "unsafe name skipped"];

function members() {
  return listing.records.filter((record) => record.type === "member");
}

function runMember(member, expand) {
  const code = guarded(() => (expand ? exports.sfx_expand(member.index) : exports.sfx_test(member.index)));
  return { result: RESULT_NAMES[code] || "damaged", message: text(exports.sfx_message(), exports.sfx_message_size()) };
}

function expandMember(member, progress) {
  const pieces = [];
  onOutput = (piece) => pieces.push(piece);
  onProgress = progress;
  try {
    return { ...runMember(member, true), pieces };
  } finally {
    onOutput = null;
    onProgress = null;
  }
}

// The module compiled, and its decoders run once in an instance of their own
// (sfx_warm_up), so that the engine has compiled them and optimised their
// loops before the first file, not while it is tested: the page may say so
// (the benchmark and the tests wait for it). A file chosen before waits.
const warmedUp = compiled.then(async () => {
  let warmUpFailures;
  try {
    warmUpFailures = (await newInstance()).sfx_warm_up();
  } catch (error) {
    warmUpFailures = "the module stopped: " + error.message;
  }
  postMessage({ type: "ready", warmUpFailures });
}, () => {});

// The start of the file from the page, if it belongs to the file open now.
function takeStart(request) {
  if (request.opened !== startOpened) return;
  if (request.buffer) fileStart = new Uint8Array(request.buffer);
  markStartCame();
}

async function open(chosen, opened) {
  file = chosen;
  fileStart = null;
  startOpened = opened;
  startCame = new Promise((resolve) => { markStartCame = resolve; });
  await warmedUp;
  slice = new Uint8Array(0);
  sliceStart = 0;
  listing = null;
  await instantiate();
  guarded(() => exports.sfx_open(file.size));
  if (failure) throw new Error(failure);
  listing = JSON.parse(text(exports.sfx_listing(), exports.sfx_listing_size()));
  postMessage({ type: "listing", listing });
}

// Runs every member in order through visit, telling the page how far the
// bytes of all members have come.
function eachMember(visit) {
  const all = members();
  const total = all.reduce((sum, member) => sum + member.expandedSize, 0);
  let base = 0;
  postMessage({ type: "progress", done: 0, total });
  for (const member of all) {
    const progress = (produced) => postMessage({ type: "progress", done: base + Math.min(produced, member.expandedSize), total });
    const outcome = visit(member, progress);
    base += member.expandedSize;
    postMessage({ type: "tested", index: member.index, result: outcome.result, message: outcome.message });
    postMessage({ type: "progress", done: base, total });
  }
}

function testAll() {
  eachMember((member, progress) => {
    onProgress = progress;
    try {
      return runMember(member, false);
    } finally {
      onProgress = null;
    }
  });
  // The module's memory, for the tests: it stays small whatever the file's size.
  postMessage({ type: "testedAll", moduleMemory: exports.memory.buffer.byteLength });
}

function saveOne(index) {
  const member = members()[index];
  const total = member.expandedSize;
  const outcome = expandMember(member, (produced) => postMessage({ type: "progress", done: Math.min(produced, total), total }));
  postMessage({ type: "progress", done: total, total });
  const saved = outcome.result === "sound" ? new Blob(outcome.pieces, { type: "application/octet-stream" }) : null;
  postMessage({ type: "saved", index, name: member.name, blob: saved, result: outcome.result, message: outcome.message });
}

function saveAll(zipName) {
  const zip = new ZipWriter();
  const leftOut = [];
  eachMember((member, progress) => {
    const outcome = expandMember(member, progress);
    if (outcome.result === "sound") zip.add(member.name, outcome.pieces, member.dosDate, member.dosTime);
    else leftOut.push(member.name + ": " + outcome.result);
    return outcome;
  });
  postMessage({ type: "zipped", name: zipName, blob: zip.finish(), count: zip.count, leftOut });
}

onmessage = async (event) => {
  const request = event.data;
  try {
    if (request.type === "start") return takeStart(request);
    if (request.type === "open") return await open(request.file, request.opened);
    // The packed data is read from the page's read of the file's start,
    // once it has come: reading it here as well would take longer.
    await startCame;
    if (!exports) throw new Error("open a file first");
    else if (request.type === "test") testAll();
    else if (request.type === "save") saveOne(request.index);
    else if (request.type === "zip") saveAll(request.name);
  } catch (error) {
    postMessage({ type: "error", request: request.type, message: error.message });
  }
};

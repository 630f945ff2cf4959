// Runs crc16_lanes.wasm (crc16_lanes.cpp) and fails on any failed check:
//   node web/tests/crc16_lanes.mjs build/web-tests/crc16_lanes.wasm
import { readFileSync } from "node:fs";

const module = await WebAssembly.compile(readFileSync(process.argv[2]));
// The C library's system calls are never made; each answers "not supported".
const wasi = new Proxy({}, { get: () => () => 52 });
const { exports } = await WebAssembly.instantiate(module, { wasi_snapshot_preview1: wasi });
exports._initialize();
const failures = exports.crc16_lanes_failures();
console.log(failures === 0 ? "the CRC's lanes match the byte rule" : failures + " checks of the CRC's lanes failed");
process.exit(failures === 0 ? 0 : 1);

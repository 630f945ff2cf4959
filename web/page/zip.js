// A zip file in its stored form (no compression), written for the page's
// "Save all" button: a local header before each file's bytes, the central
// directory, its end record. The members keep their DOS date and time, which
// is the form zip stores too. Names are the listing's (printable ASCII).
"use strict";

const CRC32_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

// The CRC-32 zip stores for each file (reflected, polynomial 0x04C11DB7,
// initial value and final XOR all ones).
function crc32(pieces) {
  let crc = 0xffffffff;
  for (const piece of pieces)
    for (let i = 0; i < piece.length; i++) crc = CRC32_TABLE[(crc ^ piece[i]) & 0xff] ^ (crc >>> 8);
  return (crc ^ 0xffffffff) >>> 0;
}

class ZipWriter {
  constructor() {
    this.parts = [];      // Blob parts: headers and file bytes in order
    this.central = [];    // central directory entries
    this.offset = 0;      // bytes written so far
    this.count = 0;
  }

  // pieces: the file's bytes as Uint8Arrays, in order.
  add(name, pieces, dosDate, dosTime) {
    const nameBytes = new TextEncoder().encode(name);
    const size = pieces.reduce((sum, piece) => sum + piece.length, 0);
    const crc = crc32(pieces);
    const local = new DataView(new ArrayBuffer(30 + nameBytes.length));
    local.setUint32(0, 0x04034b50, true);   // local file header signature
    local.setUint16(4, 10, true);           // version needed: 1.0
    local.setUint16(6, 0, true);            // flags
    local.setUint16(8, 0, true);            // stored
    local.setUint16(10, dosTime, true);
    local.setUint16(12, dosDate, true);
    local.setUint32(14, crc, true);
    local.setUint32(18, size, true);
    local.setUint32(22, size, true);
    local.setUint16(26, nameBytes.length, true);
    local.setUint16(28, 0, true);           // no extra field
    new Uint8Array(local.buffer).set(nameBytes, 30);

    const entry = new DataView(new ArrayBuffer(46 + nameBytes.length));
    entry.setUint32(0, 0x02014b50, true);   // central directory signature
    entry.setUint16(4, 10, true);           // made by: version 1.0, DOS
    entry.setUint16(6, 10, true);
    entry.setUint16(8, 0, true);
    entry.setUint16(10, 0, true);
    entry.setUint16(12, dosTime, true);
    entry.setUint16(14, dosDate, true);
    entry.setUint32(16, crc, true);
    entry.setUint32(20, size, true);
    entry.setUint32(24, size, true);
    entry.setUint16(28, nameBytes.length, true);
    // extra, comment, disk, internal and external attributes: 0
    entry.setUint32(42, this.offset, true);
    new Uint8Array(entry.buffer).set(nameBytes, 46);

    this.parts.push(local.buffer, ...pieces);
    this.central.push(entry.buffer);
    this.offset += local.byteLength + size;
    this.count++;
  }

  finish() {
    const directorySize = this.central.reduce((sum, entry) => sum + entry.byteLength, 0);
    const end = new DataView(new ArrayBuffer(22));
    end.setUint32(0, 0x06054b50, true);     // end of central directory signature
    end.setUint16(8, this.count, true);
    end.setUint16(10, this.count, true);
    end.setUint32(12, directorySize, true);
    end.setUint32(16, this.offset, true);
    return new Blob([...this.parts, ...this.central, end.buffer], { type: "application/zip" });
  }
}

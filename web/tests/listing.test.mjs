// The page against `sfxkit list` and `sfxkit test` of the same files: the kind
// of file, the comments in their places, the member table cell by cell, the
// test results, a saved member's bytes and the zip of every sound member.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { gzipSync } from "node:zlib";
import {
  chooseFile, downloaded, freshFolder, launch, openPage, sampleBytes, sfxkit, tableRows, testAll,
} from "./harness.mjs";

let session;
before(async () => { session = await launch(); });
after(async () => { await session.close(); });

// The files of a small archive: text, runs, program-like bytes.
function writeMembers(folder) {
  const members = {
    "PROSE.TXT": sampleBytes("text", 20000, 3),
    "RUNS.RAW": sampleBytes("runs", 9000, 5),
    "CODE.BIN": sampleBytes("binary", 12000, 7),
  };
  for (const [name, bytes] of Object.entries(members)) writeFileSync(join(folder, name), bytes);
  return members;
}

// `sfxkit list`'s table: the kind line, and for each member its eight fields.
function listed(path) {
  const lines = sfxkit(["list", path], { allowed: [0, 1] }).split("\n");
  const kind = lines[0].match(/\((.*)\)$/)[1];
  const rows = [];
  for (const line of lines.slice(3)) {
    if (line.startsWith("------")) break;
    if (line.startsWith("comment: ") || line.startsWith("Warning!") || line.startsWith("Skipped ")) continue;
    rows.push(line.split(/ {2,}/));
  }
  return { kind, rows };
}

// zlib's CRC-32 of data, from the trailer of its gzip form.
function crc32(data) {
  const gzip = gzipSync(data);
  return gzip.readUInt32LE(gzip.length - 8);
}

// The stored entries of a zip file: name to bytes, each checked against the
// CRC-32 its headers give.
function unzip(bytes) {
  const end = bytes.lastIndexOf(Buffer.from([0x50, 0x4b, 0x05, 0x06]));
  assert.ok(end >= 0, "zip end record");
  const count = bytes.readUInt16LE(end + 10);
  let at = bytes.readUInt32LE(end + 16);
  const entries = {};
  for (let i = 0; i < count; i++) {
    assert.equal(bytes.readUInt32LE(at), 0x02014b50, "central directory entry");
    const method = bytes.readUInt16LE(at + 10);
    const crc = bytes.readUInt32LE(at + 16);
    const size = bytes.readUInt32LE(at + 20);
    const nameLength = bytes.readUInt16LE(at + 28);
    const local = bytes.readUInt32LE(at + 42);
    const name = bytes.toString("latin1", at + 46, at + 46 + nameLength);
    assert.equal(method, 0, name + " stored");
    assert.equal(bytes.readUInt32LE(local), 0x04034b50, name + " local header");
    const dataStart = local + 30 + bytes.readUInt16LE(local + 26) + bytes.readUInt16LE(local + 28);
    const data = bytes.subarray(dataStart, dataStart + size);
    assert.equal(crc32(data), crc, name + " CRC-32");
    entries[name] = Buffer.from(data);
    at += 46 + nameLength + bytes.readUInt16LE(at + 30) + bytes.readUInt16LE(at + 32);
  }
  return entries;
}

async function memberCells(page) {
  return (await tableRows(page)).filter((cells) => cells.length === 10);
}

describe("every method, listed, tested and saved as sfxkit shows them", () => {
  const methods = ["stored", "rle", "lzw8", "lzw9", "adaptive"];
  for (const method of methods) {
    test(method, async () => {
      const folder = freshFolder("method-" + method);
      const members = writeMembers(folder);
      const archive = join(folder, "ARCH.EXE");
      sfxkit(["create", "-q", "-m", method, "-c", "Welcome\nto the archive", "--end-comment", "The end",
              archive, ...Object.keys(members).map((name) => join(folder, name))]);
      const expected = listed(archive);
      const { page, downloads, errors, context } = await openPage(session);
      const status = await chooseFile(page, archive);
      assert.equal(status, "3 members found.");
      assert.equal(await page.$eval("#kind", (node) => node.textContent), "ARCH.EXE: " + expected.kind);
      assert.match(expected.kind, /^host self-extracting file, archive at offset \d+$/);
      // Comments in their places: the first before the table, the last after it.
      assert.deepEqual(await page.$$eval("#leading pre", (nodes) => nodes.map((node) => node.textContent)),
                       ["Welcome\nto the archive"]);
      assert.deepEqual(await page.$$eval("#trailing pre", (nodes) => nodes.map((node) => node.textContent)),
                       ["The end"]);

      const rows = await memberCells(page);
      assert.deepEqual(rows.map((cells) => cells.slice(0, 8)), expected.rows);

      assert.equal(await testAll(page), "No errors: 3 members tested.");
      assert.deepEqual((await memberCells(page)).map((cells) => cells[8]), ["sound", "sound", "sound"]);
      if (method === "adaptive") {
        await page.screenshot({ path: join(process.env.SFX_SHOT_DIR || folder, "web-page.png"), fullPage: true });
      }

      // One member saved alone, then all of them as a zip.
      await page.click('button[aria-label="Save RUNS.RAW"]');
      assert.ok((await downloaded(downloads, "RUNS.RAW")).equals(members["RUNS.RAW"]));
      await page.click("#zip");
      const entries = unzip(await downloaded(downloads, "ARCH.zip"));
      assert.deepEqual(Object.keys(entries).sort(), Object.keys(members).sort());
      for (const [name, bytes] of Object.entries(members)) assert.ok(entries[name].equals(bytes), name + " in zip");
      assert.deepEqual(errors, []);
      await context.close();
    });
  }
});

test("a DOS self-extracting file from create --dos", async () => {
  const folder = freshFolder("dos");
  const members = writeMembers(folder);
  const archive = join(folder, "SETUP.EXE");
  sfxkit(["create", "-q", "--dos", "-c", "DOS build", archive, ...Object.keys(members).map((name) => join(folder, name))]);
  const expected = listed(archive);
  assert.match(expected.kind, /^DOS self-extracting file, archive at offset \d+$/);
  const { page, context } = await openPage(session);
  await chooseFile(page, archive);
  assert.equal(await page.$eval("#kind", (node) => node.textContent), "SETUP.EXE: " + expected.kind);
  assert.deepEqual((await memberCells(page)).map((cells) => cells.slice(0, 8)), expected.rows);
  assert.equal(await testAll(page), "No errors: 3 members tested.");
  await context.close();
});

test("a plain archive, and a damaged member among good ones", async () => {
  const folder = freshFolder("damaged-member");
  const members = writeMembers(folder);
  const archive = join(folder, "PLAIN.ARC");
  sfxkit(["create", "-q", "--plain", "-m", "lzw9", archive, ...Object.keys(members).map((name) => join(folder, name))]);
  // Spoil 16 bytes in the middle of RUNS.RAW's packed data.
  const json = JSON.parse(sfxkit(["list", "--json", archive]));
  const runs = json.records.find((record) => record.name === "RUNS.RAW");
  const bytes = readFileSync(archive);
  for (let i = 0; i < 16; i++) bytes[runs.offset + 29 + Math.floor(runs.packedSize / 2) + i] ^= 0xff;
  writeFileSync(archive, bytes);
  const tested = sfxkit(["test", archive], { allowed: [1] });
  assert.match(tested, /RUNS\.RAW +CRC mismatch, file damaged\./);

  const { page, downloads, context } = await openPage(session);
  await chooseFile(page, archive);
  assert.equal(await page.$eval("#kind", (node) => node.textContent), "PLAIN.ARC: plain archive");
  assert.equal(await testAll(page), "1 of 3 members failed.");
  assert.deepEqual((await memberCells(page)).map((cells) => [cells[0], cells[8]]), [
    ["PROSE.TXT", "sound"], ["RUNS.RAW", "damaged: CRC mismatch, file damaged."], ["CODE.BIN", "sound"],
  ]);
  // The damaged member is not saved; the zip holds the sound ones.
  await page.click('button[aria-label="Save RUNS.RAW"]');
  await page.waitForFunction(() => document.querySelector("#status").textContent.includes("not saved"));
  assert.equal(await page.$eval("#status", (node) => node.textContent),
               "RUNS.RAW not saved: damaged: CRC mismatch, file damaged.");
  await page.click("#zip");
  const entries = unzip(await downloaded(downloads, "PLAIN.zip"));
  assert.deepEqual(Object.keys(entries).sort(), ["CODE.BIN", "PROSE.TXT"]);
  assert.ok(entries["CODE.BIN"].equals(members["CODE.BIN"]));
  assert.match(await page.$eval("#status", (node) => node.textContent), /Left out: RUNS\.RAW: damaged/);
  await context.close();
});

test("a member whose CRC holds but whose length is not its header's", async () => {
  const folder = freshFolder("length");
  writeFileSync(join(folder, "SHORT.TXT"), sampleBytes("text", 500));
  writeFileSync(join(folder, "RIGHT.TXT"), sampleBytes("text", 800, 5));
  const archive = join(folder, "LENGTH.EXE");
  sfxkit(["create", "-q", "-m", "stored", archive, join(folder, "SHORT.TXT"), join(folder, "RIGHT.TXT")]);
  const json = JSON.parse(sfxkit(["list", "--json", archive]));
  const short = json.records.find((record) => record.name === "SHORT.TXT");
  const bytes = readFileSync(archive);
  bytes.writeUInt32LE(short.expandedSize + 1, short.offset + 25);  // the header claims one byte more
  writeFileSync(archive, bytes);
  const tested = sfxkit(["test", archive], { allowed: [1] });
  const line = tested.split("\n").find((text) => text.startsWith("SHORT.TXT"));
  const { page, context } = await openPage(session);
  await chooseFile(page, archive);
  assert.equal(await testAll(page), "1 of 2 members failed.");
  const rows = (await memberCells(page)).map((cells) => [cells[0], cells[8]]);
  assert.deepEqual(rows, [["SHORT.TXT", "damaged: expanded to 500 bytes where its header says 501"], ["RIGHT.TXT", "sound"]]);
  assert.equal(line.replace(/^SHORT\.TXT +/, ""), "expanded to 500 bytes where its header says 501");
  await context.close();
});

test("a damaged header: the stub's lines and where the skipped stretch lies", async () => {
  const folder = freshFolder("damaged-header");
  const members = writeMembers(folder);
  const archive = join(folder, "HURT.EXE");
  sfxkit(["create", "-q", "-m", "rle", archive, ...Object.keys(members).map((name) => join(folder, name))]);
  const json = JSON.parse(sfxkit(["list", "--json", archive]));
  const second = json.records.filter((record) => record.type === "member")[1];
  const bytes = readFileSync(archive);
  bytes[second.offset] = 0x00;  // the marker of RUNS.RAW's header
  writeFileSync(archive, bytes);
  const after = JSON.parse(sfxkit(["list", "--json", archive], { allowed: [1] }));
  const skipped = after.records.find((record) => record.type === "skipped");
  assert.ok(skipped, "the walk skips to the next header");

  const { page, context } = await openPage(session);
  const status = await chooseFile(page, archive);
  assert.equal(status, "2 members found. Problem: the archive is damaged: 1 bad header skipped.");
  const damage = await page.$$eval("#damage li", (items) => items.map((item) => item.textContent));
  assert.deepEqual(damage, [
    "Warning!  Encountered bad archive header! (at offset " + second.offset + ")",
    "Skipped " + skipped.bytes + " bytes. (from offset " + second.offset + " to the header at offset " +
      skipped.offset + ")",
  ]);
  const rows = await tableRows(page);
  assert.deepEqual(rows.map((cells) => cells[0]), ["PROSE.TXT", damage[0], damage[1], "CODE.BIN"]);
  await context.close();
});

test("comments shown as code page 437, control bytes by the terminal rule", async () => {
  const folder = freshFolder("comment-bytes");
  writeFileSync(join(folder, "A.TXT"), "a\n");
  const archive = join(folder, "ODD.EXE");
  // ESC [ 2 J would clear a terminal; B0h and DBh are the bar's blocks; 81h is u-umlaut.
  execFileSync("bash", ["-c", 'exec "$0" create -q -c "$(printf "\\x1b[2J \\xb0\\xdb \\x81ber\\ttab")" "$1" "$2"',
                        process.env.SFXKIT, archive, join(folder, "A.TXT")]);
  const { page, context } = await openPage(session);
  await chooseFile(page, archive);
  assert.deepEqual(await page.$$eval("#leading pre", (nodes) => nodes.map((node) => node.textContent)),
                   ["\u2190[2J \u2591\u2588 \u00fcber\ttab"]);
  await context.close();
});

test("an unsafe name and an unsupported method: shown, not offered, left out of the zip", async () => {
  const folder = freshFolder("unsafe");
  writeFileSync(join(folder, "GOOD.TXT"), sampleBytes("text", 500));
  writeFileSync(join(folder, "XVIL.TXT"), sampleBytes("text", 700, 9));
  writeFileSync(join(folder, "FIVE.TXT"), sampleBytes("text", 600, 13));
  const archive = join(folder, "NAMES.EXE");
  sfxkit(["create", "-q", "-m", "stored", archive, ...["GOOD.TXT", "XVIL.TXT", "FIVE.TXT"].map((name) => join(folder, name))]);
  const json = JSON.parse(sfxkit(["list", "--json", archive]));
  const offsetOf = (name) => json.records.find((record) => record.name === name).offset;
  const bytes = readFileSync(archive);
  bytes[offsetOf("XVIL.TXT") + 2] = 0x5c;  // "\VIL.TXT": a name that starts at the root
  bytes[offsetOf("FIVE.TXT") + 1] = 5;     // a method the stub does not expand
  writeFileSync(archive, bytes);
  const { page, downloads, context } = await openPage(session);
  await chooseFile(page, archive);
  assert.deepEqual((await memberCells(page)).map((cells) => [cells[0], cells[1], cells[8]]), [
    ["GOOD.TXT", "stored", ""], ["\\VIL.TXT", "stored", "unsafe name skipped"], ["FIVE.TXT", "method 5", "unsupported"],
  ]);
  assert.deepEqual(await page.$$eval("#members tbody button", (buttons) => buttons.map((b) => b.getAttribute("aria-label"))),
                   ["Save GOOD.TXT"]);
  assert.equal(await testAll(page), "2 of 3 members failed.");
  assert.deepEqual((await memberCells(page)).map((cells) => cells[8]),
                   ["sound", "unsafe name skipped", "unsupported: compression type 5 not supported."]);
  await page.click("#zip");
  const entries = unzip(await downloaded(downloads, "NAMES.zip"));
  assert.deepEqual(Object.keys(entries), ["GOOD.TXT"]);
  await context.close();
});

// The page as a whole: bad input gets a clear line, the keyboard and a narrow
// screen reach everything, a large file shows its progress, and no request
// leaves for anywhere but the page's own files.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { closeSync, openSync, readFileSync, writeFileSync, ftruncateSync } from "node:fs";
import { join } from "node:path";
import { chooseFile, freshFolder, launch, openPage, sampleBytes, sfxkit, tableRows, testAll } from "./harness.mjs";

let session;
before(async () => { session = await launch(); });
after(async () => { await session.close(); });

function smallArchive(folder, name = "SMALL.EXE") {
  writeFileSync(join(folder, "ONE.TXT"), sampleBytes("text", 4000));
  writeFileSync(join(folder, "TWO.BIN"), sampleBytes("binary", 3000));
  const archive = join(folder, name);
  sfxkit(["create", "-q", "-c", "hello", archive, join(folder, "ONE.TXT"), join(folder, "TWO.BIN")]);
  return archive;
}

async function visibleText(page, selector) {
  return page.$eval(selector, (node) => (node.offsetParent === null && node.tagName !== "BODY" ? "" : node.textContent));
}

describe("bad input gets a clear line, never a stuck or blank page", () => {
  const cases = [
    {
      name: "not an archive",
      make: (folder) => {
        const path = join(folder, "NOTES.TXT");
        writeFileSync(path, "just some text, no archive at all\n");
        return path;
      },
      status: "NOTES.TXT: the file: not an archive: neither a record stream nor a self-extracting file",
    },
    {
      name: "an empty file",
      make: (folder) => {
        const path = join(folder, "EMPTY.EXE");
        writeFileSync(path, "");
        return path;
      },
      status: "EMPTY.EXE: the file: not an archive: neither a record stream nor a self-extracting file",
    },
    {
      name: "a self-extracting file cut short inside its stub",
      make: (folder) => {
        const path = smallArchive(folder, "CUT.EXE");
        const bytes = readFileSync(path);
        const tag = bytes.indexOf("SFXKIT-LOCATOR-1");
        writeFileSync(path, bytes.subarray(0, tag + 18));
        return path;
      },
      status: "CUT.EXE: the file: not an archive: the file ends inside its archive locator (truncated?)",
    },
    {
      name: "4 GiB and over",
      make: (folder) => {
        const path = join(folder, "HUGE.EXE");
        const descriptor = openSync(path, "w");
        ftruncateSync(descriptor, 4 * 1024 * 1024 * 1024);  // sparse: no disk space
        closeSync(descriptor);
        return path;
      },
      status: "HUGE.EXE: not an archive: 4 GiB or more, beyond the reach of its 32-bit offsets",
    },
  ];
  for (const { name, make, status } of cases) {
    test(name, async () => {
      const folder = freshFolder("bad");
      const { page, context, errors } = await openPage(session);
      assert.equal(await chooseFile(page, make(folder)), status);
      assert.equal(await page.$eval("#status", (node) => node.className), "bad");
      assert.equal(await page.$eval("#archive", (node) => node.hidden), true);
      // The page still takes the next file.
      assert.equal(await chooseFile(page, smallArchive(folder)), "2 members found.");
      assert.equal((await tableRows(page)).length, 2);
      assert.deepEqual(errors, []);
      await context.close();
    });
  }

  test("an archive cut short inside a member", async () => {
    const folder = freshFolder("cut-member");
    const path = smallArchive(folder, "SHORT.EXE");
    const bytes = readFileSync(path);
    writeFileSync(path, bytes.subarray(0, bytes.length - 500));
    const { page, context } = await openPage(session);
    const status = await chooseFile(page, path);
    assert.match(status, /^2 members found\. Problem: the archive is cut short: member TWO\.BIN has \d+ of its \d+ packed bytes\.$/);
    assert.equal(await testAll(page), "1 of 2 members failed." + status.replace(/^2 members found\./, ""));
    const rows = (await tableRows(page)).map((cells) => cells.length === 10 ? [cells[0], cells[8]] : cells);
    // The walk meets the end of the file where the next record should be, as the stub does.
    const bad = JSON.parse(sfxkit(["list", "--json", path], { allowed: [1] })).records.find((r) => r.type === "badHeader");
    const warning = "Warning!  Encountered bad archive header! (at offset " + bad.offset + ")";
    assert.deepEqual(rows, [["ONE.TXT", "sound"], ["TWO.BIN", "damaged: CRC mismatch, file damaged."], [warning]]);
    await context.close();
  });
});

test("keyboard: a labelled file input, headers with scope, every control reached by Tab", async () => {
  const folder = freshFolder("keyboard");
  const { page, context } = await openPage(session);
  const label = await page.$eval("#file", (input) => input.labels[0].textContent);
  assert.equal(label, "Choose a file, or drop one here");
  assert.equal(await page.$eval("#file", (input) => input.closest("#drop") !== null), true);
  await chooseFile(page, smallArchive(folder));
  const scopes = await page.$$eval("#members th", (headers) => headers.map((header) => header.getAttribute("scope")));
  assert.equal(scopes.length, 10);
  assert.ok(scopes.every((scope) => scope === "col"), scopes.join());

  const controls = await page.$$eval("input, button, a[href], select, textarea",
                                     (nodes) => nodes.filter((node) => node.offsetParent !== null).map((node) => node.id || node.getAttribute("aria-label")));
  assert.deepEqual(controls, ["file", "test", "zip", "Save ONE.TXT", "Save TWO.BIN"]);
  const reached = [];
  await page.evaluate(() => document.activeElement && document.activeElement.blur());
  for (let i = 0; i < controls.length + 2; i++) {
    await page.keyboard.press("Tab");
    reached.push(await page.evaluate(() => document.activeElement.id || document.activeElement.getAttribute("aria-label")));
  }
  for (const control of controls) assert.ok(reached.includes(control), control + " reached by Tab: " + reached.join());
  // Enter on the focused test button tests, as a click does.
  await page.focus("#test");
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => document.querySelector("#status").textContent.startsWith("No errors"));
  await context.close();
});

test("a file dropped on the drop area opens as a chosen one does", async () => {
  const folder = freshFolder("drop");
  const archive = smallArchive(folder, "DROPPED.EXE");
  const { page, context } = await openPage(session);
  const encoded = readFileSync(archive).toString("base64");
  await page.evaluate((data) => {
    const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
    const transfer = new DataTransfer();
    transfer.items.add(new File([bytes], "DROPPED.EXE"));
    document.querySelector("#drop").dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, encoded);
  await page.waitForFunction(() => !document.querySelector("#status").textContent.startsWith("Reading"), { polling: "mutation" });
  assert.equal(await page.$eval("#status", (node) => node.textContent), "2 members found.");
  assert.match(await page.$eval("#kind", (node) => node.textContent), /^DROPPED\.EXE: host self-extracting file/);
  assert.equal(await testAll(page), "No errors: 2 members tested.");
  await context.close();
});

test("no horizontal scrolling at 360 pixels wide", async () => {
  const folder = freshFolder("narrow");
  writeFileSync(join(folder, "LONGNAME.TXT"), sampleBytes("text", 4000));
  const archive = join(folder, "NARROW.EXE");
  const wide = "A comment line far wider than a phone's screen, with no break in it at all: " + "=".repeat(120);
  sfxkit(["create", "-q", "-c", wide, archive, join(folder, "LONGNAME.TXT")]);
  const { page, context } = await openPage(session, { width: 360, height: 740 });
  await chooseFile(page, archive);
  await testAll(page);
  const widths = await page.evaluate(() => [document.documentElement.scrollWidth, document.documentElement.clientWidth]);
  assert.equal(widths[1], 360);
  assert.ok(widths[0] <= 360, "page is " + widths[0] + " pixels wide");
  await context.close();
});

test("a large file shows its progress while it is tested", async () => {
  const folder = freshFolder("progress");
  writeFileSync(join(folder, "BIG.TXT"), sampleBytes("text", 12 * 1024 * 1024, 11));
  const archive = join(folder, "BIG.EXE");
  sfxkit(["create", "-q", "-m", "lzw9", archive, join(folder, "BIG.TXT")]);
  const { page, context } = await openPage(session);
  await chooseFile(page, archive);
  // Every value the bar is given, in order.
  await page.evaluate(() => {
    window.barValues = [];
    const bar = document.querySelector("#progress");
    const setter = Object.getOwnPropertyDescriptor(HTMLProgressElement.prototype, "value").set;
    Object.defineProperty(bar, "value", { set(value) { window.barValues.push([value, bar.max]); setter.call(bar, value); } });
  });
  assert.equal(await testAll(page), "No errors: 1 member tested.");
  const values = await page.evaluate(() => window.barValues);
  const total = 12 * 1024 * 1024;
  assert.ok(values.every(([, max]) => max === total), JSON.stringify(values.slice(0, 3)));
  const between = values.filter(([value]) => value > 0 && value < total);
  assert.ok(between.length >= 5, "values between empty and full: " + between.length);
  for (let i = 1; i < values.length; i++) assert.ok(values[i][0] >= values[i - 1][0], "the bar never goes back");
  assert.equal(values[values.length - 1][0], total);
  assert.equal(await page.$eval("#progress-box", (node) => node.hidden), false);
  await context.close();
});

test("the worker's warm-up expands a member of every method it packs as it went in", async () => {
  const { page, context } = await openPage(session);
  await page.waitForFunction(() => document.body.dataset.ready === "true", { polling: "mutation" });
  assert.equal(await page.evaluate(() => document.body.dataset.warmUpFailures), "0");
  await context.close();
});

test("a file larger than the module's memory is read a slice at a time", async () => {
  const folder = freshFolder("large");
  const half = 24 * 1024 * 1024;  // a member holds at most about 28 MiB
  writeFileSync(join(folder, "HALF1.DAT"), sampleBytes("binary", half, 23));
  writeFileSync(join(folder, "HALF2.DAT"), sampleBytes("binary", half, 29));
  const archive = join(folder, "LARGE.EXE");
  sfxkit(["create", "-q", "-m", "stored", archive, join(folder, "HALF1.DAT"), join(folder, "HALF2.DAT")]);
  const { page, context } = await openPage(session);
  await chooseFile(page, archive);
  assert.equal(await testAll(page), "No errors: 2 members tested.");
  const memory = Number(await page.evaluate(() => document.body.dataset.moduleMemory));
  assert.ok(memory > 0 && memory < half, "module memory " + memory + " for a file of " + 2 * half + " bytes");
  await context.close();
});

test("the page asks for nothing but its own files", async () => {
  const folder = freshFolder("network");
  const { page, context } = await openPage(session);
  const seen = [];
  page.on("request", (request) => seen.push(request.url()));
  // Load again with the listener on, then use every feature.
  session.site.requests.length = 0;
  await page.reload({ waitUntil: "load" });
  await chooseFile(page, smallArchive(folder));
  await testAll(page);
  await page.click('button[aria-label="Save ONE.TXT"]');
  await page.waitForFunction(() => document.querySelector("#status").textContent.startsWith("Saved ONE.TXT"));
  await page.click("#zip");
  await page.waitForFunction(() => document.querySelector("#status").textContent.startsWith("Saved SMALL.zip"));
  const own = new Set(["", "index.html", "style.css", "app.js", "worker.js", "zip.js", "sfxkit.wasm"]);
  const origin = session.site.address;
  const foreign = seen.filter((url) => !url.startsWith("blob:" + origin.slice(0, -1)) &&
                                       !(url.startsWith(origin) && own.has(url.slice(origin.length))));
  assert.deepEqual(foreign, []);
  assert.ok(seen.includes(origin + "sfxkit.wasm"), "the worker's fetch is seen: " + seen.join());
  // The server saw the same: only the page's files, each a known one.
  assert.ok(session.site.requests.length >= 5, session.site.requests.join());
  assert.deepEqual(session.site.requests.filter((url) => !own.has(url.slice(1))), []);
  await context.close();
});

// The page against the command line: testing a self-extracting file that
// holds a 25 MB method-9 member, in headless Chromium from the file being
// chosen to "No errors" on the page, beside `sfxkit test` of the same file as
// a whole command. Paired runs, alternating which goes first; medians.
//
//   node bench/web_bench.mjs [BUILD_DIR] [PAIRS]     (default: build, 7)
//
// Needs build/web (cmake --build build), Debian's chromium and web/node_modules
// (npm ci --prefix web).
import { execFileSync } from "node:child_process";
import { writeFileSync } from "node:fs";
import { join, resolve } from "node:path";

const build = resolve(process.argv[2] || "build");
const pairs = Number(process.argv[3] || 7);
process.env.SFX_WEB_DIR = join(build, "web");
process.env.SFXKIT = join(build, "bin", "sfxkit");
process.env.SFX_CHROMIUM ||= "/usr/bin/chromium";
process.env.SFX_TEST_TMP = join(build, "bench-tmp", "web");
const { freshFolder, launch, openPage, sampleBytes, sfxkit } = await import("../web/tests/harness.mjs");

const MEMBER_SIZE = 25 * 1000 * 1000;
const folder = freshFolder("web-bench");
writeFileSync(join(folder, "BIG.TXT"), sampleBytes("text", MEMBER_SIZE, 19));
const archive = join(folder, "BIG.EXE");
sfxkit(["create", "-q", "-m", "lzw9", archive, join(folder, "BIG.TXT")]);

function commandSeconds() {
  const start = process.hrtime.bigint();
  execFileSync(process.env.SFXKIT, ["test", "-q", archive], { stdio: "ignore" });
  return Number(process.hrtime.bigint() - start) / 1e9;
}

const session = await launch();
const { page } = await openPage(session);
// Timed inside the page: from the input's change event (the file chosen) to
// the status line's "No errors", the Test button pressed as soon as the
// listing shows. Driving the browser costs nothing of that window.
// The page is loaded and ready (its worker has compiled the module and run
// the warm-up) before the file is chosen, as it is long before a person has
// picked a file.
async function pageSeconds() {
  await page.reload({ waitUntil: "load" });
  await page.waitForFunction(() => document.body.dataset.ready === "true", { polling: "mutation" });
  await page.evaluate(() => {
    window.benchDone = new Promise((resolve) => {
      let chosen = 0;
      document.querySelector("#file").addEventListener("change", () => { chosen = performance.now(); }, { capture: true });
      const status = document.querySelector("#status");
      new MutationObserver(() => {
        const text = status.textContent;
        if (text === "1 member found.") document.querySelector("#test").click();
        else if (text.startsWith("No errors") || status.classList.contains("bad")) resolve([performance.now() - chosen, text]);
      }).observe(status, { childList: true, characterData: true, subtree: true });
    });
  });
  const input = await page.$("#file");
  await input.uploadFile(archive);
  const [milliseconds, result] = await page.evaluate(() => window.benchDone);
  if (result !== "No errors: 1 member tested.") throw new Error("page: " + result);
  return milliseconds / 1000;
}

await pageSeconds();  // warm-up: the module compiled once, caches filled
commandSeconds();
const page_ = [];
const command = [];
for (let i = 0; i < pairs; i++) {
  if (i % 2 === 0) {
    page_.push(await pageSeconds());
    command.push(commandSeconds());
  } else {
    command.push(commandSeconds());
    page_.push(await pageSeconds());
  }
}
await session.close();

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const pageMedian = median(page_);
const commandMedian = median(command);
const ratio = pageMedian / commandMedian;
console.log("member: 25,000,000 bytes, method 9; " + pairs + " paired runs");
console.log("page (choose file to result shown): median " + pageMedian.toFixed(3) + " s  [" +
            page_.map((s) => s.toFixed(3)).join(" ") + "]");
console.log("sfxkit test (whole command):        median " + commandMedian.toFixed(3) + " s  [" +
            command.map((s) => s.toFixed(3)).join(" ") + "]");
console.log("page / command: " + ratio.toFixed(2) + "x (goal: at most 2.00x) " + (ratio <= 2 ? "met" : "NOT MET"));

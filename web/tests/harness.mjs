// What the browser tests share: archives made by the built sfxkit in a fresh
// folder, the page served from build/web on 127.0.0.1, and Debian's Chromium
// driven by puppeteer-core (nothing downloads a browser).
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, existsSync, readdirSync } from "node:fs";
import { join } from "node:path";
import puppeteer from "puppeteer-core";
import { serve } from "../serve.mjs";

export const SFXKIT = process.env.SFXKIT;
const TMP_ROOT = process.env.SFX_TEST_TMP || "/tmp";

export function freshFolder(label) {
  mkdirSync(TMP_ROOT, { recursive: true });
  return mkdtempSync(join(TMP_ROOT, label + "-"));
}

// sfxkit with arguments; returns its standard output. Throws on a non-zero
// status unless allowed lists it.
export function sfxkit(args, { cwd, allowed = [0] } = {}) {
  try {
    return execFileSync(SFXKIT, args, { cwd, encoding: "latin1", stdio: ["ignore", "pipe", "pipe"] });
  } catch (error) {
    if (allowed.includes(error.status)) return error.stdout;
    throw new Error("sfxkit " + args.join(" ") + " failed (" + error.status + "): " + error.stderr);
  }
}

// Bytes of every kind the methods like: text, runs, program-like bytes.
export function sampleBytes(kind, size, seed = 1) {
  const bytes = Buffer.alloc(size);
  let state = seed >>> 0;
  const next = () => (state = (Math.imul(state, 1103515245) + 12345) >>> 0) >>> 16;
  const words = ["the ", "archive ", "member ", "file ", "of ", "old ", "disk ", "\r\n", "sound ", "page "];
  let at = 0;
  while (at < size) {
    if (kind === "text") {
      for (const c of Buffer.from(words[next() % words.length])) if (at < size) bytes[at++] = c;
    } else if (kind === "runs") {
      const value = next() & 0xff;
      const run = 1 + (next() % 40);
      for (let i = 0; i < run && at < size; i++) bytes[at++] = value;
    } else {
      bytes[at++] = next() % 7 === 0 ? next() & 0xff : (at * 7) & 0x3f;
    }
  }
  return bytes;
}

export async function launch() {
  const args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", "--user-data-dir=" + freshFolder("chromium-profile")];
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
  const browser = await puppeteer.launch({ executablePath: process.env.SFX_CHROMIUM, headless: true, args });
  const site = await serve(process.env.SFX_WEB_DIR);
  return {
    browser,
    site,
    async close() {
      await browser.close();
      await site.close();
    },
  };
}

// A fresh page (own context) that lets downloads land in a fresh folder.
export async function openPage(session, { width = 1200, height = 900 } = {}) {
  const context = await session.browser.createBrowserContext();
  const page = await context.newPage();
  await page.setViewport({ width, height });
  const downloads = freshFolder("downloads");
  const cdp = await page.createCDPSession();
  await cdp.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: downloads,
                                                  browserContextId: context.id, eventsEnabled: true });
  const errors = [];
  page.on("pageerror", (error) => errors.push(error.message));
  await page.goto(session.site.address, { waitUntil: "load" });
  return { page, context, downloads, errors };
}

// Chooses path in the file input and waits for the status line to settle on
// the listing or on an error.
export async function chooseFile(page, path) {
  const input = await page.$("#file");
  await input.uploadFile(path);
  await page.waitForFunction(() => {
    const text = document.querySelector("#status").textContent;
    return text && !text.startsWith("Reading ");
  }, { timeout: 60000, polling: "mutation" });
  return page.$eval("#status", (node) => node.textContent);
}

export async function testAll(page) {
  await page.click("#test");
  await page.waitForFunction(() => !document.querySelector("#test").disabled &&
                                   !document.querySelector("#status").textContent.startsWith("Testing"),
                             { timeout: 120000, polling: "mutation" });
  return page.$eval("#status", (node) => node.textContent);
}

// The member table as text: one array of cell texts per row.
export function tableRows(page) {
  return page.$$eval("#members tbody tr", (rows) => rows.map((row) =>
    [...row.querySelectorAll("td")].map((cell) => cell.textContent.trim())));
}

// Waits until a download named name is complete in folder and returns its bytes.
export async function downloaded(folder, name, timeout = 30000) {
  const end = Date.now() + timeout;
  for (;;) {
    const path = join(folder, name);
    if (existsSync(path) && !readdirSync(folder).some((entry) => entry.endsWith(".crdownload")))
      return readFileSync(path);
    if (Date.now() > end) throw new Error("no download " + name + " in " + folder + ": " + readdirSync(folder));
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

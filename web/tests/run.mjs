// CTest's entry to the browser tests: checks that Debian's Chromium, the npm
// modules and the built page are there (a missing one skips the run, exit 77,
// and fails it when CI=true), then runs every *.test.mjs with node's runner.
import { spawnSync } from "node:child_process";
import { existsSync, readdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const missing = [];
if (!process.env.SFX_CHROMIUM || !existsSync(process.env.SFX_CHROMIUM)) missing.push("Debian's chromium");
if (!existsSync(join(here, "..", "node_modules", "puppeteer-core"))) missing.push("puppeteer-core (npm ci in web/)");
if (!process.env.SFX_WEB_DIR || !existsSync(join(process.env.SFX_WEB_DIR, "sfxkit.wasm"))) missing.push("build/web");
if (!process.env.SFXKIT || !existsSync(process.env.SFXKIT)) missing.push("sfxkit");
if (missing.length) {
  console.log("browser tests need: " + missing.join(", "));
  process.exit(process.env.CI === "true" ? 1 : 77);
}
const tests = readdirSync(here).filter((name) => name.endsWith(".test.mjs")).map((name) => join(here, name));
const run = spawnSync(process.execPath, ["--test", ...tests], { stdio: "inherit" });
process.exit(run.status === null ? 1 : run.status);

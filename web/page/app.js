// The page: takes a file from the input or a drop, hands it to the worker,
// and shows what the worker's module found. No archive byte is read here.
"use strict";

const $ = (selector) => document.querySelector(selector);
const statusLine = $("#status");
const fileInput = $("#file");
const drop = $("#drop");
const testButton = $("#test");
const zipButton = $("#zip");
const progressBox = $("#progress-box");
const progressBar = $("#progress");
const tbody = $("#members tbody");

let worker = null;
let listing = null;
let fileName = "";
let busy = false;

function say(text, bad = false) {
  statusLine.textContent = text;
  statusLine.classList.toggle("bad", bad);
}

function element(tag, attributes = {}, text = "") {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(attributes)) node.setAttribute(key, value);
  if (text) node.textContent = text;
  return node;
}

function showWork(label) {
  $("#progress-label").textContent = label;
  progressBar.removeAttribute("value");  // indeterminate until the worker's first count
}

function setBusy(value) {
  busy = value;
  testButton.disabled = value;
  zipButton.disabled = value;
  for (const button of tbody.querySelectorAll("button")) button.disabled = value;
}

// One worker while it is idle: it compiled the module once, and the engine's
// optimised code for the decoders stays warm from file to file (the worker
// starts a fresh instance for each file). A file chosen while the worker is
// still busy with the last one gets a new worker, so nothing holds it up.
function startWorker() {
  if (worker && !busy) return;
  if (worker) worker.terminate();
  worker = new Worker("worker.js");
  worker.onmessage = (event) => handlers[event.data.type](event.data);
  worker.onerror = (event) => {
    say("The page's reader stopped: " + (event.message || "unknown error"), true);
    setBusy(false);
  };
}

function comment(record) {
  // CR LF breaks lines on the stub's screen, as here.
  return element("pre", { class: "comment", "data-offset": record.offset }, record.text.replace(/\r\n/g, "\n"));
}

function hex4(value) {
  return value.toString(16).toUpperCase().padStart(4, "0");
}

function fullRow(className, text) {
  const row = element("tr", { class: className });
  row.append(element("td", { colspan: 10 }, text));
  return row;
}

function memberRow(member) {
  const row = element("tr", { "data-index": member.index });
  const name = element("td", { class: "name", "data-label": "Name" }, member.name);
  row.append(name);
  const cells = [
    ["Method", member.method, ""],
    ["Packed", String(member.packedSize), "number"],
    ["Expanded", String(member.expandedSize), "number"],
    ["Saved", member.savedPercent + "%", "number"],
    ["Date", member.date, ""],
    ["Time", member.time, ""],
    ["CRC", hex4(member.crc), ""],
  ];
  for (const [label, text, className] of cells) row.append(element("td", { "data-label": label, class: className }, text));
  const result = element("td", { "data-label": "Test", class: "result" });
  if (!member.safeName && member.supported) {
    result.textContent = "unsafe name skipped";
    result.className = "result unsafe";
  } else if (!member.supported) {
    result.textContent = "unsupported";
    result.className = "result unsupported";
  }
  row.append(result);
  const save = element("td", { "data-label": "Save" });
  // An unsafe name is shown, never offered.
  if (member.safeName && member.supported) {
    const button = element("button", { type: "button", "aria-label": "Save " + member.name }, "Save");
    button.addEventListener("click", () => {
      setBusy(true);
      say("Expanding " + member.name + " …");
      showWork("Expanding " + member.name);
      worker.postMessage({ type: "save", index: member.index });
    });
    save.append(button);
  }
  row.append(save);
  return row;
}

function showListing(found) {
  listing = found;
  $("#archive").hidden = false;
  $("#kind").textContent = fileName + ": " + found.description;
  const leading = $("#leading");
  const trailing = $("#trailing");
  const damage = $("#damage ul");
  leading.replaceChildren();
  trailing.replaceChildren();
  tbody.replaceChildren();
  damage.replaceChildren();
  const memberCount = found.records.filter((record) => record.type === "member").length;
  let seen = 0;
  for (const record of found.records) {
    if (record.type === "member") {
      tbody.append(memberRow(record));
      seen++;
    } else if (record.type === "comment") {
      if (seen === 0) leading.append(comment(record));
      else if (seen === memberCount) trailing.append(comment(record));
      else tbody.append(fullRow("note", "Comment: " + record.text));
    } else if (record.type === "badHeader" || record.type === "skipped") {
      const where = record.type === "skipped"
        ? record.line + " (from offset " + (record.offset + 1 - record.bytes) + " to the header at offset " + record.offset + ")"
        : record.line + " (at offset " + record.offset + ")";
      tbody.append(fullRow("damage", where));
      damage.append(element("li", {}, where));
    }
  }
  $("#damage").hidden = damage.children.length === 0;
  zipButton.hidden = memberCount === 0;
  testButton.hidden = memberCount === 0;
  const problem = found.problem ? " Problem: " + found.problem + "." : "";
  say(memberCount + (memberCount === 1 ? " member" : " members") + " found." + problem, Boolean(found.problem));
}

function resultCell(index) {
  return tbody.querySelector('tr[data-index="' + index + '"] td.result');
}

function download(blob, name) {
  const url = URL.createObjectURL(blob);
  const link = element("a", { href: url, download: name });
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

let failures = 0;
let openCount = 0;  // numbers the files opened, so that a late read is not taken for another file

const handlers = {
  ready(message) {
    // The worker has compiled the module and run its decoders once (the
    // benchmark and the tests wait for this; the tests check the run).
    document.body.dataset.ready = "true";
    document.body.dataset.warmUpFailures = message.warmUpFailures;
  },
  listing(message) {
    showListing(message.listing);
    setBusy(false);
  },
  progress(message) {
    progressBox.hidden = false;
    progressBar.max = Math.max(message.total, 1);
    progressBar.value = message.done;
  },
  tested(message) {
    const cell = resultCell(message.index);
    cell.textContent = message.result + (message.message && message.result !== "unsafe name skipped" ? ": " + message.message : "");
    cell.className = "result " + message.result.split(" ")[0];
    if (message.result !== "sound") failures++;
  },
  testedAll(message) {
    document.body.dataset.moduleMemory = message.moduleMemory;
    const count = tbody.querySelectorAll("tr[data-index]").length;
    const problem = listing.problem ? " Problem: " + listing.problem + "." : "";
    if (failures === 0 && !listing.problem) say("No errors: " + count + (count === 1 ? " member" : " members") + " tested.");
    else say(failures + " of " + count + " members failed." + problem, true);
    setBusy(false);
  },
  saved(message) {
    setBusy(false);
    if (!message.blob) {
      say(message.name + " not saved: " + message.result + (message.message ? ": " + message.message : ""), true);
      return;
    }
    download(message.blob, message.name);
    say("Saved " + message.name + ".");
  },
  zipped(message) {
    setBusy(false);
    download(message.blob, message.name);
    const leftOut = message.leftOut.length ? " Left out: " + message.leftOut.join("; ") + "." : "";
    say("Saved " + message.name + " with " + message.count + (message.count === 1 ? " member." : " members.") + leftOut,
        message.leftOut.length > 0);
  },
  error(message) {
    setBusy(false);
    if (message.request === "open") $("#archive").hidden = true;
    say((message.request === "open" ? fileName + ": " : "") + message.message, true);
  },
};

function openFile(file) {
  if (!file) return;
  fileName = file.name;
  failures = 0;
  progressBox.hidden = true;
  progressBar.value = 0;
  $("#archive").hidden = true;
  say("Reading " + file.name + " …");
  startWorker();
  setBusy(true);
  const opened = ++openCount;
  worker.postMessage({ type: "open", file, opened });
  readStart(worker, file, opened);
}

// The file's first 16 MiB (all of most files), read here while the worker
// walks the records, and handed to it whole: the worker is busy in the module
// meanwhile and could not take the bytes of a read of its own as they come,
// so this read would otherwise wait until the test asks for the packed data.
// The page does not look at the bytes.
const START_READ = 16 << 20;
function readStart(target, file, opened) {
  file.slice(0, Math.min(file.size, START_READ)).arrayBuffer().then(
    (buffer) => target.postMessage({ type: "start", opened, buffer }, [buffer]),
    () => target.postMessage({ type: "start", opened, buffer: null }));
}

// The worker compiles the module while the user picks a file.
startWorker();

fileInput.addEventListener("change", () => openFile(fileInput.files[0]));
drop.addEventListener("dragover", (event) => {
  event.preventDefault();
  drop.classList.add("over");
});
drop.addEventListener("dragleave", () => drop.classList.remove("over"));
drop.addEventListener("drop", (event) => {
  event.preventDefault();
  drop.classList.remove("over");
  openFile(event.dataTransfer.files[0]);
});
testButton.addEventListener("click", () => {
  failures = 0;
  for (const cell of tbody.querySelectorAll("td.result")) if (!cell.classList.contains("unsafe")) cell.textContent = "";
  setBusy(true);
  say("Testing …");
  showWork("Testing");
  worker.postMessage({ type: "test" });
});
zipButton.addEventListener("click", () => {
  failures = 0;
  setBusy(true);
  say("Expanding every member into a zip file …");
  showWork("Expanding into a zip file");
  worker.postMessage({ type: "zip", name: fileName.replace(/\.[^.]*$/, "") + ".zip" });
});

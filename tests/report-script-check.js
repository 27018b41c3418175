// SPDX-License-Identifier: GPL-2.0-or-later
// Loads the pages' script in a context of its own, with no document, no
// window and no plotting library: it must only define OrvantaReport, with
// the two functions the pages call once their data is in place, and touch
// nothing of a page while it loads.
//
//   node report-script-check.js report.js
"use strict";
const fs = require("fs");
const vm = require("vm");

function fail(line) {
  console.error(line);
  process.exit(1);
}

const file = process.argv[2];
const context = vm.createContext({});
try {
  vm.runInContext(fs.readFileSync(file, "utf8"), context, { filename: file });
} catch (error) {
  fail(file + " fails while it loads: " + error);
}
const globals = Object.keys(context);
if (globals.length !== 1 || globals[0] !== "OrvantaReport") {
  fail(file + " defines " + JSON.stringify(globals) + ", not OrvantaReport alone");
}
const report = context.OrvantaReport;
["page", "index"].forEach(function (name) {
  if (typeof report[name] !== "function" || report[name].length !== 1) {
    fail(file + ": OrvantaReport." + name + " is not a function of the page's data");
  }
});

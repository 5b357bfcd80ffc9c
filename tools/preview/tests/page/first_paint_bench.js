// Prints the size of keyboard pages and, in headless Chromium, the time to their first paint and
// to the end of their script: the median and the range of several fresh loads. A benchmark, not a test.
//   node first_paint_bench.js [--runs N] PAGE.html...
'use strict';
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');
const { findChromium, launch, newPage } = require('./browser.js');

const timings = `(() => {
  const paint = performance.getEntriesByName('first-contentful-paint')[0];
  const start = performance.getEntriesByName('keyboard-start')[0], ready = performance.getEntriesByName('keyboard-ready')[0];
  return { paint: paint ? paint.startTime : NaN, ready: ready ? ready.startTime : NaN, script: start && ready ? ready.startTime - start.startTime : NaN };
})()`;

async function main() {
  const list = process.argv.slice(2);
  let runs = 7;
  if (list[0] === '--runs') { runs = Number(list[1]); list.splice(0, 2); }
  const chromium = findChromium();
  if (!chromium || list.length === 0) { console.log('usage: node first_paint_bench.js [--runs N] PAGE.html... (with chromium on PATH)'); process.exit(2); }
  const browser = await launch(chromium);
  const stats = values => { const s = [...values].sort((a, b) => a - b); return `${s[s.length >> 1].toFixed(0)} ms (${s[0].toFixed(0)} to ${s[s.length - 1].toFixed(0)})`; };
  try {
    for (const file of list) {
      const bytes = fs.readFileSync(file), seen = [];
      for (let i = 0; i < runs; ++i) {
        const page = await newPage(browser, 1366, 768);
        await page.goto('file://' + path.resolve(file));
        await page.evaluate('new Promise(r => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r, 50))))');
        seen.push(await page.evaluate(timings));
        await page.close();
      }
      console.log(`${path.basename(file)}: ${(bytes.length / 1024).toFixed(0)} KB (${(zlib.gzipSync(bytes).length / 1024).toFixed(0)} KB gzipped); ` +
                  `${runs} loads: first paint ${stats(seen.map(t => t.paint))}, ready ${stats(seen.map(t => t.ready))}, ` +
                  `its script ${stats(seen.map(t => t.script))}`);
    }
  } finally {
    await browser.close();
  }
}

main().catch(error => { console.log('FAILED: ' + (error.stack || error)); process.exit(1); });

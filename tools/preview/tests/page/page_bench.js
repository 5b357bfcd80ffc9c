// Prints the size of keyboard pages and, in headless Chromium at 1366x768, the time to their first paint
// and to the end of their script (the median and the range of several fresh loads), then the frames of
// a Ctrl+wheel zoom from 2 s to the whole song and back: the median, the 95th percentile and the
// longest time between frames. A benchmark, not a test.
//   node page_bench.js [--runs N] [--zoom-steps N] PAGE.html...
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
const nextFrame = 'new Promise(r => requestAnimationFrame(() => r()))';
const settled = 'new Promise(r => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r, 50))))';

const sorted = values => [...values].sort((a, b) => a - b);
const percentile = (values, p) => { const s = sorted(values); return s[Math.min(s.length - 1, Math.floor(p * s.length))]; };
function stats(values) {
  const s = sorted(values);
  return `${s[s.length >> 1].toFixed(0)} ms (${s[0].toFixed(0)} to ${s[s.length - 1].toFixed(0)})`;
}

// Zooms with Ctrl+wheel over the roll, one step a frame, out to the whole song and back in to 2 s, and
// gives the times between the frames meanwhile.
async function zoomFrames(page, steps) {
  const box = await page.$eval('#rollbox', e => { const r = e.getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 3 }; });
  const duration = await page.evaluate('Number(document.getElementById("time").max)');
  const delta = Math.log(duration / 2) / Math.log(1.0015) / steps * 1.05;  // a little past each end
  await page.mouse.move(box.x, box.y);
  await page.keyboard.down('Control');
  for (let i = 0; i < steps; ++i) { await page.mouse.wheel({ deltaY: -delta }); await page.evaluate(nextFrame); }  // in to 2 s first
  await page.evaluate(`window.__frames = []; (function tick(t) { window.__frames.push(t); if (!window.__stop) requestAnimationFrame(tick); })(performance.now())`);
  for (const sign of [1, -1])
    for (let i = 0; i < steps; ++i) { await page.mouse.wheel({ deltaY: sign * delta }); await page.evaluate(nextFrame); }
  await page.keyboard.up('Control');
  const frames = await page.evaluate('window.__stop = true, window.__frames');
  return frames.slice(1).map((t, i) => t - frames[i]);
}

async function main() {
  const list = process.argv.slice(2);
  let runs = 7, steps = 40;
  for (;;) {
    if (list[0] === '--runs') runs = Number(list.splice(0, 2)[1]);
    else if (list[0] === '--zoom-steps') steps = Number(list.splice(0, 2)[1]);
    else break;
  }
  const chromium = findChromium();
  if (!chromium || list.length === 0) { console.log('usage: node page_bench.js [--runs N] [--zoom-steps N] PAGE.html... (with chromium on PATH)'); process.exit(2); }
  const browser = await launch(chromium);
  try {
    for (const file of list) {
      const bytes = fs.readFileSync(file), seen = [];
      for (let i = 0; i < runs; ++i) {
        const page = await newPage(browser, 1366, 768);
        await page.goto('file://' + path.resolve(file));
        await page.evaluate(settled);
        seen.push(await page.evaluate(timings));
        await page.close();
      }
      console.log(`${path.basename(file)}: ${(bytes.length / 1024).toFixed(0)} KB (${(zlib.gzipSync(bytes).length / 1024).toFixed(0)} KB gzipped); ` +
                  `${runs} loads: first paint ${stats(seen.map(t => t.paint))}, ready ${stats(seen.map(t => t.ready))}, ` +
                  `its script ${stats(seen.map(t => t.script))}`);
      const page = await newPage(browser, 1366, 768);
      await page.goto('file://' + path.resolve(file));
      await page.evaluate(settled);
      const frames = await zoomFrames(page, steps);
      console.log(`  Ctrl+wheel zoom, 2 s to the whole song and back in ${2 * steps} steps: ${frames.length} frames, ` +
                  `median ${percentile(frames, 0.5).toFixed(1)} ms, 95th percentile ${percentile(frames, 0.95).toFixed(1)} ms, ` +
                  `longest ${Math.max(...frames).toFixed(1)} ms`);
      if (page.errors.length > 0) console.log('  script errors: ' + page.errors.join('; '));
      await page.close();
    }
  } finally {
    await browser.close();
  }
}

main().catch(error => { console.log('FAILED: ' + (error.stack || error)); process.exit(1); });

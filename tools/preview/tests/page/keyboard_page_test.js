// Opens the keyboard pages that yolta-preview writes in headless Chromium and checks, at chosen
// moments, that the keys marked held are exactly those whose gate the CSV of the same run holds at 1.
// Prints the time to first paint and to a scrub; keeps a screenshot of each page beside the outputs.
//   node keyboard_page_test.js --preview PROGRAM --make-demo PROGRAM --out FOLDER [--runner WINE-RUNNER]
//   node keyboard_page_test.js --page PAGE.html --csv GATES.csv [--octave N] --out FOLDER   (one page)
// Exit 77 when no Chromium is installed.
'use strict';
const { execFileSync } = require('child_process');
const fs = require('fs');
const path = require('path');
const { findChromium, Browser } = require('./cdp.js');

const args = {};
for (let i = 2; i + 1 < process.argv.length; i += 2) args[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];

let failures = 0;
function check(ok, what) {
  if (!ok) { ++failures; console.log('FAILED: ' + what); }
  return ok;
}

// The CSV of a run: each window's changes, as {sample, note, level}, in file order.
function readCsv(file, octave) {
  const lines = fs.readFileSync(file, 'latin1').trim().split('\n');
  const header = lines.shift();
  const withOctave = header === 'sample,octave,key,level';
  if (!withOctave && header !== 'sample,key,level') throw new Error(file + ': unknown header ' + header);
  return lines.map(line => {
    const f = line.split(',').map(Number);
    return withOctave ? { sample: f[0], note: 12 * f[1] + f[2], level: f[3] } : { sample: f[0], note: 12 * octave + f[1], level: f[2] };
  });
}

// The notes held at sample s: each gate's level after every change at samples <= s.
function heldAt(changes, s) {
  const level = new Map();
  for (const c of changes) if (c.sample <= s) level.set(c.note, c.level);
  return [...level].filter(([, l]) => l === 1).map(([note]) => note).sort((a, b) => a - b);
}

// The sample a moment in the address shows: floor(t * rate), computed exactly from the decimal.
function sampleOfMoment(text, rate) {
  const [whole, fraction = ''] = text.split('.');
  return Number(BigInt(whole + fraction) * BigInt(rate) / 10n ** BigInt(fraction.length));
}

// A decimal that names sample s exactly: s / rate rounded up to nine places.
function momentOfSample(s, rate) {
  const digits = ((BigInt(s) * 1000000000n + BigInt(rate) - 1n) / BigInt(rate)).toString().padStart(10, '0');
  return digits.slice(0, -9) + '.' + digits.slice(-9);
}

// The moments to look at: round times, and around a few of the changes (at the change's sample and
// one sample before it), the first and the last included.
function momentsFor(changes, rate, samples) {
  const moments = ['0', '0.5', '3.25', '7', '12.345678', String(Math.floor(samples / rate) + 5)];
  const later = [...new Set(changes.filter(c => c.sample > 0).map(c => c.sample))];
  const picks = later.length <= 6 ? later : [0, 1, 2, 3, 4, 5].map(i => later[Math.floor(i * (later.length - 1) / 5)]);
  for (const s of picks) moments.push(momentOfSample(s, rate), momentOfSample(s - 1, rate));
  return moments;
}

const readState = `(() => {
  const withNote = [...document.querySelectorAll('[data-note]')];
  return {
    notes: withNote.map(e => Number(e.dataset.note)),
    onlyKeys: withNote.every(e => e.classList.contains('key')) && document.querySelectorAll('.key').length === withNote.length,
    held: withNote.filter(e => e.classList.contains('held')).map(e => Number(e.dataset.note)).sort((a, b) => a - b),
    strayHeld: document.querySelectorAll('.held:not([data-note])').length,
  };
})()`;

const timings = `(() => {
  const paint = performance.getEntriesByName('first-contentful-paint')[0];
  const start = performance.getEntriesByName('keyboard-start')[0], ready = performance.getEntriesByName('keyboard-ready')[0];
  return { firstPaint: paint ? paint.startTime : -1, ready: ready ? ready.startTime : -1, script: start && ready ? ready.startTime - start.startTime : -1 };
})()`;

// Moves the slider to the middle of the song, lets it go, and waits for the frame after it.
const scrub = `new Promise(resolve => {
  const slider = document.getElementById('time'), start = performance.now();
  slider.value = String(Number(slider.max) / 2);
  slider.dispatchEvent(new Event('input'));
  const handled = performance.now();
  slider.dispatchEvent(new Event('change'));
  requestAnimationFrame(() => requestAnimationFrame(() => resolve({ handler: handled - start, frame: performance.now() - start })));
})`;

// Plays at 4x for a moment of wall time from where the page is, then pauses with the button.
const playAWhile = `new Promise(resolve => {
  const button = document.getElementById('play'), speed = document.getElementById('speed');
  speed.value = '4';
  speed.dispatchEvent(new Event('change'));
  const start = performance.now();
  button.click();
  const playing = button.textContent;
  setTimeout(() => {
    const seconds = (performance.now() - start) / 1000;
    button.click();
    requestAnimationFrame(() => resolve({ playing, paused: button.textContent, seconds }));
  }, 400);
})`;

// The moment that the address names, as a paused page writes it there.
const momentInAddress = "(/^#t=(\\d+(?:\\.\\d+)?)$/.exec(location.hash) || [])[1] || null";

const goTo = moment => `new Promise(resolve => {
  addEventListener('hashchange', () => requestAnimationFrame(() => resolve()), { once: true });
  location.hash = '#t=${moment}';
})`;

// Checks one page against its CSV; returns the page for more checks.
async function checkPage(browser, name, pageFile, changes, expectedNotes, screenshotAt) {
  const page = await browser.newPage(1400, 900);
  const url = 'file://' + path.resolve(pageFile);
  const song = JSON.parse(/<script type="application\/json" id="song">([^<]*)<\/script>/.exec(fs.readFileSync(pageFile, 'utf8'))[1]);
  const moments = momentsFor(changes, song.rate, song.samples);
  console.log(name + ': ' + path.basename(pageFile) + ', ' + fs.statSync(pageFile).size + ' bytes, ' + changes.length +
              ' CSV rows, ' + moments.length + ' moments');
  // The first moment opens the page fresh at that address; the others come as changes of the address.
  for (let i = 0; i < moments.length; ++i) {
    if (i === 0) {
      await page.open(url + '#t=' + moments[0]);
      await page.evaluate('new Promise(r => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r, 50))))');
      const t = await page.evaluate(timings);
      console.log(`  first paint ${t.firstPaint.toFixed(1)} ms, page ready ${t.ready.toFixed(1)} ms after navigation start ` +
                  `(its script ${t.script.toFixed(1)} ms)`);
      const state = await page.evaluate(readState);
      check(JSON.stringify([...state.notes].sort((a, b) => a - b)) === JSON.stringify(expectedNotes),
            name + ': the keys carry data-note ' + expectedNotes[0] + ' to ' + expectedNotes[expectedNotes.length - 1]);
      check(state.onlyKeys && state.strayHeld === 0, name + ': only key elements carry data-note and held');
    } else {
      await page.evaluate(goTo(moments[i]));
    }
    const state = await page.evaluate(readState);
    const sample = Math.min(sampleOfMoment(moments[i], song.rate), song.samples);
    const expected = heldAt(changes, sample);
    check(JSON.stringify(state.held) === JSON.stringify(expected),
          `${name} at #t=${moments[i]} (sample ${sample}): held ${JSON.stringify(state.held)}, CSV ${JSON.stringify(expected)}`);
  }
  // Scrubbing and playing move the moment; paused, the address names it and the keys are the CSV's there.
  const heldAtAddress = async what => {
    const moment = await page.evaluate(momentInAddress);
    if (!check(moment !== null, name + ': after ' + what + ' the address names the moment')) return null;
    const sample = sampleOfMoment(moment, song.rate), state = await page.evaluate(readState);
    check(JSON.stringify(state.held) === JSON.stringify(heldAt(changes, sample)),
          `${name} after ${what}, at #t=${moment} (sample ${sample}): held ${JSON.stringify(state.held)}, CSV ${JSON.stringify(heldAt(changes, sample))}`);
    return sample;
  };
  const s = await page.evaluate(scrub);
  console.log(`  scrub to the middle: handler ${s.handler.toFixed(2)} ms, next frame ${s.frame.toFixed(1)} ms`);
  const middle = await heldAtAddress('a scrub');
  check(Math.abs(middle - song.samples / 2) <= 1, name + ': the scrub went to the middle: sample ' + middle);
  if (song.samples - middle > 4 * song.rate) {  // room for 1.6 s of song and a slow frame
    const played = await page.evaluate(playAWhile);
    check(played.playing === 'Pause' && played.paused === 'Play', name + ': the button plays and pauses ' + JSON.stringify(played));
    const after = await heldAtAddress('playing'), advanced = (after - middle) / song.rate;
    // The moment paused on is that of the last frame shown: within a few frames of four times the wall time.
    check(advanced <= 4 * played.seconds + 0.01 && advanced >= 4 * (played.seconds - 0.25),
          `${name}: playing at 4x for ${played.seconds.toFixed(3)} s moved the moment by ${advanced.toFixed(3)} s`);
  }
  const keys = await page.evaluate(`(() => {
    const box = e => e.getBoundingClientRect(), white = box(document.querySelector('.white')), black = box(document.querySelector('.black'));
    return { white: [white.width, white.height], black: [black.width, black.height],
             raised: Number(getComputedStyle(document.querySelector('.black')).zIndex) > Number(getComputedStyle(document.querySelector('.white')).zIndex) };
  })()`);
  check(keys.black[0] < keys.white[0] && keys.black[1] < keys.white[1] && keys.raised,
        name + ': black keys narrower, shorter and above the whites ' + JSON.stringify(keys));
  if (screenshotAt !== undefined) {
    await page.evaluate(goTo(screenshotAt));
    const file = path.join(args.out, name + '.png');
    await page.screenshot(file);
    console.log('  screenshot at #t=' + screenshotAt + ': ' + file);
  }
  check(page.requests.every(u => u.startsWith(url.split('#')[0])), name + ': no request but the page: ' + page.requests.join(' '));
  check(page.errors.length === 0, name + ': no script error: ' + page.errors.join('; '));
  return page;
}

// Runs a program of the build in the output folder, through the runner (wine) if there is one. Files
// are named relative to that folder: the Windows program would take an absolute /path for an option.
function runProgram(program, list) {
  const options = { cwd: args.out };
  program = path.resolve(program);
  return args.runner ? execFileSync(args.runner, [program, ...list], options) : execFileSync(program, list, options);
}

function range(from, to) { return Array.from({ length: to - from + 1 }, (_, i) => from + i); }

// A format 0 file with a track name, a lyric and one note; its texts come from the caller.
function hostileSong(texts) {
  const varLength = n => (n < 128 ? [n] : [0x80 | (n >> 7), n & 127]);
  const events = [];
  for (const [type, bytes] of texts) events.push(0, 0xFF, type, ...varLength(bytes.length), ...bytes);
  events.push(0, 0x90, 36, 100, 0x83, 0x60, 0x80, 36, 0, 0, 0xFF, 0x2F, 0);
  const length = [24, 16, 8, 0].map(shift => (events.length >> shift) & 255);
  return Buffer.from([...Buffer.from('MThd'), 0, 0, 0, 6, 0, 0, 0, 1, 1, 0xE0, ...Buffer.from('MTrk'), ...length, ...events]);
}

async function main() {
  const chromium = findChromium();
  if (!chromium) { console.log('SKIPPED: no chromium on PATH'); process.exit(77); }
  fs.rmSync(args.out, { recursive: true, force: true });
  fs.mkdirSync(args.out, { recursive: true });
  const browser = await Browser.launch(chromium);
  try {
    if (args.page) {
      const octave = Number(args.octave || 3);
      const changes = readCsv(args.csv, octave);
      const notes = [...new Set(changes.map(c => c.note))].sort((a, b) => a - b);
      await checkPage(browser, path.basename(args.page, '.html'), args.page, changes, notes, args.at || '8.5');
      return;
    }
    const out = name => path.join(args.out, name);
    runProgram(args['make-demo'], ['demo.mid']);
    const runs = [
      { name: 'one-window', octaves: [3], args: ['--octave', '3'], screenshotAt: '8.5' },
      { name: 'five-windows', octaves: range(2, 6), args: ['--octaves', '2-6'], screenshotAt: '8.5' },
    ];
    for (const run of runs) {
      runProgram(args.preview, ['demo.mid', ...run.args, '--csv', run.name + '.csv', '--html', run.name + '.html']);
      const notes = run.octaves.flatMap(o => range(12 * o, 12 * o + 11));
      await checkPage(browser, run.name, out(run.name + '.html'), readCsv(out(run.name + '.csv'), run.octaves[0]), notes, run.screenshotAt);
    }

    // The file's own texts reach the page as text, never as markup or script.
    // A Windows file name cannot hold < or >; entities show whether & is escaped.
    const hostileName = args.runner ? 'a&amp;b &lt;i&gt;x&lt;i&gt;.mid' : '<img src=x onerror=alert(3)>.mid';
    const texts = [[0x03, Buffer.from('</script><script>alert(1)</script>')], [0x05, Buffer.from('<img src=x onerror=alert(2)>&amp;')],
                   [0x01, Buffer.from([0x62, 0x61, 0x64, 0x20, 0xFF, 0xC0, 0x80, 0x20, 0xE2, 0x80, 0xA8, 0x21, 0x3C, 0x21, 0x2D, 0x2D])]];
    fs.writeFileSync(out(hostileName), hostileSong(texts));
    runProgram(args.preview, [hostileName, '--csv', 'hostile.csv', '--html', 'hostile.html']);
    const page = await checkPage(browser, 'hostile', out('hostile.html'), readCsv(out('hostile.csv'), 3), range(36, 47));
    const shown = await page.evaluate(`({ title: document.title, heading: document.querySelector('h1').textContent,
      texts: [...document.querySelectorAll('#texts li')].map(e => e.textContent),
      images: document.images.length, scripts: document.scripts.length })`);
    const expectedTexts = ['</script><script>alert(1)</script>', '<img src=x onerror=alert(2)>&amp;', 'bad \uFFFD\uFFFD\uFFFD \u2028!<!--'];
    check(shown.heading === hostileName && shown.title.startsWith(hostileName), 'the file name is shown as text: ' + JSON.stringify(shown));
    check(JSON.stringify(shown.texts) === JSON.stringify(expectedTexts), 'the texts are shown as text: ' + JSON.stringify(shown.texts));
    check(shown.images === 0 && shown.scripts === 2, 'no element from the file: ' + JSON.stringify(shown));
    check(page.dialogs.length === 0, 'no script from the file ran: ' + page.dialogs.join(', '));
  } finally {
    await browser.close();
  }
}

main().then(() => {
  console.log(failures === 0 ? 'all page checks passed' : failures + ' page checks failed');
  process.exit(failures === 0 ? 0 : 1);
}, error => {
  console.log('FAILED: ' + (error.stack || error));
  process.exit(1);
});

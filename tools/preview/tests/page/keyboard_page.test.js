// Opens the keyboard pages that yolta-preview writes in headless Chromium and checks, at chosen
// moments, that the keys marked held are exactly those whose gate the CSV of the same run holds at 1.
// Then the sound (every scheduled note against the file's note-ons), seeking, the address forms, what the
// windows leave out, and an eleven-window page at two screen sizes. Prints the time to first paint and to
// a scrub; keeps screenshots beside the outputs.
//   node keyboard_page.test.js --preview PROGRAM --make-demo PROGRAM --out FOLDER [--runner WINE-RUNNER]
//   node keyboard_page.test.js --page PAGE.html --csv GATES.csv [--octave N] --out FOLDER   (one page)
// Exit 77 when no Chromium is installed.
'use strict';
const { execFileSync } = require('child_process');
const fs = require('fs');
const path = require('path');
const { findChromium, launch, newPage } = require('./browser.js');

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
  const page = await newPage(browser, 1366, 768);
  const url = 'file://' + path.resolve(pageFile);
  const song = JSON.parse(/<script type="application\/json" id="song">([^<]*)<\/script>/.exec(fs.readFileSync(pageFile, 'utf8'))[1]);
  const moments = momentsFor(changes, song.rate, song.samples);
  console.log(name + ': ' + path.basename(pageFile) + ', ' + fs.statSync(pageFile).size + ' bytes, ' + changes.length +
              ' CSV rows, ' + moments.length + ' moments');
  // The first moment opens the page fresh at that address; the others come as changes of the address.
  for (let i = 0; i < moments.length; ++i) {
    if (i === 0) {
      await page.goto(url + '#t=' + moments[0]);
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
    await page.screenshot({ path: file });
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


// A format 0 file at 120 quarter notes a minute, 480 ticks each (a tick is 1/960 s): its events as
// [tick, ...bytes], in order.
function songFile(events) {
  const varLength = n => { const out = [n & 127]; while ((n >>= 7) > 0) out.unshift(0x80 | (n & 127)); return out; };
  const bytes = [];
  let last = 0;
  for (const [tick, ...data] of events) { bytes.push(...varLength(tick - last), ...data); last = tick; }
  bytes.push(0, 0xFF, 0x2F, 0);
  const length = [24, 16, 8, 0].map(shift => (bytes.length >> shift) & 255);
  return Buffer.from([...Buffer.from('MThd'), 0, 0, 0, 6, 0, 0, 0, 1, 1, 0xE0, ...Buffer.from('MTrk'), ...length, ...bytes]);
}

// Notes every quarter second for twelve seconds: channel 1 from note 30 up (some outside Octave 3,
// notes 36-47), a hit on channel 10 every second one, two-note chords every third; as [seconds, note, channel].
function soundSong() {
  const notes = [];
  for (let i = 0; i < 48; ++i) {
    const t = 0.25 * i;
    notes.push([t, 30 + (i % 24), 0, 30 + 2 * i]);
    if (i % 2 === 1) notes.push([t, 38 + (i % 8), 9, 100]);
    if (i % 3 === 0) notes.push([t, 43, 0, 90]);
  }
  const events = [];
  for (const [t, note, channel, velocity] of notes) {
    events.push([Math.round(960 * t), 0x90 | channel, note, velocity]);
    events.push([Math.round(960 * (t + 0.2)), 0x80 | channel, note, 0]);
  }
  events.sort((a, b) => a[0] - b[0] || (a[1] & 0xF0) - (b[1] & 0xF0));
  return { file: songFile(events), notes };
}

// Wraps the audio nodes' start before the page runs: every call is kept with its node's kind and pitch.
const recordAudio = `(() => {
  window.__starts = [];
  const Context = window.AudioContext;
  window.AudioContext = class extends Context { constructor(...a) { super(...a); window.__audio = this; } };
  for (const Node of [AudioScheduledSourceNode, AudioBufferSourceNode, OscillatorNode, ConstantSourceNode]) {
    if (!Object.prototype.hasOwnProperty.call(Node.prototype, 'start')) continue;
    const start = Node.prototype.start;
    Node.prototype.start = function (when, ...rest) {
      const pitch = this instanceof OscillatorNode ? Math.round(69 + 12 * Math.log2(this.frequency.value / 440)) : null;
      window.__starts.push({ when, pitch, at: this.context.currentTime });
      return start.call(this, when, ...rest);
    };
  }
})()`;

// Pauses with the button; returns the audio clock at that moment, less the output's latency (what is
// heard then), and the moment the address then names.
const pauseNow = `(() => { const a = window.__audio, at = a ? a.currentTime - (a.outputLatency || 0) - (a.baseLatency || 0) : null;
  document.getElementById('play').click();
  return { at, moment: (/^#t=([0-9.]+)$/.exec(location.hash) || [])[1] || null }; })()`;

const wait = ms => new Promise(r => setTimeout(r, ms));

// Plays the sound song from a moment at each speed; checks every scheduled note against the file's
// note-ons after that moment, within 10 ms of song time, none left out, and that pause schedules nothing.
async function checkSound(browser) {
  const song = soundSong();
  fs.writeFileSync(path.join(args.out, 'sound.mid'), song.file);
  runProgram(args.preview, ['sound.mid', '--html', 'sound.html']);
  const page = await newPage(browser, 1366, 768);
  await page.evaluateOnNewDocument(recordAudio);
  const url = 'file://' + path.resolve(path.join(args.out, 'sound.html'));
  // The last case resumes where the one before paused.
  let from = 0;
  for (const [at, speed] of [[2.1, 1], [4.6, 2], [1.05, 0.5], ['resume', 1]]) {
    if (at !== 'resume') {
      from = at;
      await page.goto(url + '#t=' + from);
    } else {
      from = Number(await page.evaluate(momentInAddress));
    }
    await page.select('#speed', String(speed));
    await page.evaluate('window.__starts = []');
    await page.click('#play');
    await wait(1200);
    const paused = await page.evaluate(pauseNow);
    const starts = await page.evaluate('window.__starts.slice()');
    const what = `sound from ${from} s at ${speed}x` + (at === 'resume' ? ' after a pause' : '');
    if (!check(starts.length > 0 && paused.at !== null, what + ': notes were scheduled (' + starts.length + ')')) continue;
    // Song time of audio time a: the page maps song moment m to its audio clock with slope 1/speed;
    // the anchor is read from the pause, where the address names the moment shown at that clock.
    const songOf = a => Number(paused.moment) + (a - paused.at) * speed;
    const lastScheduled = Math.max(...starts.map(x => songOf(x.when)));
    const expected = song.notes.filter(([t]) => t >= from - 1e-9 && t <= lastScheduled + 0.01)
      .map(([t, note, channel]) => ({ t, pitch: channel === 9 ? null : note }));
    const unmatched = starts.map(x => ({ t: songOf(x.when), pitch: x.pitch }));
    const missing = expected.filter(e => {
      const i = unmatched.findIndex(u => u.pitch === e.pitch && Math.abs(u.t - e.t) <= 0.010);
      if (i < 0) return true;
      unmatched.splice(i, 1);
      return false;
    });
    check(missing.length === 0 && unmatched.length === 0 && expected.length >= 3,
          `${what}: ${expected.length} note-ons expected, ${starts.length} scheduled; missing ${JSON.stringify(missing)}, ` +
          `not in the file ${JSON.stringify(unmatched.slice(0, 5))}`);
    check(starts.every(x => x.when >= x.at), what + ': no note was scheduled in the past');
    const count = await page.evaluate('window.__starts.length');
    await wait(400);
    check(await page.evaluate('window.__starts.length') === count, what + ': pause schedules nothing more');
  }
  // A seek while playing: the notes from the new moment on, and none from before it.
  await page.goto(url + '#t=1');
  await page.select('#speed', '1');
  await page.click('#play');
  await wait(300);
  await page.evaluate(`(() => { window.__starts = []; const s = document.getElementById('time'); s.value = '6.05';
    s.dispatchEvent(new Event('input')); })()`);
  await wait(600);
  const paused = await page.evaluate(pauseNow), starts = await page.evaluate('window.__starts.slice()');
  const times = starts.map(x => Number(paused.moment) + (x.when - paused.at));
  check(times.length > 0 && times.every(t => t >= 6.05 - 0.01 && song.notes.some(([nt]) => Math.abs(nt - t) <= 0.01)),
        'after a seek to 6.05 s the notes come from there on: ' + times.map(t => t.toFixed(3)).join(' '));
  // The left-out notes of Octave 3 are counted and the choices that light them named.
  const outside = song.notes.filter(([, note]) => note < 36 || note > 47).length;  // notes 30 to 53
  const text = await page.$eval('#left-out', e => e.textContent);
  check(text.startsWith(outside + ' of the file\'s ' + song.notes.length + ' notes (F#1 to F3)') && text.includes('--octaves 2-4 would light them'),
        'the page says which notes no window lights: ' + text);
  check(page.errors.length === 0, 'sound: no script error: ' + page.errors.join('; '));
  await page.close();
}

// The address forms: seconds, m:ss and h:mm:ss with fractions; anything else opens at 0:00 with a note.
async function checkAddressForms(browser, pageFile, rate) {
  const page = await newPage(browser, 1366, 768);
  const url = 'file://' + path.resolve(pageFile);
  const cases = [['7.5', 7.5 * rate], ['0:07.5', 7.5 * rate], ['0:00:12.25', 12.25 * rate], ['1:5', null], ['abc', null], ['0:75', null], ['%E0', null]];
  for (const [moment, sample] of cases) {
    await page.goto('about:blank');
    await page.goto(url + '#t=' + moment);
    const shown = await page.evaluate(`({ value: Number(document.getElementById('time').value), note: document.getElementById('note').textContent,
      visible: document.getElementById('note').getBoundingClientRect().height > 0, clock: document.getElementById('clock').textContent })`);
    if (sample === null)
      check(shown.value === 0 && shown.note.includes('0:00') && shown.visible && shown.clock.startsWith('0:00.000'),
            `#t=${moment} opens at 0:00 with a visible note: ` + JSON.stringify(shown));
    else
      check(Math.abs(shown.value * rate - sample) < 1 && shown.note === '', `#t=${moment} opens at sample ${sample}: ` + JSON.stringify(shown));
  }
  await page.close();
}

// Clicks on the roll, zoom and the keys that step through the song; each lands where it should.
async function checkSeeking(browser, pageFile, duration) {
  const page = await newPage(browser, 1366, 768);
  await page.goto('file://' + path.resolve(pageFile) + '#t=0');
  const moment = async () => Number((/#t=([0-9.]+)$/.exec(await page.evaluate('location.hash')) || [])[1]);
  const box = await page.$eval('#rollbox', e => { const r = e.getBoundingClientRect(); return { left: r.left + e.clientLeft, top: r.top, width: e.clientWidth }; });
  const gutter = 54, plotW = box.width - gutter - 10, span = Math.min(30, duration);
  const clickAt = (share, y = 60) => page.mouse.click(box.left + gutter + share * plotW, box.top + y);
  await clickAt(0.5);
  const half = await moment();
  check(Math.abs(half - span / 2) <= span / plotW, `a click in the middle of the roll seeks to ${half} s (${span / 2} s)`);
  await page.click('#zoom-in');
  // The zoom keeps the moment where it was on screen, so the same click lands on it again.
  await clickAt(0.5);
  check(Math.abs(await moment() - half) <= span / plotW, 'after zooming in, the middle is still ' + half + ' s: ' + await moment());
  await clickAt(0.75);
  const quarter = await moment(), zoomed = span / 1.5;
  check(Math.abs(quarter - (half + zoomed / 4)) <= span / plotW, `zoomed in, a click a quarter further seeks ${zoomed / 4} s on: ${quarter}`);
  await page.mouse.move(box.left + gutter + 0.2 * plotW, box.top + 60);
  await page.mouse.down();
  await page.mouse.move(box.left + gutter + 0.4 * plotW, box.top + 60, { steps: 4 });
  await page.mouse.up();
  const dragged = await moment(), zoomedFrom = half - zoomed / 2;
  check(Math.abs(dragged - (zoomedFrom + 0.4 * zoomed)) <= span / plotW, 'a drag ends where it lets go: ' + dragged);
  // The keys step the same with the page focused and with the time slider focused.
  for (const [key, by, focus] of [['ArrowRight', 1, null], ['ArrowLeft', -1, null], ['PageUp', 10, null], ['PageDown', -10, null],
    ['ArrowRight', 1, '#time'], ['ArrowDown', -1, '#time'], ['PageUp', 10, '#time']]) {
    if (focus) await page.focus(focus); else await page.evaluate('document.activeElement && document.activeElement.blur()');
    const before = await moment();
    await page.keyboard.press(key);
    const after = await moment();
    check(Math.abs(after - Math.min(Math.max(before + by, 0), duration)) < 1e-3, `${key} on ${focus || 'the page'} moves ${by} s: ${before} to ${after}`);
  }
  // Hovering a held bar names its key; the bar of the note at the moment shown is under the cursor.
  await page.evaluate(goTo('8.5'));
  const bar = await page.evaluate(`(() => { const el = document.querySelector('#keyboard .held'); return el && Number(el.dataset.note); })()`);
  if (check(bar !== null, 'a key is held at ' + await moment() + ' s to hover')) {
    const cursorX = await page.$eval('#cursor', e => e.getBoundingClientRect().left + 1);
    const tips = [];
    for (let y = box.top + 20; y < box.top + 400; y += 2) {
      await page.mouse.move(cursorX, y);
      const tip = await page.$eval('#tip', e => (e.hidden ? null : e.textContent));
      if (tip) tips.push(tip);
    }
    const name = await page.$eval(`[data-note="${bar}"]`, e => e.title);
    check(tips.includes(name), `hovering the roll at the cursor names the held ${name}: ${[...new Set(tips)].join(', ')}`);
  }
  check(page.errors.length === 0, 'seeking: no script error: ' + page.errors.join('; '));
  await page.close();
}

// The eleven-window page at a laptop's and a desktop's size, and an older screen's: every key, label, control and the roll's
// box inside the screen, no two labels overlapping or cut; screenshots paused and playing.
async function checkLayout(browser, pageFile, name) {
  for (const [width, height] of [[1366, 768], [1920, 1080], [1024, 768]]) {
    const page = await newPage(browser, width, height);
    await page.goto('file://' + path.resolve(pageFile) + '#t=8.5');
    const layout = await page.evaluate(`(() => {
      const box = e => { const r = e.getBoundingClientRect(); return { left: r.left, top: r.top, right: r.right, bottom: r.bottom }; };
      const what = e => e.id || e.className || e.tagName;
      const outside = [], overlaps = [], cut = [];
      const els = [...document.querySelectorAll('.key, .window, #controls > *, #controls button, #rollbox, .legend')];
      for (const e of els) { const r = box(e); if (r.left < 0 || r.top < 0 || r.right > innerWidth + 0.5 || r.bottom > innerHeight + 0.5) outside.push(what(e) + JSON.stringify(r)); }
      const labels = [...document.querySelectorAll('.window')];
      for (const l of labels) {
        if (l.scrollWidth > l.clientWidth + 1) cut.push(l.textContent);
        for (const child of l.querySelectorAll('*')) { const c = box(child), r = box(l); if (c.right > r.right + 0.5) cut.push(l.textContent); }
      }
      for (let i = 0; i < labels.length; ++i) for (let j = i + 1; j < labels.length; ++j) {
        const a = box(labels[i]), b = box(labels[j]);
        if (a.left < b.right - 0.5 && b.left < a.right - 0.5 && a.top < b.bottom - 0.5 && b.top < a.bottom - 0.5) overlaps.push(labels[i].textContent + ' / ' + labels[j].textContent);
      }
      return { outside, overlaps, cut, keys: document.querySelectorAll('.key').length, scroll: document.documentElement.scrollHeight - innerHeight };
    })()`);
    const where = `${name} at ${width}x${height}`;
    check(layout.keys === 132, where + ': eleven windows of keys');
    check(layout.outside.length === 0 && layout.scroll <= 0, where + ': everything inside the screen: ' + layout.outside.slice(0, 4).join(' ') + ' scroll ' + layout.scroll);
    check(layout.overlaps.length === 0 && layout.cut.length === 0, where + ': labels apart and whole: ' + [...layout.overlaps, ...layout.cut].slice(0, 4).join('; '));
    // Opened, the file's texts take room from the roll, which redraws to fit what is left.
    await page.click('#texts summary');
    await page.evaluate('new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)))');
    const opened = await page.evaluate(`(() => { const box = document.getElementById('rollbox'), canvas = document.getElementById('roll');
      return { texts: document.getElementById('texts').getBoundingClientRect().bottom, box: box.clientHeight, canvas: canvas.clientHeight }; })()`);
    check(opened.texts <= height + 0.5 && opened.canvas === opened.box, where + ': with the texts open the roll fits what is left ' + JSON.stringify(opened));
    await page.click('#texts summary');
    const paused = path.join(args.out, `${name}-${width}x${height}-paused.png`), playing = path.join(args.out, `${name}-${width}x${height}-playing.png`);
    await page.screenshot({ path: paused });
    await page.goto('file://' + path.resolve(pageFile) + '#t=8.1');  // into the chord held from 8 s
    await page.click('#play');
    await wait(700);
    await page.screenshot({ path: playing });
    console.log('  screenshots: ' + paused + ', ' + playing);
    check(page.errors.length === 0, where + ': no script error: ' + page.errors.join('; '));
    await page.close();
  }
}

async function main() {
  const chromium = findChromium();
  if (!chromium) { console.log('SKIPPED: no chromium on PATH'); process.exit(77); }
  fs.rmSync(args.out, { recursive: true, force: true });
  fs.mkdirSync(args.out, { recursive: true });
  const browser = await launch(chromium);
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

    const five = out('five-windows.html'), fiveSong = JSON.parse(/id="song">([^<]*)</.exec(fs.readFileSync(five, 'utf8'))[1]);
    await checkAddressForms(browser, five, fiveSong.rate);
    await checkSeeking(browser, five, fiveSong.samples / fiveSong.rate);
    const fivePage = await newPage(browser, 1366, 768);
    await fivePage.goto('file://' + path.resolve(five));
    const title = await fivePage.$eval('[data-note="60"]', e => e.title);
    check(title === 'C4 \u00b7 note 60 \u00b7 Octave 5 \u00b7 output C', 'a key names itself: ' + title);
    await fivePage.close();
    await checkSound(browser);
    runProgram(args.preview, ['demo.mid', '--octaves', '0-10', '--csv', 'eleven-windows.csv', '--html', 'eleven-windows.html']);
    await checkPage(browser, 'eleven-windows', out('eleven-windows.html'), readCsv(out('eleven-windows.csv'), 0), range(0, 131));
    await checkLayout(browser, out('eleven-windows.html'), 'eleven-windows');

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

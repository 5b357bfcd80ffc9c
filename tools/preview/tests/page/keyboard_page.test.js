// Opens the keyboard pages that yolta-preview writes in headless Chromium, under node's test runner: at
// chosen moments the keys marked held are exactly those whose gate the CSV of the same run holds at 1;
// then the sound (every voice against the file's notes), seeking and the roll's view, the address forms,
// the layout on a phone and on screens, what a screen reader gets, and that no text of the file becomes
// markup. Prints the time to first paint and to a scrub; keeps screenshots beside the outputs.
//   node keyboard_page.test.js --preview PROGRAM --make-demo PROGRAM --out FOLDER [--runner WINE-RUNNER]
//   node keyboard_page.test.js --page PAGE.html --csv GATES.csv [--octave N] --out FOLDER   (one page)
// Exit 77 when no Chromium is installed.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const http = require('http');
const path = require('path');
const { findChromium, launch, newPage } = require('./browser.js');
const F = require('./fixtures.js');

const args = {};
for (let i = 2; i + 1 < process.argv.length; i += 2) args[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
const chromium = findChromium();
if (!chromium) { console.log('SKIPPED: no chromium on PATH'); process.exit(77); }

const out = name => path.join(args.out, name);
const url = (file, hash = '') => 'file://' + path.resolve(file) + hash;
const run = list => F.runProgram(args.preview, list, args.out, args.runner);
const wait = ms => new Promise(r => setTimeout(r, ms));
const settle = page => page.evaluate('new Promise(r => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r, 50))))');
let browser;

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
  if (location.hash === '#t=${moment}') { resolve(); return; }
  addEventListener('hashchange', () => requestAnimationFrame(() => resolve()), { once: true });
  location.hash = '#t=${moment}';
})`;

// One page against its CSV: every moment looked at, a scrub, a play at 4x; returns the page open.
async function checkPage(name, pageFile, changes, expectedNotes, screenshotAt) {
  const page = await newPage(browser, 1366, 768);
  const song = F.songOf(pageFile), moments = F.momentsFor(changes, song.rate, song.samples);
  console.log(name + ': ' + path.basename(pageFile) + ', ' + fs.statSync(pageFile).size + ' bytes, ' + changes.length +
              ' CSV rows, ' + moments.length + ' moments');
  // The first moment opens the page fresh at that address; the others come as changes of the address.
  for (let i = 0; i < moments.length; ++i) {
    if (i === 0) {
      await page.goto(url(pageFile, '#t=' + moments[0]));
      await settle(page);
      const t = await page.evaluate(timings);
      console.log(`  first paint ${t.firstPaint.toFixed(1)} ms, page ready ${t.ready.toFixed(1)} ms after navigation start ` +
                  `(its script ${t.script.toFixed(1)} ms)`);
      const state = await page.evaluate(readState);
      assert.deepEqual([...state.notes].sort((a, b) => a - b), expectedNotes, name + ': the keys carry data-note');
      assert.ok(state.onlyKeys && state.strayHeld === 0, name + ': only key elements carry data-note and held');
    } else {
      await page.evaluate(goTo(moments[i]));
    }
    const state = await page.evaluate(readState);
    const sample = Math.min(F.sampleOfMoment(moments[i], song.rate), song.samples);
    assert.deepEqual(state.held, F.heldAt(changes, sample), `${name} at #t=${moments[i]} (sample ${sample}): held keys against the CSV`);
  }
  // Scrubbing and playing move the moment; paused, the address names it and the keys are the CSV's there.
  const heldAtAddress = async what => {
    const moment = await page.evaluate(momentInAddress);
    assert.notEqual(moment, null, name + ': after ' + what + ' the address names the moment');
    const sample = F.sampleOfMoment(moment, song.rate), state = await page.evaluate(readState);
    assert.deepEqual(state.held, F.heldAt(changes, sample), `${name} after ${what}, at #t=${moment} (sample ${sample})`);
    return sample;
  };
  const s = await page.evaluate(scrub);
  console.log(`  scrub to the middle: handler ${s.handler.toFixed(2)} ms, next frame ${s.frame.toFixed(1)} ms`);
  const middle = await heldAtAddress('a scrub');
  assert.ok(Math.abs(middle - song.samples / 2) <= 1, name + ': the scrub went to the middle: sample ' + middle);
  if (song.samples - middle > 4 * song.rate) {  // room for 1.6 s of song and a slow frame
    const played = await page.evaluate(playAWhile);
    assert.ok(played.playing === 'Pause' && played.paused === 'Play', name + ': the button plays and pauses ' + JSON.stringify(played));
    const advanced = (await heldAtAddress('playing') - middle) / song.rate;
    // The moment paused on is that of the last frame shown: within a few frames of four times the wall time.
    assert.ok(advanced <= 4 * played.seconds + 0.01 && advanced >= 4 * (played.seconds - 0.25),
              `${name}: playing at 4x for ${played.seconds.toFixed(3)} s moved the moment by ${advanced.toFixed(3)} s`);
  }
  const keys = await page.evaluate(`(() => {
    const box = e => e.getBoundingClientRect(), white = box(document.querySelector('.white')), black = box(document.querySelector('.black'));
    return { white: [white.width, white.height], black: [black.width, black.height],
             raised: Number(getComputedStyle(document.querySelector('.black')).zIndex) > Number(getComputedStyle(document.querySelector('.white')).zIndex) };
  })()`);
  assert.ok(keys.black[0] < keys.white[0] && keys.black[1] < keys.white[1] && keys.raised, name + ': black keys narrower, shorter and above the whites');
  if (screenshotAt !== undefined) {
    await page.evaluate(goTo(screenshotAt));
    await page.screenshot({ path: out(name + '.png') });
    console.log('  screenshot at #t=' + screenshotAt + ': ' + out(name + '.png'));
  }
  assert.ok(page.requests.every(u => u.startsWith(url(pageFile).split('#')[0])), name + ': no request but the page: ' + page.requests.join(' '));
  assert.deepEqual(page.errors, [], name + ': no script error');
  return page;
}

// The audio graph as the page builds it, recorded before the page runs: every source started, with its
// pitch (oscillators), its envelope (the first gain node it feeds) and the note-off the envelope was given
// (its first fall to 0), every stop and whether a ramp to 0 had ended by then, and every gain set at once.
const recordAudio = `(() => {
  const log = window.__audio = { context: null, starts: [], stops: [], gainValueSets: 0, master: null };
  const Context = window.AudioContext;
  window.AudioContext = class extends Context { constructor(...a) { super(...a); log.context = this; } };
  const feeds = new WeakMap(), gainOf = new WeakMap(), events = new WeakMap();
  const connect = AudioNode.prototype.connect;
  AudioNode.prototype.connect = function (target, ...rest) {
    if (!feeds.has(this)) feeds.set(this, []);
    feeds.get(this).push(target);
    if (target instanceof DynamicsCompressorNode && this instanceof GainNode) log.master = this;
    return connect.call(this, target, ...rest);
  };
  const createGain = BaseAudioContext.prototype.createGain;
  BaseAudioContext.prototype.createGain = function () { const g = createGain.call(this); gainOf.set(g.gain, g); events.set(g, []); return g; };
  for (const name of ['setValueAtTime', 'linearRampToValueAtTime', 'exponentialRampToValueAtTime', 'setTargetAtTime', 'cancelScheduledValues', 'cancelAndHoldAtTime']) {
    const f = AudioParam.prototype[name];
    AudioParam.prototype[name] = function (...a) {
      const g = gainOf.get(this);
      if (g) events.get(g).push(name.startsWith('cancel') ? { name, time: a[0] } : { name, value: a[0], time: a[1], tau: a[2] });
      return f.apply(this, a);
    };
  }
  const value = Object.getOwnPropertyDescriptor(AudioParam.prototype, 'value');
  Object.defineProperty(AudioParam.prototype, 'value', { configurable: true, get() { return value.get.call(this); },
    set(v) { if (gainOf.has(this)) ++log.gainValueSets; value.set.call(this, v); } });
  const envelopeOf = node => {
    const queue = [node];
    while (queue.length > 0) for (const t of feeds.get(queue.shift()) || []) { if (t instanceof GainNode) return t; queue.push(t); }
    return null;
  };
  // The last change of level scheduled before a stop must be a fall to 0 that is over by then (a
  // target of 0 once three time constants have passed).
  const rampedBy = (env, when) => {
    const levels = (env ? events.get(env) : []).filter(e => !e.name.startsWith('cancel'));
    const last = levels[levels.length - 1];
    if (!last || last.value !== 0) return false;
    if (last.name === 'setTargetAtTime') return last.time + 3 * last.tau <= when + 1e-6;
    return last.name !== 'setValueAtTime' && last.time <= when + 1e-6;
  };
  for (const Node of [AudioScheduledSourceNode, AudioBufferSourceNode, OscillatorNode, ConstantSourceNode]) {
    if (Object.prototype.hasOwnProperty.call(Node.prototype, 'start')) {
      const start = Node.prototype.start;
      Node.prototype.start = function (when, ...rest) {
        const pitch = this instanceof OscillatorNode ? Math.round(69 + 12 * Math.log2(this.frequency.value / 440)) : null;
        log.starts.push({ when: when ?? this.context.currentTime, pitch, at: this.context.currentTime, env: envelopeOf(this) });
        return start.call(this, when, ...rest);
      };
    }
    if (Object.prototype.hasOwnProperty.call(Node.prototype, 'stop')) {
      const stop = Node.prototype.stop;
      Node.prototype.stop = function (when, ...rest) {
        const at = when ?? this.context.currentTime;
        log.stops.push({ when: at, ramped: rampedBy(envelopeOf(this), at) });
        return stop.call(this, when, ...rest);
      };
    }
  }
  window.__voices = () => log.starts.map(s => {
    const release = (events.get(s.env) || []).find(e => e.name === 'setTargetAtTime' && e.value === 0);
    return { when: s.when, at: s.at, pitch: s.pitch, release: release ? release.time : null };
  });
  window.__masterEvents = () => (log.master ? events.get(log.master).map(e => ({ ...e })) : []);
})()`;

// Pauses with the button; returns the audio clock at that moment, less the output's latency (what is
// heard then), and the moment the address then names.
const pauseNow = `(() => { const a = window.__audio.context, at = a ? a.currentTime - (a.outputLatency || 0) - (a.baseLatency || 0) : null;
  document.getElementById('play').click();
  return { at, moment: (/^#t=([0-9.]+)$/.exec(location.hash) || [])[1] || null }; })()`;

// The sound song: notes every quarter second for twelve seconds on channel 1 from note 30 up (some
// outside Octave 3, notes 36-47; every fourth one short, 15 ms of real time at 4x), a drum hit on channel 10 every second one (drums of noise alone, whose
// hits start no oscillator), two-note chords every third, and three long notes on channels 2 and 3 that
// are held through most of it; as [seconds, note, channel, velocity, length].
function soundNotes() {
  const notes = [], drums = [39, 42, 44, 46, 49, 54, 69, 70];
  for (let i = 0; i < 48; ++i) {
    const t = 0.25 * i;
    notes.push([t, 30 + (i % 24), 0, 30 + 2 * i, i % 4 === 2 ? 0.06 : 0.2]);
    if (i % 2 === 1) notes.push([t, drums[(i >> 1) % 8], 9, 100, 0.2]);
    if (i % 3 === 0) notes.push([t, 43, 0, 90, 0.2]);
  }
  notes.push([1, 60, 1, 80, 10], [1, 64, 1, 80, 10], [3, 72, 2, 70, 6]);
  return notes;
}

// Matches the voices started by a play from `from` (song seconds) against the file's notes: the pitched
// notes already sounding at `from` start with it, every note-on after it at its time (within 10 ms of
// song time), each drum hit too; and each pitched voice's note-off comes at its note's end.
function matchVoices(voices, notes, from, speed, songOf) {
  const lastScheduled = Math.max(...voices.map(v => songOf(v.when)));
  const expected = notes.filter(([t, , channel, , length]) => (t >= from - 1e-9 && t <= lastScheduled + 0.01) ||
    (channel !== 9 && t < from - 1e-9 && t + length > from + 1e-9))
    .map(([t, note, channel, , length]) => ({ t: Math.max(t, from), pitch: channel === 9 ? null : note, end: t + length }));
  const unmatched = voices.map(v => ({ t: songOf(v.when), pitch: v.pitch, length: v.release === null ? null : (v.release - v.when) * speed }));
  const lateOffs = [];
  const missing = expected.filter(e => {
    const i = unmatched.findIndex(u => u.pitch === e.pitch && Math.abs(u.t - e.t) <= 0.010);
    if (i < 0) return true;
    const [u] = unmatched.splice(i, 1);
    if (e.pitch !== null && Math.abs(u.length - (e.end - e.t)) > 0.010) lateOffs.push({ note: e, length: u.length });
    return false;
  });
  return { expected, missing, unmatched, lateOffs };
}

// The sound: plays from moments at each speed, resumes after a pause, seeks and changes speed while
// playing; each time the notes held there start with the moment, every note-on comes at its time and
// every note-off at its end, pause schedules nothing more, nothing stops without a fade, and the volume
// and Mute ramp.
async function checkSound() {
  const notes = soundNotes();
  fs.writeFileSync(out('sound.mid'), F.midiFile(F.noteEvents(notes)));
  run(['sound.mid', '--html', 'sound.html']);
  const page = await newPage(browser, 1366, 768);
  await page.evaluateOnNewDocument(recordAudio);
  await page.goto(url(out('sound.html'), '#t=1.5'));
  await page.click('#play');  // the audio clock starts running
  await wait(400);
  await page.evaluate(pauseNow);
  let from = 0;
  for (const [at, speed] of [[2.1, 1], [4.6, 2], [5.3, 4], [1.05, 0.5], ['resume', 1]]) {
    if (at === 'resume') from = Number(await page.evaluate(momentInAddress));
    else { from = at; await page.evaluate(goTo(from)); }
    await page.select('#speed', String(speed));
    await page.evaluate('window.__audio.starts.length = 0');
    await page.click('#play');
    await wait(1200);
    const paused = await page.evaluate(pauseNow), voices = await page.evaluate('window.__voices()');
    const what = `sound from ${from} s at ${speed}x` + (at === 'resume' ? ' after a pause' : '');
    assert.ok(voices.length > 0 && paused.at !== null, what + ': notes were scheduled');
    // Song time of audio time a: the page maps song moment m to its audio clock with slope 1/speed;
    // the anchor is read from the pause, where the address names the moment shown at that clock.
    const songOf = a => Number(paused.moment) + (a - paused.at) * speed;
    const m = matchVoices(voices, notes, from, speed, songOf);
    assert.ok(m.expected.some(e => e.t === from && e.pitch !== null), what + ': some notes are held there');
    assert.deepEqual(m.missing, [], `${what}: ${m.expected.length} voices expected, ${voices.length} started`);
    assert.deepEqual(m.unmatched, [], what + ': no voice of a note not in the file');
    assert.deepEqual(m.lateOffs, [], what + ': every note-off within 10 ms of its note\'s end');
    assert.ok(voices.every(v => v.when >= v.at), what + ': no note was scheduled in the past');
    const count = await page.evaluate('window.__audio.starts.length');
    await wait(400);
    assert.equal(await page.evaluate('window.__audio.starts.length'), count, what + ': pause schedules nothing more');
  }
  // A seek, then a change of speed, while playing: the notes held at the new moment start with it.
  await page.evaluate(goTo('1'));
  await page.select('#speed', '1');
  await page.click('#play');
  await wait(300);
  for (const change of ['seek', 'speed']) {
    const before = await page.evaluate(`(() => { window.__audio.starts.length = 0; const c = window.__audio.context;
      const at = c.currentTime - (c.outputLatency || 0) - (c.baseLatency || 0);
      const moment = Number(document.getElementById('time').value);
      if (${change === 'seek'}) { const s = document.getElementById('time'); s.value = '6.05'; s.dispatchEvent(new Event('input')); }
      else { const s = document.getElementById('speed'); s.value = '2'; s.dispatchEvent(new Event('change')); }
      return { at, moment }; })()`);
    await wait(600);
    const voices = await page.evaluate('window.__voices()');
    const speed = change === 'seek' ? 1 : 2, start = Math.min(...voices.map(v => v.when));
    const moment = change === 'seek' ? 6.05 : before.moment + (start - 0.05 - before.at);  // the page anchors 50 ms ahead
    const held = notes.filter(([t, , channel, , length]) => channel !== 9 && t < moment - 0.02 && t + length > moment + 0.02).map(n => n[1]);
    const atStart = voices.filter(v => Math.abs(v.when - start) < 1e-6).map(v => v.pitch);
    assert.ok(held.length >= 2 && held.every(p => atStart.includes(p)), `after a ${change} while playing the held notes ${held} start: ${atStart}`);
    if (change === 'seek') {
      const m = matchVoices(voices, notes, 6.05, 1, a => 6.05 + (a - start));
      assert.deepEqual([m.missing, m.unmatched], [[], []], 'after a seek the notes come from there on, none from before');
    }
    const ons = voices.filter(v => v.pitch !== null && v.when > start + 0.01).map(v => v.when);
    assert.ok(ons.length >= 2, `after a ${change}, notes follow`);
    assert.ok(ons.every((w, i) => i === 0 || Math.abs(((w - ons[0]) * speed * 4) - Math.round((w - ons[0]) * speed * 4)) < 0.04),
              `after a ${change}, the note-ons keep the song's quarter seconds at ${speed}x`);
  }
  // Volume and Mute ramp the sound's level; no gain of the sound is ever set at once.
  const master = await page.evaluate(`(() => { const mute = document.getElementById('mute'), volume = document.getElementById('volume');
    const at = window.__audio.context.currentTime, n = window.__masterEvents().length;
    mute.click();
    const muted = window.__masterEvents().slice(n);
    mute.click();
    volume.value = '0.3'; volume.dispatchEvent(new Event('input'));
    return { at, muted, after: window.__masterEvents().slice(n), label: mute.textContent, pressed: mute.getAttribute('aria-pressed') }; })()`);
  assert.deepEqual(master.muted.map(e => [e.name, e.value]), [['setTargetAtTime', 0]], 'Mute ramps the level to 0');
  assert.ok(master.muted[0].tau > 0 && master.muted[0].time >= master.at, 'from now on');
  assert.deepEqual(master.after.map(e => [e.name, e.value]), [['setTargetAtTime', 0], ['setTargetAtTime', 0.6], ['setTargetAtTime', 0.3]]);
  assert.deepEqual([master.label, master.pressed], ['Mute', 'false'], 'Mute keeps its name');
  await page.evaluate(pauseNow);
  const log = await page.evaluate('({ stops: window.__audio.stops, sets: window.__audio.gainValueSets })');
  assert.ok(log.stops.length > 50, 'voices were stopped: ' + log.stops.length);
  assert.deepEqual(log.stops.filter(s => !s.ramped), [], 'every stop comes after a fade to 0');
  assert.equal(log.sets, 0, 'no gain is set at once');
  assert.deepEqual(page.errors, [], 'sound: no script error');
  await page.close();
}

// The drums, rendered offline by the page's own synth: how often the sound crosses zero in its first
// tenth of a second (twice its pitch for a tone, higher for brighter noise), and how long it rings.
async function drumSounds(notes) {
  const page = await newPage(browser, 800, 600);
  await page.goto(url(out('one-window.html')));
  const sounds = await page.evaluate(`(async notes => {
    const out = {};
    for (const note of notes) {
      const rate = 48000, context = new OfflineAudioContext(1, 3 * rate, rate);
      YpSynth.drum(context, context.destination, note, 0, 1);
      const data = (await context.startRendering()).getChannelData(0);
      let crossings = 0, peak = 0, last = 0;
      for (let i = 1; i < rate / 10; ++i) if ((data[i - 1] < 0) !== (data[i] < 0)) ++crossings;
      for (const x of data) peak = Math.max(peak, Math.abs(x));
      for (let i = 0; i < data.length; ++i) if (Math.abs(data[i]) > peak / 100) last = i;
      out[note] = { crossingsPerSecond: crossings * 10, rings: last / rate, peak };
    }
    return out;
  })(${JSON.stringify(notes)})`);
  await page.close();
  return sounds;
}

// The address forms: seconds, m:ss and h:mm:ss with fractions; anything else opens at 0:00 with a
// note, and a moment after the end opens at the end with one.
async function checkAddressForms(pageFile, rate, samples) {
  const page = await newPage(browser, 1366, 768);
  const end = samples / rate;
  const cases = [['7.5', 7.5 * rate], ['0:07.5', 7.5 * rate], ['0:00:12.25', 12.25 * rate], ['1:5', null], ['abc', null], ['0:75', null],
    ['%E0', null], ['99', 'end'], ['1:00:00', 'end']];
  for (const [moment, sample] of cases) {
    await page.goto('about:blank');
    await page.goto(url(pageFile, '#t=' + moment));
    const shown = await page.evaluate(`({ value: Number(document.getElementById('time').value), note: document.getElementById('note').textContent,
      visible: document.getElementById('note').getBoundingClientRect().height > 0, clock: document.getElementById('clock').textContent })`);
    if (sample === null)
      assert.ok(shown.value === 0 && shown.note.includes('0:00') && shown.visible && shown.clock.startsWith('0:00.000'),
                `#t=${moment} opens at 0:00 with a visible note: ` + JSON.stringify(shown));
    else if (sample === 'end')
      assert.ok(Math.abs(shown.value - end) < 1e-9 && shown.note.includes('after the song\'s end') && shown.note.includes(moment) && shown.visible,
                `#t=${moment} opens at the end with a visible note: ` + JSON.stringify(shown));
    else
      assert.ok(Math.abs(shown.value * rate - sample) < 1 && shown.note === '', `#t=${moment} opens at sample ${sample}: ` + JSON.stringify(shown));
  }
  await page.close();
}

// The roll's view as its text alternative says it: [from, to] in seconds.
const viewOf = async page => {
  const label = await page.$eval('#roll', e => e.getAttribute('aria-label'));
  const seconds = text => text.split(':').reduce((s, part) => 60 * s + Number(part), 0);
  const view = /from ([\d:]+) to ([\d:]+)/.exec(label);
  assert.ok(view, 'the roll names its view: ' + label);
  return [seconds(view[1]), seconds(view[2])];
};

// Clicks on the roll, zoom and the keys that step through the song; each lands where it should. The
// wheel and a drag on the time axis move the view; Home, End, + and - do what they say; Space plays
// wherever the focus is.
async function checkSeeking(pageFile, duration) {
  const page = await newPage(browser, 1366, 768);
  await page.goto(url(pageFile, '#t=0'));
  const moment = async () => Number((/#t=([0-9.]+)$/.exec(await page.evaluate('location.hash')) || [])[1]);
  const box = await page.$eval('#rollbox', e => { const r = e.getBoundingClientRect(); return { left: r.left + e.clientLeft, top: r.top + e.clientTop, width: e.clientWidth, height: e.clientHeight }; });
  const gutter = 54, plotW = box.width - gutter - 10, span = Math.min(30, duration);
  const clickAt = (share, y = 80) => page.mouse.click(box.left + gutter + share * plotW, box.top + y);
  await clickAt(0.5);
  const half = await moment();
  assert.ok(Math.abs(half - span / 2) <= span / plotW, `a click in the middle of the roll seeks to ${half} s (${span / 2} s)`);
  await page.click('#zoom-in');
  // The zoom keeps the moment where it was on screen, so the same click lands on it again.
  await clickAt(0.5);
  assert.ok(Math.abs(await moment() - half) <= span / plotW, 'after zooming in, the middle is still ' + half + ' s: ' + await moment());
  await clickAt(0.75);
  const quarter = await moment(), zoomed = span / 1.5;
  assert.ok(Math.abs(quarter - (half + zoomed / 4)) <= span / plotW, `zoomed in, a click a quarter further seeks ${zoomed / 4} s on: ${quarter}`);
  await page.mouse.move(box.left + gutter + 0.2 * plotW, box.top + 80);
  await page.mouse.down();
  await page.mouse.move(box.left + gutter + 0.4 * plotW, box.top + 80, { steps: 4 });
  await page.mouse.up();
  const dragged = await moment(), zoomedFrom = half - zoomed / 2;
  assert.ok(Math.abs(dragged - (zoomedFrom + 0.4 * zoomed)) <= span / plotW, 'a drag ends where it lets go: ' + dragged);
  // The keys step the same with the page focused and with the time slider focused.
  for (const [key, by, focus] of [['ArrowRight', 1, null], ['ArrowLeft', -1, null], ['PageUp', 10, null], ['PageDown', -10, null],
    ['ArrowRight', 1, '#time'], ['ArrowDown', -1, '#time'], ['PageUp', 10, '#time'], ['End', duration, null], ['Home', -duration, '#time']]) {
    if (focus) await page.focus(focus); else await page.evaluate('document.activeElement && document.activeElement.blur()');
    const before = await moment();
    await page.keyboard.press(key);
    const after = await moment();
    assert.ok(Math.abs(after - Math.min(Math.max(before + by, 0), duration)) < 1e-3, `${key} on ${focus || 'the page'} moves ${by} s: ${before} to ${after}`);
  }
  // + and - zoom about the moment; the wheel and Shift+wheel move the view, and so does a drag on the
  // time axis; none of them moves the moment.
  await page.evaluate(goTo('8'));
  const [from0, to0] = await viewOf(page);
  await page.keyboard.press('+');
  await settle(page);
  const [from1, to1] = await viewOf(page);
  assert.ok(to1 - from1 < to0 - from0 && from1 <= 8 && to1 >= 8, `+ zooms in about the moment: ${[from0, to0]} to ${[from1, to1]}`);
  await page.keyboard.press('-');
  await page.keyboard.press('-');
  await settle(page);
  const [from2, to2] = await viewOf(page);
  assert.ok(to2 - from2 > to1 - from1, `- zooms out: ${[from1, to1]} to ${[from2, to2]}`);
  await page.keyboard.press('+');
  await page.keyboard.press('+');
  await page.keyboard.press('+');
  await settle(page);
  const zoomedView = await viewOf(page);
  await page.mouse.move(box.left + gutter + plotW / 2, box.top + 80);
  await page.mouse.wheel({ deltaY: 200 });
  await settle(page);
  const wheeled = await viewOf(page);
  assert.ok(wheeled[0] > zoomedView[0], `the wheel moves the view on: ${zoomedView} to ${wheeled}`);
  await page.keyboard.down('Shift');
  await page.mouse.wheel({ deltaY: -200 });
  await page.keyboard.up('Shift');
  await settle(page);
  const shifted = await viewOf(page);
  assert.ok(shifted[0] < wheeled[0], `Shift+wheel moves it back: ${wheeled} to ${shifted}`);
  await page.mouse.move(box.left + gutter + 0.6 * plotW, box.top + box.height - 8);
  await page.mouse.down();
  await page.mouse.move(box.left + gutter + 0.2 * plotW, box.top + box.height - 8, { steps: 4 });
  await page.mouse.up();
  await settle(page);
  const panned = await viewOf(page);
  assert.ok(panned[0] > shifted[0], `a drag to the left on the time axis moves the view on: ${shifted} to ${panned}`);
  assert.ok(Math.abs(await moment() - 8) < 1e-3, 'moving the view keeps the moment: ' + await moment());
  // Space plays and pauses with the focus on a button (after a click on Mute), on the slider and on the speed list.
  for (const focus of ['#mute', '#time', '#speed', '#bars']) {
    if (focus === '#mute') await page.click('#mute'); else await page.focus(focus);
    const pressed = await page.$eval('#mute', e => e.getAttribute('aria-pressed'));
    const bars = await page.$eval('#bars', e => e.checked);
    await page.keyboard.press(' ');
    assert.equal(await page.$eval('#play', e => e.textContent), 'Pause', 'Space on ' + focus + ' plays');
    await page.keyboard.press(' ');
    assert.equal(await page.$eval('#play', e => e.textContent), 'Play', 'Space on ' + focus + ' pauses');
    assert.equal(await page.$eval('#mute', e => e.getAttribute('aria-pressed')), pressed, 'Space leaves Mute as it was');
    assert.equal(await page.$eval('#bars', e => e.checked), bars, 'Space leaves the bars as they were');
  }
  await page.focus('#mute');
  await page.keyboard.press('Enter');
  assert.equal(await page.$eval('#mute', e => e.getAttribute('aria-pressed')), 'false', 'a focused button keeps Enter');
  // Hovering a held bar names its key; the bar of the note at the moment shown is under the cursor.
  await page.evaluate(goTo('8.5'));
  await page.evaluate('document.activeElement && document.activeElement.blur()');
  const bar = await page.evaluate(`(() => { const el = document.querySelector('#keyboard .held'); return el && Number(el.dataset.note); })()`);
  assert.notEqual(bar, null, 'a key is held at ' + await moment() + ' s to hover');
  const cursorX = await page.$eval('#cursor', e => e.getBoundingClientRect().left + 1);
  const tips = [];
  for (let y = box.top + 20; y < box.top + 400; y += 2) {
    await page.mouse.move(cursorX, y);
    const tip = await page.$eval('#tip', e => (e.hidden ? null : e.textContent));
    if (tip) tips.push(tip);
  }
  const name = await page.$eval(`[data-note="${bar}"]`, e => e.getAttribute('aria-label').replace(/ \u00b7 held$/, ''));
  assert.ok(tips.includes(name), `hovering the roll at the cursor names the held ${name}: ${[...new Set(tips)].join(', ')}`);
  assert.deepEqual(page.errors, [], 'seeking: no script error');
  await page.close();
}

// A phone (touch, 390x844) and three screens, with the eleven-window page: every key, label and control
// inside the screen, nothing wider, no two window labels overlapping or cut, controls at least 44 px on
// the phone; screenshots paused and playing.
async function checkLayout(pageFile, name) {
  for (const [width, height, phone] of [[390, 844, true], [1366, 768, false], [1920, 1080, false], [1024, 768, false]]) {
    const page = await newPage(browser, width, height);
    if (phone) await page.setViewport({ width, height, hasTouch: true, isMobile: true, deviceScaleFactor: 2 });
    await page.goto(url(pageFile, '#t=8.5'));
    await settle(page);
    const layout = await page.evaluate(`(() => {
      const box = e => { const r = e.getBoundingClientRect(); return { left: r.left, top: r.top + scrollY, right: r.right, bottom: r.bottom + scrollY, width: r.width, height: r.height }; };
      const what = e => e.id || e.className || e.tagName;
      const outside = [], overlaps = [], cut = [], small = [];
      const els = [...document.querySelectorAll('.key, .window, #controls > *, #controls button, #controls select, #controls input, #rollbox, .legend, header')];
      for (const e of els) { const r = box(e); if (r.width > 0 && (r.left < 0 || r.right > innerWidth + 0.5)) outside.push(what(e) + JSON.stringify(r)); }
      const labels = [...document.querySelectorAll('.window')];
      for (const l of labels) if (l.scrollWidth > l.clientWidth + 1 || [...l.querySelectorAll('*')].some(c => c.scrollWidth > c.clientWidth + 1 && c.clientWidth > 0)) cut.push(l.textContent);
      for (let i = 0; i < labels.length; ++i) for (let j = i + 1; j < labels.length; ++j) {
        const a = box(labels[i]), b = box(labels[j]);
        if (a.left < b.right - 0.5 && b.left < a.right - 0.5 && a.top < b.bottom - 0.5 && b.top < a.bottom - 0.5) overlaps.push(labels[i].textContent + ' / ' + labels[j].textContent);
      }
      for (const c of document.querySelectorAll('#controls button, #controls select, #controls input[type=range], #controls .check:not([hidden])')) {
        const r = box(c); if (r.height < 44 || r.width < 44) small.push(what(c) + ' ' + r.width.toFixed(0) + 'x' + r.height.toFixed(0));
      }
      return { outside, overlaps, cut, small, keys: document.querySelectorAll('.key').length, whiteWidth: box(document.querySelector('.white')).width,
        scrollWidth: document.documentElement.scrollWidth, scroll: document.documentElement.scrollHeight - innerHeight };
    })()`);
    const where = `${name} at ${width}x${height}` + (phone ? ' (touch)' : '');
    assert.equal(layout.keys, 128, where + ': eleven windows of keys, up to note 127');
    assert.deepEqual(layout.outside, [], where + ': nothing wider than the screen');
    assert.ok(layout.scrollWidth <= width, where + ': the page is ' + layout.scrollWidth + ' px wide');
    assert.deepEqual([...layout.overlaps, ...layout.cut], [], where + ': window labels apart and whole');
    if (phone) {
      assert.deepEqual(layout.small, [], where + ': every control at least 44 px');
      assert.ok(layout.whiteWidth >= 12, where + ': white keys ' + layout.whiteWidth.toFixed(1) + ' px wide');
    } else {
      assert.ok(layout.scroll <= 0, where + ': no scrolling, ' + layout.scroll + ' px too tall');
    }
    // Opened, the file's texts take room from the roll, which redraws to fit what is left.
    await page.click('#texts summary');
    await settle(page);
    const opened = await page.evaluate(`(() => { const box = document.getElementById('rollbox'), canvas = document.getElementById('roll');
      return { texts: document.getElementById('texts').getBoundingClientRect().bottom, box: box.clientHeight, canvas: canvas.clientHeight }; })()`);
    assert.ok((phone || opened.texts <= height + 0.5) && opened.canvas === opened.box, where + ': with the texts open the roll fits what is left ' + JSON.stringify(opened));
    await page.click('#texts summary');
    const paused = out(`${name}-${width}x${height}-paused.png`), playing = out(`${name}-${width}x${height}-playing.png`);
    await page.screenshot({ path: paused, fullPage: phone });
    await page.goto(url(pageFile, '#t=8.1'));  // into the chord held from 8 s
    await page.click('#play');
    await wait(700);
    await page.screenshot({ path: playing, fullPage: phone });
    console.log('  screenshots: ' + paused + ', ' + playing);
    assert.deepEqual(page.errors, [], where + ': no script error');
    await page.close();
  }
}

// Touch on the phone: two fingers moving apart zoom in, one finger dragged along the roll seeks.
async function checkTouch(pageFile) {
  const page = await newPage(browser, 390, 844);
  await page.setViewport({ width: 390, height: 844, hasTouch: true, isMobile: true, deviceScaleFactor: 2 });
  await page.goto(url(pageFile, '#t=2'));
  await settle(page);
  const session = await page.createCDPSession();
  const box = await page.$eval('#rollbox', e => { const r = e.getBoundingClientRect(); return { left: r.left, top: r.top, width: r.width, height: r.height }; });
  const touch = (type, points) => session.send('Input.dispatchTouchEvent', { type, touchPoints: points.map(([x, y], id) => ({ x, y, id })) });
  const y = box.top + box.height / 3, mid = box.left + 54 + (box.width - 64) / 2;
  const before = await viewOf(page);
  await touch('touchStart', [[mid - 20, y], [mid + 20, y]]);
  for (let d = 20; d <= 120; d += 20) await touch('touchMove', [[mid - d, y], [mid + d, y]]);
  await touch('touchEnd', []);
  await settle(page);
  const pinched = await viewOf(page);
  assert.ok(pinched[1] - pinched[0] < (before[1] - before[0]) / 3, `a pinch zooms in: ${before} to ${pinched}`);
  await page.evaluate(goTo('2'));
  const x0 = box.left + 54 + 0.2 * (box.width - 64), x1 = box.left + 54 + 0.7 * (box.width - 64);
  await touch('touchStart', [[x0, y]]);
  for (let i = 1; i <= 5; ++i) await touch('touchMove', [[x0 + (x1 - x0) * i / 5, y]]);
  await touch('touchEnd', []);
  await settle(page);
  const view = await viewOf(page);
  const moment = Number((/#t=([0-9.]+)$/.exec(await page.evaluate('location.hash')) || [])[1]);
  assert.ok(moment > 2 && moment >= view[0] && moment <= view[1] + 1, `one finger dragged along the roll seeks: ${moment} s in ${view}`);
  assert.deepEqual(page.errors, [], 'touch: no script error');
  await page.close();
}

// What a screen reader gets, in the accessibility tree at one moment: each key with its name and
// whether it is held, the slider's value as m:ss, a name for every button, Mute a toggle with one
// name, a text for the roll; after a seek, the live region says which keys are held.
async function checkAccessibility(pageFile, changes, rate) {
  const page = await newPage(browser, 1366, 768);
  await page.goto(url(pageFile, '#t=8.5'));
  await settle(page);
  const nodes = [];
  const walk = node => { nodes.push(node); for (const child of node.children || []) walk(child); };
  const snapshot = async () => { nodes.length = 0; walk(await page.accessibility.snapshot()); return nodes; };
  await snapshot();
  const keys = nodes.filter(n => n.roledescription === 'key');
  assert.equal(keys.length, 60, 'every key of five windows is in the tree');
  const held = keys.filter(n => n.name.endsWith(' \u00b7 held')).map(n => Number(/note (\d+)/.exec(n.name)[1])).sort((a, b) => a - b);
  assert.deepEqual(held, F.heldAt(changes, Math.floor(8.5 * rate)), 'the keys named held are the held keys');
  assert.ok(keys.every(n => n.role === 'image' || n.role === 'img'), 'keys are pictures, not controls');
  assert.match(keys[0].name, /^C1 \u00b7 note 24 \u00b7 Octave 2 \u00b7 output C/);
  // Chromium's tree as the protocol gives it leaves aria-valuetext out (a bare slider shows the same), so
  // the slider's spoken value is read from its attribute.
  assert.ok(nodes.some(n => n.role === 'slider' && n.name === 'time'), 'the time slider is named');
  assert.equal(await page.$eval('#time', e => e.getAttribute('aria-valuetext')), '0:08 of 0:16', 'the slider reads as m:ss');
  const buttons = nodes.filter(n => n.role === 'button');
  assert.deepEqual(buttons.map(n => n.name), ['Play', 'Mute', 'Zoom in', 'Zoom out']);
  assert.equal(buttons[1].pressed, false);
  await page.click('#mute');
  await snapshot();
  const mute = nodes.find(n => n.role === 'button' && n.name === 'Mute');
  assert.ok(mute && mute.pressed === true, 'Mute is a toggle that keeps its name: ' + JSON.stringify(mute));
  const roll = nodes.find(n => (n.role === 'image' || n.role === 'img') && n.name.startsWith('Piano roll'));
  assert.ok(roll && /from 0:0\d to 0:16 of 0:16/.test(roll.name), 'the roll says what it shows: ' + JSON.stringify(roll));
  const live = await page.$eval('#held-now', e => ({ polite: e.getAttribute('aria-live'), text: e.textContent }));
  await page.evaluate('document.activeElement && document.activeElement.blur()');
  await page.keyboard.press('ArrowLeft');  // to 7.5 s
  const said = await page.evaluate('new Promise(r => setTimeout(() => r(document.getElementById("held-now").textContent), 800))');
  const names = F.heldAt(changes, Math.floor(7.5 * rate)).map(n => ['C', 'C#', 'D', 'D#', 'E', 'F', 'F#', 'G', 'G#', 'A', 'A#', 'B'][n % 12] + (Math.floor(n / 12) - 1));
  assert.equal(live.polite, 'polite');
  assert.equal(said, names.length + (names.length === 1 ? ' key' : ' keys') + ' held at 0:07: ' + names.join(', '), 'the live region after a seek');
  // Playing, it says nothing new frame by frame.
  await page.click('#play');
  await wait(600);
  assert.equal(await page.$eval('#held-now', e => e.textContent), said, 'playing, the live region is quiet');
  assert.deepEqual(page.errors, [], 'accessibility: no script error');
  await page.close();
}

// The roll's colours: a held span in the colour of its note's channel, a dark span striped, the legend
// naming the channels there are; the bars can be turned off.
async function checkRollColours() {
  // Key E2 (40) on channel 2 from 0.5 s to 1 s, and on channels 1 and 4 from 2 s: channel 1's note-off at
  // 3 s darkens it while channel 4's note sounds to 4 s; a drum on 38 (D2) at 5 s.
  const notes = [[0.5, 40, 1, 90, 0.5], [2, 40, 0, 90, 1], [2.5, 40, 3, 90, 1.5], [5, 38, 9, 100, 0.25]];
  fs.writeFileSync(out('colours.mid'), F.midiFile(F.noteEvents(notes)));
  run(['colours.mid', '--html', 'colours.html']);
  const page = await newPage(browser, 1366, 768);
  await page.goto(url(out('colours.html'), '#t=0'));
  await settle(page);
  const song = F.songOf(out('colours.html'));
  const colourAt = (t, note) => page.evaluate(`(() => {
    const canvas = document.getElementById('roll'), box = document.getElementById('rollbox'), r = devicePixelRatio;
    const label = canvas.getAttribute('aria-label'), w = canvas.width, x = 54 + (${t}) / Number(document.getElementById('time').max) * (box.clientWidth - 64);
    const rows = [...document.querySelectorAll('[data-note]')].length, rowsTop = 14 + 12 + 2;
    const rowH = (box.clientHeight - rowsTop - 2 - 12 - 4 - 9 - 22) / rows, y = rowsTop + (rows - 1 - (${note} - 36) + 0.5) * rowH;
    const p = canvas.getContext('2d').getImageData(Math.round(x * r), Math.round(y * r), 1, 1).data;
    return '#' + [p[0], p[1], p[2]].map(v => v.toString(16).padStart(2, '0')).join('') + (w && label ? '' : '?');
  })()`);
  const colours = song.style.channelColours;
  assert.equal(await colourAt(0.75, 40), colours[1][0], 'channel 2\'s note in channel 2\'s colour');
  assert.equal(await colourAt(2.75, 40), colours[0][0], 'the span lit by channel 1 in its colour');
  assert.equal(await colourAt(5.1, 38), colours[9][0], 'the drum in the drums\' colour');
  const dark = [];
  for (let t = 3.05; t < 3.95; t += 0.02) dark.push(await colourAt(t, 40));
  assert.ok(dark.includes(song.style.colours.dark) && dark.some(c => c !== song.style.colours.dark), 'the dark span is striped: ' + [...new Set(dark)]);
  const legend = await page.evaluate(`[...document.querySelectorAll('#channels > span')].map(e => e.textContent)`);
  assert.deepEqual(legend, ['channels:', '1', '2', '4', '10 (drums)']);
  const about = await page.$eval('#about', e => e.textContent);
  assert.match(about, /1 span in which a note still sounds while its key is dark/);
  assert.match(about, /1 of the file's 4 notes is a drum \(channel 10\) that lights a key/);
  assert.equal(await page.$eval('#dark-legend', e => e.hidden), false);
  // The bars: numbered above the roll; turned off, the numbers' strip goes and the rows take its room.
  const top = () => page.evaluate(`(() => { const c = document.getElementById('roll'), r = devicePixelRatio, p = c.getContext('2d').getImageData(Math.round(58 * r), Math.round(7 * r), 30 * r, 1).data;
    let dark = 0; for (let i = 0; i < p.length; i += 4) if (p[i] < 160) ++dark; return dark; })()`);
  assert.ok(await top() > 0, 'bar 1 is numbered');
  await page.click('#bars');
  await settle(page);
  assert.equal(await top(), 0, 'without bars, no number');
  assert.deepEqual(page.errors, [], 'colours: no script error');
  await page.close();
}

// Served over http, the page asks for nothing but itself: its icon is in it.
async function checkServed(pageFile) {
  const bytes = fs.readFileSync(pageFile), asked = [];
  const server = http.createServer((request, response) => {
    asked.push(request.url);
    if (request.url === '/page.html') { response.writeHead(200, { 'Content-Type': 'text/html' }); response.end(bytes); } else { response.writeHead(404); response.end(); }
  });
  await new Promise(r => server.listen(0, '127.0.0.1', r));
  try {
    const page = await newPage(browser, 1366, 768);
    const failed = [];
    page.on('response', r => { if (r.status() >= 400) failed.push(r.url() + ' ' + r.status()); });
    await page.goto(`http://127.0.0.1:${server.address().port}/page.html#t=3`);
    await settle(page);
    await wait(300);
    assert.deepEqual(asked, ['/page.html'], 'the server was asked for the page alone');
    assert.deepEqual(failed, [], 'no request failed');
    assert.ok(await page.$eval('link[rel=icon]', e => e.href.startsWith('data:image/svg+xml,')), 'the icon is in the page');
    await page.close();
  } finally {
    server.close();
  }
}

if (args.page) {
  before(async () => { fs.mkdirSync(args.out, { recursive: true }); browser = await launch(chromium); });
  after(() => browser.close());
  test('the page against its CSV', async () => {
    const changes = F.readCsv(args.csv, Number(args.octave || 3));
    const notes = [...new Set(changes.map(c => c.note))].sort((a, b) => a - b);
    await (await checkPage(path.basename(args.page, '.html'), args.page, changes, notes, args.at || '8.5')).close();
  });
} else {
  const runs = [
    { name: 'one-window', octaves: [3], args: ['--octave', '3'] },
    { name: 'five-windows', octaves: F.range(2, 6), args: ['--octaves', '2-6'] },
    { name: 'eleven-windows', octaves: F.range(0, 10), args: ['--octaves', '0-10'] },
  ];
  before(async () => {
    fs.rmSync(args.out, { recursive: true, force: true });
    fs.mkdirSync(args.out, { recursive: true });
    F.runProgram(args['make-demo'], ['demo.mid'], args.out, args.runner);
    for (const r of runs) run(['demo.mid', ...r.args, '--csv', r.name + '.csv', '--html', r.name + '.html']);
    browser = await launch(chromium);
  });
  after(() => browser.close());
  const changesOf = r => F.readCsv(out(r.name + '.csv'), r.octaves[0]);

  for (const r of runs)
    test(`${r.name}: the held keys are the CSV's at every moment looked at, after a scrub and after playing`, async () => {
      const notes = r.octaves.flatMap(o => F.range(12 * o, Math.min(12 * o + 11, 127)));
      await (await checkPage(r.name, out(r.name + '.html'), changesOf(r), notes, '8.5')).close();
    });
  test('a key names itself, its window and its output', async () => {
    const page = await newPage(browser, 1366, 768);
    await page.goto(url(out('five-windows.html')));
    assert.equal(await page.$eval('[data-note="60"]', e => e.getAttribute('aria-label')), 'C4 \u00b7 note 60 \u00b7 Octave 5 \u00b7 output C');
    await page.hover('[data-note="61"]');
    assert.equal(await page.$eval('#key-tip', e => (e.hidden ? null : e.textContent)), 'C#4 \u00b7 note 61 \u00b7 Octave 5 \u00b7 output C#', 'hovering a key names it');
    assert.equal(await page.$eval('.sub', e => (e.textContent.match(/channels/g) || []).length), 0);
    await page.close();
  });
  test('the address forms', async () => {
    const song = F.songOf(out('five-windows.html'));
    await checkAddressForms(out('five-windows.html'), song.rate, song.samples);
  });
  test('clicks, drags, zoom, the wheel, keys and hovering on the roll', async () => {
    const song = F.songOf(out('five-windows.html'));
    await checkSeeking(out('five-windows.html'), song.samples / song.rate);
  });
  test('the sound follows the screen: held notes, note-ons and note-offs on time at every speed, fades and ramps', checkSound);
  test('the drums by General MIDI number: kick below snare below the hats, toms at their pitch, cymbals ringing on', async () => {
    const d = await drumSounds([36, 38, 42, 46, 49, 41, 45, 50]);
    const rate = n => d[n].crossingsPerSecond;
    assert.ok(rate(36) < 300 && rate(36) < rate(38) && rate(38) < rate(42), `kick ${rate(36)}, snare ${rate(38)}, closed hat ${rate(42)} crossings a second`);
    assert.ok(rate(41) < rate(45) && rate(45) < rate(50), `toms ${rate(41)}, ${rate(45)}, ${rate(50)}`);
    assert.ok(d[42].rings < 0.12 && d[42].rings < d[46].rings && d[46].rings < d[49].rings, `rings: ${d[42].rings}, ${d[46].rings}, ${d[49].rings} s`);
    assert.ok(Object.values(d).every(s => s.peak > 0.05 && s.peak < 2), 'each drum sounds');
  });
  test('a phone and three screens with eleven windows', () => checkLayout(out('eleven-windows.html'), 'eleven-windows'));
  test('touch: a pinch zooms, one finger seeks', () => checkTouch(out('five-windows.html')));
  test('a screen reader gets the keys, their state, the controls and the roll', () => checkAccessibility(out('five-windows.html'), changesOf(runs[1]), 48000));
  test('the roll in colours by channel, dark spans striped, bars that can be turned off', checkRollColours);
  test('served over http, the page asks for nothing else', () => checkServed(out('five-windows.html')));
  test('the file\'s own texts reach the page as text, never as markup or script, read as their bytes allow', async () => {
    // A Windows file name cannot hold < or >; entities show whether & is escaped.
    const hostileName = args.runner ? 'a&amp;b &lt;i&gt;x&lt;i&gt;.mid' : '<img src=x onerror=alert(3)>.mid';
    const texts = [[0x03, Buffer.from('</script><script>alert(1)</script>')], [0x05, Buffer.from('<img src=x onerror=alert(2)>&amp;')],
      [0x01, Buffer.from([0x62, 0x61, 0x64, 0x20, 0xFF, 0xC0, 0x80, 0x20, 0xE2, 0x80, 0xA8, 0x21, 0x3C, 0x21, 0x2D, 0x2D])],
      [0x03, Buffer.from([0x43, 0x61, 0x66, 0xE9, 0x20, 0x93, 0x6F, 0x6B, 0x94])], [0x05, Buffer.from('line\u2028end\u2029</p>', 'utf8')]];
    const events = texts.map(([type, bytes]) => F.meta(0, type, [...bytes]));
    fs.writeFileSync(out(hostileName), F.midiFile([...events, [0, 0x90, 36, 100], [480, 0x80, 36, 0]]));
    run([hostileName, '--csv', 'hostile.csv', '--html', 'hostile.html']);
    const page = await checkPage('hostile', out('hostile.html'), F.readCsv(out('hostile.csv'), 3), F.range(36, 47));
    const shown = await page.evaluate(`({ title: document.title, heading: document.querySelector('h1').textContent,
      texts: [...document.querySelectorAll('#texts li')].map(e => e.textContent),
      images: document.images.length, scripts: document.scripts.length })`);
    // Bytes that are no UTF-8 are read as Latin-1, one character each.
    const expectedTexts = ['</script><script>alert(1)</script>', '<img src=x onerror=alert(2)>&amp;',
      'bad \u00ff\u00c0\u20ac \u00e2\u20ac\u00a8!<!--', 'Caf\u00e9 \u201cok\u201d', 'line\u2028end\u2029</p>'];
    assert.ok(shown.heading === hostileName && shown.title.startsWith(hostileName), 'the file name is shown as text: ' + JSON.stringify(shown));
    assert.deepEqual(shown.texts, expectedTexts, 'the texts are shown as text');
    assert.ok(shown.images === 0 && shown.scripts === 2, 'no element from the file: ' + JSON.stringify(shown));
    assert.deepEqual(page.dialogs, [], 'no script from the file ran');
    await page.close();
  });
}

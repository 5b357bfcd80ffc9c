// What the browser tests of the keyboard page are made of: MIDI files written here, the CSV of a run read
// back, the moments to look at, and the programs of the build run in the output folder.
'use strict';
const { execFileSync } = require('child_process');
const fs = require('fs');
const path = require('path');

const varLength = n => { const out = [n & 127]; while ((n >>= 7) > 0) out.unshift(0x80 | (n & 127)); return out; };

// A format 0 file at 120 quarter notes a minute, 480 ticks each (a tick is 1/960 s): its events as
// [tick, ...bytes], in order; meta() writes a meta event's bytes.
function midiFile(events) {
  const bytes = [];
  let last = 0;
  for (const [tick, ...data] of events) { bytes.push(...varLength(tick - last), ...data); last = tick; }
  bytes.push(0, 0xFF, 0x2F, 0);
  const length = [24, 16, 8, 0].map(shift => (bytes.length >> shift) & 255);
  return Buffer.from([...Buffer.from('MThd'), 0, 0, 0, 6, 0, 0, 0, 1, 1, 0xE0, ...Buffer.from('MTrk'), ...length, ...bytes]);
}
const meta = (tick, type, data) => [tick, 0xFF, type, ...varLength(data.length), ...data];
// Notes as [seconds, note, channel 0-15, velocity, length in seconds], as the file's events.
function noteEvents(notes) {
  const events = [];
  for (const [t, note, channel, velocity, length] of notes) {
    events.push([Math.round(960 * t), 0x90 | channel, note, velocity]);
    events.push([Math.round(960 * (t + length)), 0x80 | channel, note, 0]);
  }
  // At one tick the note-offs go first, so that a key released and struck again stays held.
  return events.sort((a, b) => a[0] - b[0] || (a[1] & 0xF0) - (b[1] & 0xF0));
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

// The song data a page carries.
const songOf = pageFile => JSON.parse(/<script type="application\/json" id="song">([^<]*)<\/script>/.exec(fs.readFileSync(pageFile, 'utf8'))[1]);

// Runs a program of the build in `folder`, through the runner (wine) if there is one. Files are named
// relative to that folder: the Windows program would take an absolute /path for an option.
function runProgram(program, list, folder, runner) {
  const options = { cwd: folder };
  program = path.resolve(program);
  return runner ? execFileSync(runner, [program, ...list], options) : execFileSync(program, list, options);
}

const range = (from, to) => Array.from({ length: to - from + 1 }, (_, i) => from + i);

module.exports = { midiFile, meta, noteEvents, readCsv, heldAt, sampleOfMoment, momentOfSample, momentsFor, songOf, runProgram, range };

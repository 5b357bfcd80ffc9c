// The keyboard page's pure parts, under node's own test runner.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const P = require('../../outputs/page/page_logic.js');

test('packed numbers: five bits a digit, lowest first, 32 added to all but the last', () => {
  const cases = [['', []], ['A', [0]], ['f', [31]], ['gB', [32]], ['gywe', [1000000]], ['AfgBgywe', [0, 31, 32, 1000000]],
    ['ggggggggB', [2 ** 40]], ['________B', [2 ** 41 - 1]], ['dA', [29, 0]], ['-B', [62]]];
  for (const [text, numbers] of cases) assert.deepEqual(P.unpack(text), numbers, text);
  assert.deepEqual([...P.unpackRising('AfgBgywe')], [0, 31, 63, 1000063]);
  assert.throws(() => P.unpack('A*B'), /bad digit at 1/);
  assert.throws(() => P.unpack('Ag'), /cut short/);
  assert.throws(() => P.unpack('A\u00e9'), /bad digit/);
});

test('notes come in fives: start from the last start, length, note, velocity, channel', () => {
  // 32, 10, 60, 61, 9; then 0, 10, 60, 61, 9.
  const notes = P.unpackNotes('gBK8B9BJ' + 'AK8B9BJ');
  assert.deepEqual([...notes.on], [32, 32]);
  assert.deepEqual([...notes.off], [42, 42]);
  assert.deepEqual([...notes.note], [60, 60]);
  assert.deepEqual([...notes.velocity], [61, 61]);
  assert.deepEqual([...notes.channel], [9, 9]);
  assert.throws(() => P.unpackNotes('AAAA'), /fives/);
});

test('a gate is at its level after every toggle at samples up to the one shown', () => {
  const toggles = new Float64Array([0, 100, 200]);
  for (const [s, on] of [[0, true], [99, true], [100, false], [199, false], [200, true], [1e9, true]])
    assert.equal(P.onAt(toggles, s), on, 'sample ' + s);
  assert.equal(P.onAt(new Float64Array([]), 5), false);
  assert.equal(P.sampleAt(1.5, 48000), 72000);
  assert.equal(P.sampleAt(0.1, 44100), 4410);
  assert.equal(P.sampleAt(-1, 48000), 0);
});

test('an address moment: seconds, m:ss or h:mm:ss, each with a fraction; anything else is none', () => {
  const rate = 48000, samples = 48000 * 7200;
  const cases = [['90', 90 * rate], ['90.5', 90.5 * rate], ['1:30', 90 * rate], ['1:30.25', 90.25 * rate], ['0:05', 5 * rate],
    ['1:02:03.5', 3723.5 * rate], ['0.00002', 0], ['0.0000209', 1], ['12.', 12 * rate], ['99999', samples],
    ['1:5', null], ['1:60', null], ['1:60:00', null], ['1:2:03', null], ['1:2:3:4', null], ['abc', null], ['', null], ['.5', null],
    ['-1', null], ['1e3', null], [' 5', null], ['5:', null]];
  for (const [text, sample] of cases) assert.equal(P.sampleOfMoment(text, rate, samples), sample, JSON.stringify(text));
});

test('the moment written for a sample opens on that sample', () => {
  for (const rate of [44100, 48000, 96000, 1000, 768000])
    for (const s of [0, 1, 2, rate - 1, rate, rate + 1, 12345678, 2 ** 31 - 1]) {
      const moment = P.momentOf(s, rate);
      assert.match(moment, /^\d+(\.\d{1,9})?$/);
      assert.equal(P.sampleOfMoment(moment, rate, 2 ** 31), s, `${s} at ${rate} Hz as ${moment}`);
    }
});

test('the clock reads m:ss.fff, and h:mm:ss.fff from an hour on', () => {
  for (const [t, text] of [[0, '0:00.000'], [9.5, '0:09.500'], [61.25, '1:01.250'], [3599.999, '59:59.999'], [3725, '1:02:05.000']])
    assert.equal(P.clockText(t), text);
});

test('the tick step leaves room for a label, from a hundredth of a second to an hour', () => {
  const steps = [0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 1800, 3600];
  for (const [pps, step] of [[6400, 0.01], [6399, 0.02], [100, 1], [64, 1], [63.9, 2], [1, 120], [0.02, 3600], [0.0001, 3600]])
    assert.equal(P.tickStep(pps, steps, 64), step, 'at ' + pps + ' px/s');
  assert.deepEqual(P.ticks(0, 2.5, 1), [0, 1, 2]);
  assert.deepEqual(P.ticks(0.95, 3, 1), [1, 2, 3]);
  assert.deepEqual(P.ticks(0.3, 0.5, 0.1).map(t => t.toFixed(1)), ['0.3', '0.4', '0.5']);
  assert.deepEqual([0.01, 0.1, 0.5, 1, 60].map(P.tickDecimals), [2, 1, 1, 0, 0]);
});

test('the roll turns a page near its right edge and stays within the song; zoom keeps 2 s to the whole song', () => {
  const cases = [[0, 30, 10, 100, 0], [0, 30, 28.4, 100, 0], [0, 30, 28.6, 100, 25.6], [50, 30, 40, 100, 37], [-1, 30, 0, 100, 0],
    [-1, 30, 99, 100, 70], [70, 30, 99.5, 100, 70], [0, 30, 5, 16, 0]];
  for (const [from, span, now, duration, start] of cases)
    assert.ok(Math.abs(P.viewStart(from, span, now, duration) - start) < 1e-9, JSON.stringify([from, span, now, duration]));
  for (const [span, duration, clamped] of [[1, 100, 2], [30, 100, 30], [500, 100, 100], [1, 1.5, 1.5], [3, 1.5, 1.5]])
    assert.equal(P.clampSpan(span, duration), clamped);
});

test('the notes that no window lights, and the choices that would light them', () => {
  const cases = [
    [[36, 47, 40], 3, 3, { count: 0, beyond: 0, low: null, high: null, choices: null }],
    [[35, 36, 48, 60], 3, 3, { count: 3, beyond: 0, low: 35, high: 60, choices: [2, 5] }],
    [[10, 127, 50], 4, 4, { count: 2, beyond: 0, low: 10, high: 127, choices: [0, 10] }],
    [[132, 127, 40], 3, 3, { count: 2, beyond: 1, low: 127, high: 132, choices: [3, 10] }],
    [[133, 140], 0, 10, { count: 2, beyond: 2, low: 133, high: 140, choices: null }]];
  for (const [notes, first, last, expected] of cases) assert.deepEqual(P.leftOut(notes, first, last), expected, JSON.stringify(notes));
  assert.equal(P.octavesOption([2, 6]), '--octaves 2-6');
  assert.equal(P.octavesOption([4, 4]), '--octave 4');
});

test('a key or note names itself, its window and its output', () => {
  assert.equal(P.noteLabel(60, 5), 'C4 \u00b7 note 60 \u00b7 Octave 5 \u00b7 output C');
  assert.equal(P.noteLabel(47, 3), 'B2 \u00b7 note 47 \u00b7 Octave 3 \u00b7 output B');
  assert.equal(P.noteLabel(1, 0), 'C#-1 \u00b7 note 1 \u00b7 Octave 0 \u00b7 output C#');
  assert.equal(P.noteLabel(127, null), 'G9 \u00b7 note 127 \u00b7 no chosen window (Octave 10 would light it)');
  assert.equal(P.noteLabel(0, null), 'C-1 \u00b7 note 0 \u00b7 no chosen window (Octave 0 would light it)');
});

test('the synth: the first note from a sample, equal temperament, louder with velocity', () => {
  const notes = { on: new Float64Array([0, 10, 10, 20]) };
  for (const [s, i] of [[0, 0], [1, 1], [10, 1], [11, 3], [21, 4]]) assert.equal(P.firstNoteFrom(notes, s), i, 'from ' + s);
  assert.equal(P.frequencyOf(69), 440);
  assert.ok(Math.abs(P.frequencyOf(60) - 261.6256) < 1e-3);
  assert.ok(P.loudnessOf(127) === 1 && P.loudnessOf(0) === 0 && P.loudnessOf(64) < P.loudnessOf(100));
});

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
    ['1:02:03.5', 3723.5 * rate], ['0.00002', 0], ['0.0000209', 1], ['12.', 12 * rate], ['7200', samples],
    ['1:5', null], ['1:60', null], ['1:60:00', null], ['1:2:03', null], ['1:2:3:4', null], ['abc', null], ['', null], ['.5', null],
    ['-1', null], ['1e3', null], [' 5', null], ['5:', null]];
  for (const [text, sample] of cases) {
    const moment = P.readMoment(text, rate, samples);
    assert.equal(moment && moment.sample, sample, JSON.stringify(text));
    if (moment) assert.equal(moment.pastEnd, false, JSON.stringify(text));
  }
  // After the end: the last sample, and said so.
  for (const text of ['99999', '2:00:00.001', '7200.00003'])
    assert.deepEqual(P.readMoment(text, rate, samples), { sample: samples, pastEnd: true }, text);
});

test('the moment written for a sample opens on that sample', () => {
  for (const rate of [44100, 48000, 96000, 1000, 768000])
    for (const s of [0, 1, 2, rate - 1, rate, rate + 1, 12345678, 2 ** 31 - 1]) {
      const moment = P.momentOf(s, rate);
      assert.match(moment, /^\d+(\.\d{1,9})?$/);
      assert.deepEqual(P.readMoment(moment, rate, 2 ** 31), { sample: s, pastEnd: false }, `${s} at ${rate} Hz as ${moment}`);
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
});

// The same table as the PNG's (piano_roll_test.cpp), so that both axes read alike.
test('a time on the axis reads as the clock does: m:ss, h:mm:ss from an hour on, decimals as the step needs', () => {
  const cases = [[0, 1, '0:00'], [5, 5, '0:05'], [90, 10, '1:30'], [599.6, 1, '10:00'], [3599, 60, '59:59'], [3600, 600, '1:00:00'],
    [5400, 1800, '1:30:00'], [7200, 3600, '2:00:00'], [0.5, 0.5, '0:00.5'], [61.2, 0.2, '1:01.2'], [0.3 * 3, 0.1, '0:00.9'],
    [12.34, 0.02, '0:12.34'], [0.05, 0.05, '0:00.05'], [3725.5, 0.5, '1:02:05.5'], [-0.001, 1, '0:00']];
  for (const [seconds, step, label] of cases) assert.equal(P.timeLabel(seconds, step), label, `${seconds} s at a ${step} s step`);
});

test('labels stay inside the plot, and bar lines and numbers thin out by powers of two', () => {
  for (const [x, width, placed] of [[100, 30, 100], [40, 30, 54], [990, 30, 970], [960, 50, 950], [54, 946, 54]])
    assert.equal(P.placeLabel(x, width, 54, 1000), placed, `${width} wide at ${x}`);
  for (const [pixels, min, stride] of [[50, 40, 1], [40, 40, 1], [39.9, 40, 2], [10, 40, 4], [1, 40, 64], [0.01, 14, 2048], [0, 14, 1 << 24]])
    assert.equal(P.barStride(pixels, min), stride, `bars ${pixels} px apart, ${min} px wanted`);
});

test('bars and beats: each run of evenly spaced beats, counted into its bars', () => {
  // Four beats of 4/4 from 0, then 6/8 from a new bar (two beats into its own first bar), 1000 samples a beat, then 500.
  const runs = [[0, 1000, 4, 4, 1, 0], [4000, 500, 8, 6, 2, 0]];
  const seen = [];
  P.forEachBeat(runs, 0, 1e9, (sample, bar, beat) => seen.push([sample, bar, beat]));
  assert.deepEqual(seen, [[0, 1, 0], [1000, 1, 1], [2000, 1, 2], [3000, 1, 3], [4000, 2, 0], [4500, 2, 1], [5000, 2, 2], [5500, 2, 3],
    [6000, 2, 4], [6500, 2, 5], [7000, 3, 0], [7500, 3, 1]]);
  const some = [];
  P.forEachBeat(runs, 2500, 5000, (sample, bar, beat) => some.push([sample, bar, beat]));
  assert.deepEqual(some, [[3000, 1, 3], [4000, 2, 0], [4500, 2, 1], [5000, 2, 2]]);
  const late = [];
  P.forEachBeat([[100, 10, 3, 3, 7, 1]], 0, 1e9, (sample, bar, beat) => late.push([sample, bar, beat]));
  assert.deepEqual(late, [[100, 7, 1], [110, 7, 2], [120, 8, 0]], 'a run may begin inside a bar');
});

test('a level of detail joins spans less than a pixel apart and keeps the first one\'s tag; the finest keeps every span', () => {
  const toggles = Float64Array.from([0, 10, 11, 20, 100, 150, 153, 160, 1000]), tags = Uint8Array.from([1, 2, 3, 4, 5]);
  const levels = P.detailLevels(toggles, tags);
  assert.deepEqual([...levels(1).toggles], [...toggles]);
  assert.deepEqual([...levels(2).toggles], [0, 20, 100, 150, 153, 160, 1000], 'a gap of 1 at 2 samples a pixel');
  assert.deepEqual([...levels(2).tags], [1, 3, 4, 5]);
  assert.deepEqual([...levels(5).toggles], [0, 20, 100, 160, 1000]);
  assert.deepEqual([...levels(5).tags], [1, 3, 5]);
  assert.deepEqual([...levels(1000).toggles], [0, 160, 1000]);
  assert.deepEqual([...levels(1024).toggles], [0], 'the last span is left open, so it joins all');
  assert.equal(levels(2), levels(3), 'each level is made once');
  // A long list of spans with gaps of every size thins to no more spans than its length has room for
  // at a gap each, whatever its length.
  const dense = [];
  for (let i = 0, t = 0; i < 100000; ++i) { dense.push(t, t + 5); t += 5 + 1 + (i * 7919) % 4000; }
  const length = dense[dense.length - 1], thin = P.detailLevels(Float64Array.from(dense), null);
  for (const spp of [64, 1024, 3000, 65536]) {
    const gap = 2 ** Math.floor(Math.log2(spp)), level = thin(spp);
    assert.ok(level.toggles.length <= 2 * (length / gap + 1), `at ${spp}: ${level.toggles.length / 2} spans`);
    for (let i = 2; i < level.toggles.length; i += 2) assert.ok(level.toggles[i] - level.toggles[i - 1] >= gap);
  }
});

test('spans in a view, the union of overlapping notes, and the channel that lit each span', () => {
  const drawn = [];
  P.eachSpan(Float64Array.from([0, 10, 20, 30, 40]), 5, 35, 99, (a, b, i) => drawn.push([a, b, i]));
  assert.deepEqual(drawn, [[0, 10, 0], [20, 30, 1]]);
  const open = [];
  P.eachSpan(Float64Array.from([0, 10, 40]), 50, 60, 99, (a, b, i) => open.push([a, b, i]));
  assert.deepEqual(open, [[40, 99, 1]], 'an open span ends at the end');
  assert.deepEqual([...P.unionOf([[50, 60], [0, 10], [5, 20], [20, 30], [70, 70]])], [0, 30, 50, 60]);
  // Note 60 lit at 0 by channel 3 and at 100 by channels 2 and 5 at once; at 200 by no note-on of 60.
  const notes = { on: Float64Array.from([0, 0, 100, 100, 100, 200]), note: Uint8Array.from([61, 60, 60, 60, 62, 61]),
    channel: Uint8Array.from([0, 3, 5, 2, 1, 4]) };
  assert.deepEqual([...P.spanChannels(Float64Array.from([0, 50, 100, 150, 200]), 60, notes)], [3, 2, 16]);
});

test('dark spans come in threes: start from the last start, length, key', () => {
  // Key 4 over [10, 15), key 0 over [10, 30), key 4 over [40, 41).
  const byKey = P.unpackDark('KFE' + 'AUA' + 'eBE');
  assert.deepEqual([...byKey[4]], [10, 15, 40, 41]);
  assert.deepEqual([...byKey[0]], [10, 30]);
  assert.equal(byKey.filter(list => list.length === 0).length, 10);
  assert.throws(() => P.unpackDark('AA'), /threes/);
});

test('the notes sounding at a moment, a note held over many buckets included', () => {
  const notes = { on: Float64Array.from([0, 5, 12, 30]), off: Float64Array.from([100, 12, 13, 31]) };
  const at = P.soundingIndex(notes, 10);
  for (const [s, sounding] of [[0, [0]], [5, [0, 1]], [11, [0, 1]], [12, [0, 2]], [13, [0]], [30, [0, 3]], [99, [0]], [100, []]])
    assert.deepEqual(at(s), sounding, 'at ' + s);
});

test('drums sound by General MIDI number: kick below snare below the hats, toms at their pitch, cymbals ringing longest', () => {
  const pitch = n => { const d = P.drumSound(n); return d.noise ? d.noise.frequency : d.tone.frequency; };
  const rings = n => { const d = P.drumSound(n); return Math.max(d.noise ? d.noise.decay : 0, d.tone ? d.tone.decay : 0); };
  const [kick, snare, closedHat, openHat, crash, ride] = [36, 38, 42, 46, 49, 51];
  assert.ok(pitch(kick) < pitch(snare) && pitch(snare) < pitch(closedHat), 'kick < snare < hat');
  assert.ok(P.drumSound(kick).tone.to < 60, 'the kick falls to a low end');
  const toms = [41, 43, 45, 47, 48, 50].map(pitch);
  assert.deepEqual(toms, [...toms].sort((a, b) => a - b), 'toms from the low floor tom up');
  assert.ok(rings(closedHat) < 0.1 && rings(closedHat) < rings(openHat) && rings(openHat) < rings(crash) && rings(ride) > rings(openHat));
  assert.equal(P.drumSound(35).name, 'kick');
  assert.equal(P.drumSound(20).name, 'percussion', 'a note outside the map still sounds');
});

test('the roll turns a page near its right edge and stays within the song; zoom keeps 2 s to the whole song', () => {
  const cases = [[0, 30, 10, 100, 0], [0, 30, 28.4, 100, 0], [0, 30, 28.6, 100, 25.6], [50, 30, 40, 100, 37], [-1, 30, 0, 100, 0],
    [-1, 30, 99, 100, 70], [70, 30, 99.5, 100, 70], [0, 30, 5, 16, 0]];
  for (const [from, span, now, duration, start] of cases)
    assert.ok(Math.abs(P.viewStart(from, span, now, duration) - start) < 1e-9, JSON.stringify([from, span, now, duration]));
  for (const [span, duration, clamped] of [[1, 100, 2], [30, 100, 30], [500, 100, 100], [1, 1.5, 1.5], [3, 1.5, 1.5]])
    assert.equal(P.clampSpan(span, duration), clamped);
  // A zoom keeps the moment under the pointer in place, within the song.
  for (const [from, span, next, at, start] of [[10, 20, 10, 20, 15], [10, 20, 40, 20, 0], [80, 20, 10, 90, 85], [80, 20, 5, 100, 95], [90, 10, 30, 95, 70]])
    assert.ok(Math.abs(P.zoomedFrom(from, span, next, at, 100) - start) < 1e-9, JSON.stringify([from, span, next, at]));
});

test('the notes that no window lights, and the choices that would light them', () => {
  const cases = [
    [[36, 47, 40], 3, 3, { count: 0, low: null, high: null, choices: null }],
    [[35, 36, 48, 60], 3, 3, { count: 3, low: 35, high: 60, choices: [2, 5] }],
    [[10, 127, 50], 4, 4, { count: 2, low: 10, high: 127, choices: [0, 10] }],
    [[127, 40], 3, 3, { count: 1, low: 127, high: 127, choices: [3, 10] }]];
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
  assert.equal(P.windowLabel(0), 'Octave 0 \u00b7 C-1 to B-1');
  assert.equal(P.windowLabel(10), 'Octave 10 \u00b7 C9 to G9');
  assert.equal(P.windowLabel(11), 'Octave 11 \u00b7 no MIDI note');
  assert.equal(P.heldText([60, 64, 67], 90.4), '3 keys held at 1:30: C4, E4, G4');
  assert.equal(P.heldText([1], 0), '1 key held at 0:00: C#-1');
  assert.equal(P.heldText([], 3600), 'No key held at 1:00:00');
});

test('the synth: the first note from a sample, equal temperament, louder with velocity', () => {
  const notes = { on: new Float64Array([0, 10, 10, 20]) };
  for (const [s, i] of [[0, 0], [1, 1], [10, 1], [11, 3], [21, 4]]) assert.equal(P.firstNoteFrom(notes, s), i, 'from ' + s);
  assert.equal(P.frequencyOf(69), 440);
  assert.ok(Math.abs(P.frequencyOf(60) - 261.6256) < 1e-3);
  assert.ok(P.loudnessOf(127) === 1 && P.loudnessOf(0) === 0 && P.loudnessOf(64) < P.loudnessOf(100));
});

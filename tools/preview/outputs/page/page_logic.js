// The keyboard page's pure parts: decoding the song, the moment rule, reading an address, the roll's
// ticks and what the windows leave out. The page runs this file first; node's test runner requires it.
'use strict';
const YpPage = (() => {
  const NAMES = ['C', 'C#', 'D', 'D#', 'E', 'F', 'F#', 'G', 'G#', 'A', 'A#', 'B'];
  const DIGITS = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_';
  const DIGIT_VALUE = new Int8Array(128).fill(-1);
  for (let i = 0; i < DIGITS.length; ++i) DIGIT_VALUE[DIGITS.charCodeAt(i)] = i;

  const noteName = n => NAMES[n % 12] + (Math.floor(n / 12) - 1);

  // Unsigned numbers as digits of six bits: five bits of the number, lowest first, and 32 when more follow.
  function unpack(text) {
    const out = [];
    let value = 0, scale = 1;
    for (let i = 0; i < text.length; ++i) {
      const d = text.charCodeAt(i) < 128 ? DIGIT_VALUE[text.charCodeAt(i)] : -1;
      if (d < 0) throw new Error('bad digit at ' + i);
      value += (d & 31) * scale;
      if (d & 32) { scale *= 32; continue; }
      out.push(value);
      value = 0;
      scale = 1;
    }
    if (scale !== 1) throw new Error('the last number is cut short');
    return out;
  }
  // A rising list from its first value and the distances between neighbours.
  function undelta(list) {
    const out = new Float64Array(list.length);
    let s = 0;
    for (let i = 0; i < list.length; ++i) out[i] = s += list[i];
    return out;
  }
  const unpackRising = text => undelta(unpack(text));

  // The file's notes, five numbers each: start (from the last start), length, note, velocity, channel 0-15.
  function unpackNotes(text) {
    const n = unpack(text);
    if (n.length % 5 !== 0) throw new Error('notes come in fives');
    const count = n.length / 5, notes = { on: new Float64Array(count), off: new Float64Array(count),
      note: new Uint8Array(count), velocity: new Uint8Array(count), channel: new Uint8Array(count) };
    let on = 0;
    for (let i = 0; i < count; ++i) {
      on += n[5 * i];
      notes.on[i] = on;
      notes.off[i] = on + n[5 * i + 1];
      notes.note[i] = n[5 * i + 2];
      notes.velocity[i] = n[5 * i + 3];
      notes.channel[i] = n[5 * i + 4];
    }
    return notes;
  }

  // How many entries of a rising list are <= s.
  function countUpTo(list, s) {
    let lo = 0, hi = list.length;
    while (lo < hi) { const mid = (lo + hi) >> 1; if (list[mid] <= s) lo = mid + 1; else hi = mid; }
    return lo;
  }
  // The moment t seconds shows sample floor(t * rate); a gate there is at its level after every toggle
  // at samples <= that sample (a toggle at sample c sets the level from c on).
  const sampleAt = (t, rate) => Math.max(Math.floor(t * rate), 0);
  const onAt = (toggles, s) => (countUpTo(toggles, s) & 1) === 1;

  // A moment as written in an address: seconds, m:ss or h:mm:ss, each with an optional decimal
  // fraction. Returns its sample (exact, clamped to the song), or null when the text is no moment.
  function sampleOfMoment(text, rate, samples) {
    const parts = text.split(':');
    const last = /^(\d{1,12})(?:\.(\d{0,15}))?$/.exec(parts.pop());
    if (!last || parts.length > 2 || !parts.every(p => /^\d{1,6}$/.test(p))) return null;
    // After a colon come two digits below 60: 1:05, 1:02:03.5.
    const sixties = [last[1], ...parts.slice(1)];
    if (parts.length > 0 && !sixties.every(p => p.length === 2 && Number(p) < 60)) return null;
    let whole = 0n;
    for (const p of parts) whole = (whole + BigInt(p)) * 60n;
    whole += BigInt(last[1]);
    const fraction = last[2] || '', scale = 10n ** BigInt(fraction.length);
    const s = (whole * scale + BigInt(fraction || 0)) * BigInt(rate) / scale;
    return Number(s < BigInt(samples) ? s : BigInt(samples));
  }
  // The shortest decimal of at most nine places whose moment is sample s.
  function momentOf(s, rate) {
    const r = BigInt(rate), digits = ((BigInt(s) * 1000000000n + r - 1n) / r).toString().padStart(10, '0');
    return (digits.slice(0, -9) + '.' + digits.slice(-9)).replace(/\.?0+$/, '') || '0';
  }
  function clockText(t) {
    const h = Math.floor(t / 3600), m = Math.floor((t - 3600 * h) / 60), s = t - 3600 * h - 60 * m;
    const ss = (s < 10 ? '0' : '') + s.toFixed(3);
    return h > 0 ? h + ':' + String(m).padStart(2, '0') + ':' + ss : m + ':' + ss;
  }

  // The roll's tick step: the smallest step that leaves minPixels between labels, else the largest.
  function tickStep(pixelsPerSecond, steps, minPixels) {
    for (const step of steps) if (step * pixelsPerSecond >= minPixels) return step;
    return steps[steps.length - 1];
  }
  const tickDecimals = step => (step >= 1 ? 0 : step >= 0.1 ? 1 : 2);
  // The ticks in [from, to] seconds.
  function ticks(from, to, step) {
    const out = [];
    for (let n = Math.ceil(from / step - 1e-9); n * step <= to + 1e-9; ++n) out.push(n * step + 0);  // + 0: no -0
    return out;
  }

  // The roll shows span seconds from some start; it turns a page when the moment nears its right edge
  // or leaves it, so that the moment lands a tenth in.
  function viewStart(from, span, now, duration) {
    if (from >= 0 && now >= from && now <= from + 0.95 * span) return from;
    if (from >= 0 && now >= duration - 0.05 * span && from === Math.max(duration - span, 0)) return from;
    return Math.max(Math.min(now - 0.1 * span, duration - span), 0);
  }
  const clampSpan = (span, duration) => Math.min(Math.max(span, Math.min(2, duration)), Math.max(duration, 0.001));

  // The notes that no window lights (windows from choice first to last): how many, the lowest and the
  // highest, how many no choice can light (above 131), and the run of choices that would light the others.
  function leftOut(noteNumbers, first, last) {
    let count = 0, beyond = 0, low = Infinity, high = -1, highLightable = -1;
    for (const n of noteNumbers) {
      if (n >= 12 * first && n < 12 * last + 12) continue;
      ++count;
      low = Math.min(low, n);
      high = Math.max(high, n);
      if (n >= 132) ++beyond; else highLightable = Math.max(highLightable, n);
    }
    if (count === 0) return { count, beyond, low: null, high: null, choices: null };
    const choices = count > beyond ? [Math.min(first, Math.floor(low / 12)), Math.max(last, Math.floor(highLightable / 12))] : null;
    return { count, beyond, low, high, choices };
  }
  const octavesOption = ([a, b]) => (a === b ? '--octave ' + a : '--octaves ' + a + '-' + b);

  // What a key or a note of the roll is: 'C4 · note 60 · Octave 5 · output C'.
  function noteLabel(note, octave) {
    const head = noteName(note) + ' \u00b7 note ' + note;
    if (octave === null) return head + ' \u00b7 no chosen window (Octave ' + Math.floor(note / 12) + ' would light it)';
    return head + ' \u00b7 Octave ' + octave + ' \u00b7 output ' + NAMES[note - 12 * octave];
  }

  // The first index of notes whose start is >= s (their starts rise).
  const firstNoteFrom = (notes, s) => { let lo = 0, hi = notes.on.length;
    while (lo < hi) { const mid = (lo + hi) >> 1; if (notes.on[mid] < s) lo = mid + 1; else hi = mid; }
    return lo; };
  const frequencyOf = note => 440 * Math.pow(2, (note - 69) / 12);
  const loudnessOf = velocity => Math.pow(velocity / 127, 1.6);

  return { NAMES, noteName, unpack, undelta, unpackRising, unpackNotes, countUpTo, sampleAt, onAt, sampleOfMoment, momentOf,
    clockText, tickStep, tickDecimals, ticks, viewStart, clampSpan, leftOut, octavesOption, noteLabel, firstNoteFrom,
    frequencyOf, loudnessOf };
})();
if (typeof module === 'object') module.exports = YpPage;

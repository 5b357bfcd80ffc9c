// The keyboard page's pure parts: the song's data and its decoding, the moment rule, reading an
// address, the roll's time labels, bars and beats, its level of detail, what the windows leave out, and
// the synth's drum sounds. The page runs this file first; node's test runner requires it.
'use strict';

/**
 * The song's data, as the preview writes it into the JSON element "song". Packed lists are digits of
 * the URL-safe base64 alphabet (see unpack); rising lists hold each number's distance from the one before.
 * @typedef {object} Song
 * @property {number} rate           samples per second
 * @property {number} samples        samples played: the page's length
 * @property {number} fileEnd        the MIDI file's length in samples
 * @property {SongWindow[]} windows  one per Octave window, lowest choice first
 * @property {string[]} idleLists    packed rising lists of [from, to) pairs: the blocks that ended with an idle notice
 * @property {string} notes          packed, five numbers a note: start (from the last start), length, note, velocity, channel 0-15
 * @property {BeatRun[]} beats       the file's bars and beats; empty when it has none (SMPTE time)
 * @property {string} channels       the channel filter as the user gave it, or ""
 * @property {RollStyle} style       the roll's colours and rules, those of the PNG
 * @property {string[]} texts        the file's own texts (track names, lyrics), to be shown as text only
 */
/**
 * @typedef {object} SongWindow
 * @property {number} octave  the Octave choice: notes 12 × octave to 12 × octave + 11
 * @property {string[]} keys  twelve packed rising lists, C to B: the samples at which the key's gate toggles (the first at 0 if it starts at 1.0)
 * @property {number} idle    index into Song.idleLists
 * @property {string} dark    packed, three numbers a span: start (from the last start), length, key; where a note sounds while its key is dark
 */
/**
 * Beats evenly spaced: beat i (0 <= i < beats) is at sample from + i × step, and is beat
 * (firstBeat + i) % beatsPerBar (0: the bar's first) of bar firstBar + ⌊(firstBeat + i) / beatsPerBar⌋.
 * @typedef {[from: number, step: number, beats: number, beatsPerBar: number, firstBar: number, firstBeat: number]} BeatRun
 */
/**
 * @typedef {object} RollStyle
 * @property {Object<string, string>} colours  CSS colours by name: held, onset, idle, unlit, dark, background, ...
 * @property {string[][]} channelColours       [fill, first column] of a held key, by MIDI channel (index 0 is channel 1)
 * @property {number[]} tickStepsMs            the time axis's steps; the smallest that leaves tickMinPixels is used
 * @property {number} tickMinPixels
 * @property {number} beatMinPixels            beat lines only this far apart or more
 * @property {number} barMinPixels             bar lines every 1, 2, 4, ... bars, at least this far apart
 * @property {number} barLabelMinPixels        bar numbers likewise
 * @property {number} labelGap                 a label coming closer than this to the one before is left out
 */

const YpPage = (() => {
  const NAMES = ['C', 'C#', 'D', 'D#', 'E', 'F', 'F#', 'G', 'G#', 'A', 'A#', 'B'];
  const BLACK = [false, true, false, true, false, false, true, false, true, false, true, false];
  const HIGHEST_NOTE = 127;
  const DRUM_CHANNEL = 9;  // channel 10, counted from 0
  const DIGITS = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_';
  const DIGIT_VALUE = new Int8Array(128).fill(-1);
  for (let i = 0; i < DIGITS.length; ++i) DIGIT_VALUE[DIGITS.charCodeAt(i)] = i;

  const noteName = n => NAMES[n % 12] + (Math.floor(n / 12) - 1);
  const isBlack = n => BLACK[n % 12];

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

  // Records of `fields` numbers, the first counted from the first of the record before.
  function unpackRecords(text, fields, what) {
    const n = unpack(text);
    if (n.length % fields !== 0) throw new Error(what + ' come in ' + ['', '', 'twos', 'threes', 'fours', 'fives'][fields]);
    const count = n.length / fields, starts = new Float64Array(count);
    let start = 0;
    for (let i = 0; i < count; ++i) starts[i] = start += n[fields * i];
    return { n, count, starts };
  }
  // The file's notes: start, end, note, velocity and channel 0-15 of each, by start.
  function unpackNotes(text) {
    const { n, count, starts } = unpackRecords(text, 5, 'notes');
    const notes = { on: starts, off: new Float64Array(count), note: new Uint8Array(count), velocity: new Uint8Array(count),
      channel: new Uint8Array(count) };
    for (let i = 0; i < count; ++i) {
      notes.off[i] = starts[i] + n[5 * i + 1];
      notes.note[i] = n[5 * i + 2];
      notes.velocity[i] = n[5 * i + 3];
      notes.channel[i] = n[5 * i + 4];
    }
    return notes;
  }
  // A window's dark spans as each key's rising list of [from, to) pairs.
  function unpackDark(text) {
    const { n, count, starts } = unpackRecords(text, 3, 'dark spans');
    const byKey = Array.from({ length: 12 }, () => []);
    for (let i = 0; i < count; ++i) byKey[n[3 * i + 2] % 12].push(starts[i], starts[i] + n[3 * i + 1]);
    return byKey.map(list => Float64Array.from(list));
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
  // fraction. Returns its sample (exact; at most the song's last) and whether the text named a moment
  // after the song, or null when the text is no moment.
  function readMoment(text, rate, samples) {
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
    return { sample: Number(s < BigInt(samples) ? s : BigInt(samples)), pastEnd: s > BigInt(samples) };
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

  // The time axis's step: the smallest step that leaves minPixels between labels, else the largest.
  function tickStep(pixelsPerSecond, steps, minPixels) {
    for (const step of steps) if (step * pixelsPerSecond >= minPixels) return step;
    return steps[steps.length - 1];
  }
  // A moment on the time axis as the clock writes it: m:ss, or h:mm:ss from an hour on, with the
  // decimals that the step needs (none from a second on, one from a tenth, else two).
  function timeLabel(seconds, step) {
    const decimals = step >= 1 ? 0 : step >= 0.1 ? 1 : 2, scale = 10 ** decimals;
    const units = Math.round(Math.max(seconds, 0) * scale), whole = Math.floor(units / scale);
    const h = Math.floor(whole / 3600), m = Math.floor(whole / 60) % 60, s = whole % 60;
    const two = n => String(n).padStart(2, '0');
    const text = h > 0 ? h + ':' + two(m) + ':' + two(s) : m + ':' + two(s);
    return decimals > 0 ? text + '.' + String(units % scale).padStart(decimals, '0') : text;
  }
  // The ticks in [from, to] seconds.
  function ticks(from, to, step) {
    const out = [];
    for (let n = Math.ceil(from / step - 1e-9); n * step <= to + 1e-9; ++n) out.push(n * step + 0);  // + 0: no -0
    return out;
  }
  // Where a label of the given width starts when it would start at x: inside [left, right], so that no
  // label is cut at either edge.
  const placeLabel = (x, width, left, right) => Math.max(left, Math.min(x, right - width));
  // Bar lines or numbers every 1, 2, 4, 8, ... bars: the fewest that leave minPixels between them.
  function barStride(barPixels, minPixels) {
    let stride = 1;
    while (stride < (1 << 24) && stride * barPixels < minPixels) stride *= 2;
    return stride;
  }
  // Calls visit(sample, bar, beat, run) for each beat in [s0, s1] (beat 0 is the bar's first).
  function forEachBeat(runs, s0, s1, visit) {
    for (const run of runs) {
      const [from, step, beats, perBar, firstBar, firstBeat] = run;
      if (beats === 0 || from > s1 || (step > 0 && from + (beats - 1) * step < s0)) continue;
      const first = step > 0 ? Math.max(Math.ceil((s0 - from) / step - 1e-9), 0) : 0;
      for (let i = first; i < beats; ++i) {
        const sample = from + i * step;
        if (sample > s1) break;
        visit(sample, firstBar + Math.floor((firstBeat + i) / perBar), (firstBeat + i) % perBar, run);
      }
    }
  }

  // The roll shows span seconds from some start; it turns a page when the moment nears its right edge
  // or leaves it, so that the moment lands a tenth in.
  function viewStart(from, span, now, duration) {
    if (from >= 0 && now >= from && now <= from + 0.95 * span) return from;
    if (from >= 0 && now >= duration - 0.05 * span && from === Math.max(duration - span, 0)) return from;
    return Math.max(Math.min(now - 0.1 * span, duration - span), 0);
  }
  const clampSpan = (span, duration) => Math.min(Math.max(span, Math.min(2, duration)), Math.max(duration, 0.001));
  const clampFrom = (from, span, duration) => Math.max(Math.min(from, duration - span), 0);
  // A zoom to `span` that keeps the moment `at` where it was on screen.
  function zoomedFrom(from, span, next, at, duration) {
    return clampFrom(at - (at - from) / span * next, next, duration);
  }

  // The level of detail of a list of spans: [on, off) pairs of a rising list (an odd length leaves the
  // last one open), each with a tag (its channel). At a level, spans less than 2^level samples apart
  // are one span with the first one's tag: a gap narrower than a pixel would light no pixel of its own.
  // Levels are made when first asked for, each from the finest one made so far, so a redraw costs what
  // the pixels cost, whatever the song's length.
  function detailLevels(toggles, tags) {
    const levels = [{ gap: 1, toggles, tags }];
    function merged(finer, gap) {
      const t = finer.toggles, out = [], outTags = [];
      for (let i = 0; i < t.length; i += 2) {
        if (out.length > 0 && t[i] - out[out.length - 1] < gap) { out[out.length - 1] = i + 1 < t.length ? t[i + 1] : Infinity; continue; }
        out.push(t[i]);
        outTags.push(finer.tags ? finer.tags[i >> 1] : 0);
        out.push(i + 1 < t.length ? t[i + 1] : Infinity);
      }
      if (out.length > 0 && out[out.length - 1] === Infinity) out.pop();
      return { gap, toggles: Float64Array.from(out), tags: finer.tags ? Uint8Array.from(outTags) : null };
    }
    // The spans to draw at `samplesPerPixel`.
    return samplesPerPixel => {
      const gap = samplesPerPixel >= 2 ? 2 ** Math.floor(Math.log2(samplesPerPixel)) : 1;
      let base = levels[0];
      for (const level of levels) {
        if (level.gap === gap) return level;
        if (level.gap < gap && level.gap > base.gap) base = level;
      }
      const level = base.toggles.length <= 2 ? { gap, toggles: base.toggles, tags: base.tags } : merged(base, gap);
      levels.push(level);
      return level;
    };
  }
  // Calls draw(from, to, index) for each span of an on/off list that meets [s0, s1); end closes an open one.
  function eachSpan(list, s0, s1, end, draw) {
    let i = countUpTo(list, s0);
    if (i & 1) --i;
    for (; i < list.length && list[i] < s1; i += 2) draw(list[i], i + 1 < list.length ? list[i + 1] : end, i >> 1);
  }
  // The union of [on, off) spans as a rising on/off list.
  function unionOf(spans) {
    spans.sort((a, b) => a[0] - b[0]);
    const out = [];
    for (const [on, off] of spans) {
      if (off <= on) continue;
      if (out.length > 0 && on <= out[out.length - 1]) out[out.length - 1] = Math.max(out[out.length - 1], off);
      else out.push(on, off);
    }
    return Float64Array.from(out);
  }

  // The channel of the note that lit each span of a key's toggles: a note-on of that key at the span's
  // first sample (the lowest channel of several); 16 where none is found.
  function spanChannels(toggles, note, notes) {
    const out = new Uint8Array((toggles.length + 1) >> 1).fill(16);
    for (let i = 0; i < toggles.length; i += 2) {
      let best = 16;
      for (let j = firstNoteFrom(notes, toggles[i]); j < notes.on.length && notes.on[j] === toggles[i]; ++j)
        if (notes.note[j] === note) best = Math.min(best, notes.channel[j]);
      out[i >> 1] = best;
    }
    return out;
  }

  // The notes that no window lights (windows from choice first to last): how many, the lowest and the
  // highest, and the run of choices that would light them.
  function leftOut(noteNumbers, first, last) {
    let count = 0, low = Infinity, high = -1;
    for (const n of noteNumbers) {
      if (n >= 12 * first && n < 12 * last + 12) continue;
      ++count;
      low = Math.min(low, n);
      high = Math.max(high, n);
    }
    if (count === 0) return { count, low: null, high: null, choices: null };
    return { count, low, high, choices: [Math.min(first, Math.floor(low / 12)), Math.max(last, Math.floor(high / 12))] };
  }
  const octavesOption = ([a, b]) => (a === b ? '--octave ' + a : '--octaves ' + a + '-' + b);

  // What a key or a note of the roll is: 'C4 · note 60 · Octave 5 · output C'.
  function noteLabel(note, octave) {
    const head = noteName(note) + ' \u00b7 note ' + note;
    if (octave === null) return head + ' \u00b7 no chosen window (Octave ' + Math.floor(note / 12) + ' would light it)';
    return head + ' \u00b7 Octave ' + octave + ' \u00b7 output ' + NAMES[note - 12 * octave];
  }
  // "Octave 10 · C9 to G9": a window and the notes of it that a MIDI file can hold.
  function windowLabel(octave) {
    const high = Math.min(12 * octave + 11, HIGHEST_NOTE);
    return 'Octave ' + octave + ' \u00b7 ' + (high < 12 * octave ? 'no MIDI note' : noteName(12 * octave) + ' to ' + noteName(high));
  }
  // What the live region says of the keys held at a moment.
  function heldText(notes, t) {
    const at = ' at ' + timeLabel(Math.floor(t), 1);
    return notes.length === 0 ? 'No key held' + at : notes.length + (notes.length === 1 ? ' key' : ' keys') + ' held' + at + ': ' +
      notes.map(noteName).join(', ');
  }

  // The first index of notes whose start is >= s (their starts rise).
  const firstNoteFrom = (notes, s) => { let lo = 0, hi = notes.on.length;
    while (lo < hi) { const mid = (lo + hi) >> 1; if (notes.on[mid] < s) lo = mid + 1; else hi = mid; }
    return lo; };
  // The notes that sound at a sample, found through buckets of `bucket` samples that list every note
  // sounding in them, so that a note held for the whole song costs one entry a bucket, not a search.
  function soundingIndex(notes, bucket) {
    const buckets = new Map();
    for (let i = 0; i < notes.on.length; ++i)
      for (let b = Math.floor(notes.on[i] / bucket); b * bucket < notes.off[i]; ++b) {
        if (!buckets.has(b)) buckets.set(b, []);
        buckets.get(b).push(i);
      }
    return s => (buckets.get(Math.floor(s / bucket)) || []).filter(i => notes.on[i] <= s && s < notes.off[i]);
  }
  const frequencyOf = note => 440 * Math.pow(2, (note - 69) / 12);
  const loudnessOf = velocity => Math.pow(velocity / 127, 1.6);

  // General MIDI's drums by note number, as the synth makes them: a tone (a pitch that may fall, as a
  // kick's or a tom's does) and filtered noise, each with the time it takes to die away.
  const tone = (frequency, decay, to = frequency, type = 'sine') => ({ frequency, to, decay, type });
  const noise = (filter, frequency, decay, q = 1) => ({ filter, frequency, decay, q });
  const DRUMS = [
    [[35, 36], 'kick', { tone: tone(150, 0.35, 45), level: 1.2 }],
    [[37], 'side stick', { tone: tone(820, 0.03, 820, 'triangle'), noise: noise('bandpass', 2600, 0.04, 3), level: 0.6 }],
    [[38, 40], 'snare', { tone: tone(190, 0.1, 150, 'triangle'), noise: noise('bandpass', 2800, 0.2, 0.8), level: 0.9 }],
    [[39], 'clap', { noise: noise('bandpass', 1400, 0.14, 2), level: 0.8 }],
    [[41], 'low floor tom', { tone: tone(82, 0.4, 60), level: 1 }],
    [[43], 'high floor tom', { tone: tone(98, 0.38, 72), level: 1 }],
    [[45], 'low tom', { tone: tone(110, 0.35, 80), level: 1 }],
    [[47], 'low-mid tom', { tone: tone(131, 0.32, 96), level: 1 }],
    [[48], 'high-mid tom', { tone: tone(147, 0.3, 108), level: 1 }],
    [[50], 'high tom', { tone: tone(175, 0.28, 128), level: 1 }],
    [[42], 'closed hi-hat', { noise: noise('highpass', 8000, 0.05), level: 0.5 }],
    [[44], 'pedal hi-hat', { noise: noise('highpass', 7500, 0.08), level: 0.45 }],
    [[46], 'open hi-hat', { noise: noise('highpass', 7500, 0.4), level: 0.5 }],
    [[49, 57], 'crash cymbal', { noise: noise('highpass', 5200, 1.6), level: 0.55 }],
    [[52], 'china cymbal', { noise: noise('highpass', 4200, 1.2), level: 0.5 }],
    [[55], 'splash cymbal', { noise: noise('highpass', 6000, 0.7), level: 0.5 }],
    [[51, 59], 'ride cymbal', { noise: noise('bandpass', 6500, 1, 0.6), level: 0.45 }],
    [[53], 'ride bell', { tone: tone(2400, 0.7, 2400, 'triangle'), noise: noise('highpass', 7000, 0.5), level: 0.4 }],
    [[54], 'tambourine', { noise: noise('bandpass', 9000, 0.16, 1.5), level: 0.5 }],
    [[56], 'cowbell', { tone: tone(560, 0.25, 560, 'square'), level: 0.3 }],
    [[58], 'vibraslap', { noise: noise('bandpass', 3000, 0.6, 4), level: 0.5 }],
    [[60], 'high bongo', { tone: tone(400, 0.14, 360), level: 0.8 }],
    [[61], 'low bongo', { tone: tone(300, 0.18, 270), level: 0.8 }],
    [[62], 'mute high conga', { tone: tone(340, 0.08, 320), level: 0.8 }],
    [[63], 'open high conga', { tone: tone(330, 0.25, 300), level: 0.8 }],
    [[64], 'low conga', { tone: tone(250, 0.28, 225), level: 0.8 }],
    [[65], 'high timbale', { tone: tone(620, 0.25, 580, 'triangle'), level: 0.6 }],
    [[66], 'low timbale', { tone: tone(460, 0.28, 430, 'triangle'), level: 0.6 }],
    [[67], 'high agogo', { tone: tone(900, 0.3, 900, 'triangle'), level: 0.5 }],
    [[68], 'low agogo', { tone: tone(700, 0.3, 700, 'triangle'), level: 0.5 }],
    [[69], 'cabasa', { noise: noise('highpass', 8500, 0.08), level: 0.4 }],
    [[70], 'maracas', { noise: noise('highpass', 9500, 0.05), level: 0.4 }],
    [[71], 'short whistle', { tone: tone(2500, 0.12), level: 0.3 }],
    [[72], 'long whistle', { tone: tone(2300, 0.45), level: 0.3 }],
    [[73], 'short guiro', { noise: noise('bandpass', 3500, 0.08, 3), level: 0.5 }],
    [[74], 'long guiro', { noise: noise('bandpass', 3500, 0.32, 3), level: 0.5 }],
    [[75], 'claves', { tone: tone(2500, 0.05, 2500, 'triangle'), level: 0.5 }],
    [[76], 'high wood block', { tone: tone(1800, 0.06, 1800, 'triangle'), level: 0.5 }],
    [[77], 'low wood block', { tone: tone(1400, 0.07, 1400, 'triangle'), level: 0.5 }],
    [[78], 'mute cuica', { tone: tone(620, 0.1, 700), level: 0.5 }],
    [[79], 'open cuica', { tone: tone(450, 0.3, 560), level: 0.5 }],
    [[80], 'mute triangle', { tone: tone(4500, 0.12), level: 0.3 }],
    [[81], 'open triangle', { tone: tone(4500, 0.9), level: 0.3 }],
  ];
  const DRUM_BY_NOTE = new Map();
  for (const [notes, name, sound] of DRUMS) for (const n of notes) DRUM_BY_NOTE.set(n, { name, ...sound });
  const OTHER_DRUM = { name: 'percussion', noise: noise('bandpass', 2000, 0.06, 2), level: 0.5 };
  const drumSound = note => DRUM_BY_NOTE.get(note) || OTHER_DRUM;

  return { NAMES, HIGHEST_NOTE, DRUM_CHANNEL, noteName, isBlack, unpack, undelta, unpackRising, unpackNotes, unpackDark, countUpTo,
    sampleAt, onAt, readMoment, momentOf, clockText, tickStep, timeLabel, ticks, placeLabel, barStride, forEachBeat, viewStart,
    clampSpan, clampFrom, zoomedFrom, detailLevels, eachSpan, unionOf, spanChannels, leftOut, octavesOption, noteLabel, windowLabel,
    heldText, firstNoteFrom, soundingIndex, frequencyOf, loudnessOf, drumSound };
})();
if (typeof module === 'object') module.exports = YpPage;

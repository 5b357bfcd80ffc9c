// The keyboard page's synth, on Web Audio: a triangle voice for each pitched note, with velocity as
// loudness, and General MIDI's drums by note number (YpPage.drumSound). Every stop is a short fade and
// every change of loudness a ramp, so that nothing clicks. Its voices work on any audio context, an
// offline one too.
/* global YpPage */
/* exported YpSynth */
'use strict';
const YpSynth = (() => {
  const P = YpPage;
  const FADE = 0.008;           // seconds: a voice stopped early fades out in this time
  const RELEASE = 0.006;        // the time constant of a note's release at its note-off
  const LOUDNESS_TIME = 0.015;  // the time constant of a change of volume, Mute included
  const PITCHED_LEVEL = 0.18, DRUM_LEVEL = 0.3;

  // The noise the drums are made of: one second of a fixed sequence, so every page sounds the same.
  const noises = new WeakMap();
  function noiseOf(context) {
    if (!noises.has(context)) {
      const buffer = context.createBuffer(1, Math.round(context.sampleRate), context.sampleRate), data = buffer.getChannelData(0);
      let seed = 1;
      for (let i = 0; i < data.length; ++i) { seed = (seed * 1103515245 + 12345) >>> 0; data[i] = seed / 2147483648 - 1; }
      noises.set(context, buffer);
    }
    return noises.get(context);
  }

  // A gain node into `out`, silent until `when`.
  function envelope(context, out, when) {
    const gain = context.createGain();
    gain.gain.setValueAtTime(0, Math.min(context.currentTime, when));
    gain.gain.setValueAtTime(0, when);
    gain.connect(out);
    return gain;
  }

  // A pitched note from `when` to its note-off at `off`: full level within a few milliseconds, settling
  // to half, and released at the note-off.
  function tone(context, out, note, when, off, level) {
    const gain = envelope(context, out, when), attack = Math.min(0.005, (off - when) / 2);
    gain.gain.linearRampToValueAtTime(level, when + attack);
    gain.gain.setTargetAtTime(level * 0.5, when + attack, 0.25);
    gain.gain.setTargetAtTime(0, off, RELEASE);
    const source = context.createOscillator();
    source.type = 'triangle';
    source.frequency.value = P.frequencyOf(note);
    source.connect(gain);
    source.start(when);
    const end = off + 8 * RELEASE;
    source.stop(end);
    return { parts: [{ source, gain }], end };
  }

  // A drum hit at `when`: its tone and its noise, each dying away in its own time (to -40 dB).
  function drum(context, out, note, when, level) {
    const sound = P.drumSound(note), parts = [];
    let end = when;
    // The input into an envelope of its own; `source` is what starts and stops.
    const part = (input, source, decay) => {
      const gain = envelope(context, out, when);
      gain.gain.linearRampToValueAtTime(level * sound.level, when + 0.001);
      gain.gain.setTargetAtTime(0, when + 0.001, decay / 4.6);
      input.connect(gain);
      source.start(when);
      source.stop(when + 1.3 * decay);
      end = Math.max(end, when + 1.3 * decay);
      parts.push({ source, gain });
    };
    if (sound.tone) {
      const t = sound.tone, source = context.createOscillator();
      source.type = t.type;
      source.frequency.setValueAtTime(t.frequency, when);
      if (t.to !== t.frequency) source.frequency.exponentialRampToValueAtTime(t.to, when + t.decay / 2);
      part(source, source, t.decay);
    }
    if (sound.noise) {
      const n = sound.noise, source = context.createBufferSource(), filter = context.createBiquadFilter();
      source.buffer = noiseOf(context);
      source.loop = true;
      filter.type = n.filter;
      filter.frequency.value = n.frequency;
      filter.Q.value = n.q;
      source.connect(filter);
      part(filter, source, n.decay);
    }
    return { parts, end };
  }

  // Holds each part's level where it is at `at` and fades it out from there, then stops it.
  function fade(voice, at) {
    for (const { source, gain } of voice.parts) {
      const param = gain.gain;
      if (param.cancelAndHoldAtTime) param.cancelAndHoldAtTime(at);
      else { param.cancelScheduledValues(at); param.setValueAtTime(param.value, at); }
      param.linearRampToValueAtTime(0, at + FADE);
      source.stop(at + FADE + 0.002);
    }
  }

  // The page's synth: null where the browser has no Web Audio.
  function create(loudness) {
    const Context = window.AudioContext || window.webkitAudioContext;
    if (!Context) return null;
    const context = new Context(), limiter = context.createDynamicsCompressor(), master = context.createGain();
    master.gain.setValueAtTime(loudness, 0);
    master.connect(limiter);
    limiter.connect(context.destination);
    let voices = [];
    return {
      context,
      running: () => context.state === 'running',
      resume() { if (context.state !== 'running') context.resume().catch(() => {}); },
      setLoudness(value) { master.gain.setTargetAtTime(value, context.currentTime, LOUDNESS_TIME); },
      // A note of the file (channel 0-15) from `when` to its note-off at `off`, in the audio clock's seconds.
      play(note, velocity, channel, when, off) {
        const now = context.currentTime, level = P.loudnessOf(velocity);
        voices = voices.filter(v => v.end > now);
        voices.push(channel === P.DRUM_CHANNEL ? drum(context, master, note, when, DRUM_LEVEL * level)
          : tone(context, master, note, when, off, PITCHED_LEVEL * level));
      },
      // Every voice, sounding or still to come, fades out now.
      fadeAll() {
        const now = context.currentTime;
        for (const voice of voices) if (voice.end > now) fade(voice, now);
        voices = [];
      },
    };
  }

  return { create, tone, drum, FADE };
})();

// The keyboard page: lights the keys from the recorded gates as the song plays, plays the file's notes
// through the page's synth (YpSynth) and draws the piano roll (YpRoll). Reads the song from the JSON
// element "song", whose shape page_logic.js describes.
/* global YpPage, YpSynth, YpRoll */
(() => {
  'use strict';
  performance.mark('keyboard-start');
  const P = YpPage;
  const $ = id => document.getElementById(id);
  /** @type {import('./page_logic.js').Song} */
  const song = JSON.parse($('song').textContent);
  const rate = song.rate, duration = song.samples / rate;
  const LOOK_AHEAD = 0.2;        // seconds of wall time whose notes are scheduled ahead
  const HELD_BUCKET = 10 * rate; // samples a bucket of the index of sounding notes
  const ANNOUNCE_AFTER = 400;    // ms of quiet after a pause or a seek before the held keys are said

  /**
   * The keys the page lights: whatever elements inside `root` carry data-note, the built-in keyboard's
   * or any other set of key elements put in its place. The page reads their notes and sets which are
   * held; each key gets its name, and `held` both as its class and in its name for a screen reader.
   * Several elements may show one note.
   * @param {Element} root
   * @param {(note: number) => string} nameOf
   */
  function keyboardIn(root, nameOf) {
    const elements = new Map(), held = new Set(), lit = new Map();
    for (const el of root.querySelectorAll('[data-note]')) {
      const note = Number(el.dataset.note);
      if (!elements.has(note)) elements.set(note, []);
      elements.get(note).push(el);
      el.setAttribute('role', 'img');
      el.setAttribute('aria-roledescription', 'key');
      el.setAttribute('aria-label', nameOf(note));
    }
    // A graphic's lit pictures (data-lit-note) are shown while their key is held.
    for (const el of root.querySelectorAll('[data-lit-note]')) {
      const note = Number(el.dataset.litNote);
      if (!lit.has(note)) lit.set(note, []);
      lit.get(note).push(el);
    }
    return {
      notes: [...elements.keys()].sort((a, b) => a - b),
      held: () => [...held].sort((a, b) => a - b),
      setHeld(note, on) {
        if (held.has(note) === on || !elements.has(note)) return;
        if (on) held.add(note); else held.delete(note);
        for (const el of elements.get(note)) {
          el.classList.toggle('held', on);
          el.setAttribute('aria-label', nameOf(note) + (on ? ' \u00b7 held' : ''));
        }
        for (const el of lit.get(note) || []) el.classList.toggle('lit-shown', on);
      },
    };
  }

  // The song as the page uses it: each key of the windows with its toggles, the channels that lit it
  // and its dark spans; the notes for the synth; the lanes of the notes that no window lights.
  function readSong() {
    const notes = P.unpackNotes(song.notes), idleLists = song.idleLists.map(P.unpackRising), rows = [];
    song.windows.forEach(w => {
      const dark = P.unpackDark(w.dark);
      w.keys.forEach((packed, k) => {
        const note = 12 * w.octave + k;
        if (note > P.HIGHEST_NOTE) return;
        const toggles = P.unpackRising(packed);
        rows.push({ note, octave: w.octave, toggles, channels: P.spanChannels(toggles, note, notes), dark: dark[k] });
      });
    });
    const lit = new Set(rows.map(r => r.note)), byPitch = new Map();
    for (let i = 0; i < notes.note.length; ++i) {
      if (lit.has(notes.note[i])) continue;
      if (!byPitch.has(notes.note[i])) byPitch.set(notes.note[i], []);
      byPitch.get(notes.note[i]).push([notes.on[i], notes.off[i]]);
    }
    const outside = [...byPitch].map(([note, spans]) => ({ note, spans: P.unionOf(spans) }));
    return { notes, rows, outside, idle: song.windows.map(w => idleLists[w.idle]) };
  }

  const model = readSong(), notes = model.notes, rows = model.rows;
  const firstOctave = song.windows[0].octave, lastOctave = song.windows[song.windows.length - 1].octave;
  const windowOf = note => song.windows.find(w => note >= 12 * w.octave && note < 12 * w.octave + 12);
  const keyboard = keyboardIn($('keyboard'), note => P.noteLabel(note, windowOf(note) ? windowOf(note).octave : null));
  const windowEls = song.windows.map((w, i) => document.querySelector('[data-window="' + i + '"]'));
  const playButton = $('play'), slider = $('time'), clock = $('clock'), speedBox = $('speed'), note = $('note');
  const volume = $('volume'), muteButton = $('mute'), barsBox = $('bars'), live = $('held-now');
  const box = $('rollbox'), canvas = $('roll'), cursor = $('cursor'), tip = $('tip'), keyTip = $('key-tip');
  slider.max = String(duration);
  const roll = YpRoll.create(canvas, box, song, model), g = roll.geometry;
  // The rows keep two pixels each: the box grows (and the page scrolls) rather than squeeze them.
  const fitBox = () => { box.style.minHeight = (roll.minHeight() + box.offsetHeight - box.clientHeight) + 'px'; };

  // The page's state in one place: the moment shown, the transport, the roll's view, the sound's clock.
  const state = {
    now: 0, nowSample: 0, playing: false, speed: 1,
    view: { from: -1, span: P.clampSpan(30, duration), follow: true },
    synth: null, clockIsAudio: false, audioFrom: 0, songFrom: 0, scheduledTo: 0, timer: 0, soundingAt: null,
    drawPending: false, shownSecond: -1, rollText: '', announceTimer: 0,
    pointers: new Map(), drag: null,
  };

  // The roll, redrawn once a frame however many changes asked for it.
  function drawNow() {
    state.drawPending = false;
    roll.draw(state.view.from, state.view.span);
    placeCursor();
    const text = 'Piano roll of ' + (firstOctave === lastOctave ? 'Octave ' + firstOctave : 'Octaves ' + firstOctave + ' to ' + lastOctave) +
      ', from ' + P.timeLabel(Math.floor(state.view.from), 1) + ' to ' + P.timeLabel(Math.floor(state.view.from + state.view.span), 1) +
      ' of ' + P.timeLabel(Math.floor(duration), 1) + (roll.bars ? ', with bars and beats' : '');
    if (text !== state.rollText) canvas.setAttribute('aria-label', state.rollText = text);
  }
  function requestDraw() {
    if (state.drawPending) return;
    state.drawPending = true;
    requestAnimationFrame(() => { if (state.drawPending) drawNow(); });
  }
  // Where a sample is on the roll, and the moment at a point of it, in the view as it is now (the next
  // frame draws it).
  const xOfSample = s => g.gutter + (s / rate - state.view.from) / state.view.span * g.plotW;
  const timeAtX = x => Math.min(Math.max(state.view.from + (x - g.gutter) / g.plotW * state.view.span, 0), duration);
  function placeCursor() {
    const x = xOfSample(state.nowSample);
    cursor.hidden = x < g.gutter - 1 || x > g.gutter + g.plotW + 1;
    cursor.style.height = g.axisY + 'px';
    cursor.style.transform = 'translateX(' + x.toFixed(1) + 'px)';
  }

  // Shows the moment t (at its sample, or at the one given): the keys, the idle dots, the roll's view
  // and cursor, the slider and the clock.
  function show(t, sample) {
    state.now = Math.min(Math.max(t, 0), duration);
    const s = state.nowSample = sample ?? P.sampleAt(state.now, rate);
    for (const row of rows) keyboard.setHeld(row.note, P.onAt(row.toggles, s));
    model.idle.forEach((spans, w) => windowEls[w].classList.toggle('idle', P.onAt(spans, s)));
    const view = state.view;
    if (view.follow) {
      const from = P.viewStart(view.from, view.span, state.now, duration);
      if (from !== view.from) { view.from = from; requestDraw(); }
    }
    placeCursor();
    slider.value = String(state.now);
    clock.textContent = P.clockText(state.now) + ' / ' + P.clockText(duration);
    const second = Math.floor(state.now);
    if (second !== state.shownSecond) {
      state.shownSecond = second;
      slider.setAttribute('aria-valuetext', P.timeLabel(second, 1) + ' of ' + P.timeLabel(Math.floor(duration), 1));
    }
  }
  // After a pause or a seek has settled, the live region says which keys are held.
  function announceSoon() {
    clearTimeout(state.announceTimer);
    state.announceTimer = setTimeout(() => { live.textContent = P.heldText(keyboard.held(), state.now); }, ANNOUNCE_AFTER);
  }

  // The sound. Playing, the song's moment follows the audio clock (the wall clock while there is no
  // sound), so that keys and notes stay together; it starts a little ahead so that the first notes can
  // be scheduled, and what is heard lags the audio clock by the output's latency, which the keys wait for.
  const loudness = () => (muteButton.getAttribute('aria-pressed') === 'true' ? 0 : Number(volume.value));
  const clockNow = () => (state.clockIsAudio ? state.synth.context.currentTime : performance.now() / 1000);
  const heardLag = () => (state.clockIsAudio ? (state.synth.context.outputLatency || 0) + (state.synth.context.baseLatency || 0) : 0);
  const songNow = () => state.songFrom + Math.max(clockNow() - heardLag() - state.audioFrom, 0) * state.speed;
  const audioTimeOf = t => state.audioFrom + (t - state.songFrom) / state.speed;
  const audioRunning = () => Boolean(state.synth && state.synth.running());
  const playNote = (i, when) => state.synth.play(notes.note[i], notes.velocity[i], notes.channel[i], when, audioTimeOf(notes.off[i] / rate));

  // Schedules the note-ons of the next moments of wall time that are not scheduled yet.
  function scheduleNotes() {
    if (!state.playing || !audioRunning()) return;
    const until = Math.min(state.songFrom + (state.synth.context.currentTime + LOOK_AHEAD - state.audioFrom) * state.speed, duration);
    const s1 = Math.floor(until * rate);
    for (let i = P.firstNoteFrom(notes, state.scheduledTo); i < notes.on.length && notes.on[i] < s1; ++i) playNote(i, audioTimeOf(notes.on[i] / rate));
    state.scheduledTo = Math.max(s1, state.scheduledTo);
  }
  // The pitched notes already sounding at the moment play start, resume, seek or a change of speed sound
  // for what is left of them (a drum is a hit: it is not struck again).
  function soundHeldNotes() {
    if (!state.soundingAt) state.soundingAt = P.soundingIndex(notes, HELD_BUCKET);
    for (const i of state.soundingAt(state.nowSample))
      if (notes.on[i] < state.nowSample && notes.channel[i] !== P.DRUM_CHANNEL) playNote(i, state.audioFrom);
  }
  function anchor() {
    state.clockIsAudio = audioRunning();
    state.audioFrom = clockNow() + (state.clockIsAudio ? 0.05 : 0);
    state.songFrom = state.now;
    state.scheduledTo = state.nowSample;
    if (state.synth) state.synth.fadeAll();
    if (state.clockIsAudio) { soundHeldNotes(); scheduleNotes(); }
  }
  function frame() {
    if (!state.playing) return;
    if (state.clockIsAudio !== audioRunning()) anchor();
    const t = songNow();
    if (t >= duration) { show(duration); pause(true); return; }
    show(t);
    scheduleNotes();
    if (state.drawPending) drawNow();
    requestAnimationFrame(frame);
  }
  function play() {
    if (state.now >= duration) show(0);
    if (!state.synth) state.synth = YpSynth.create(loudness());
    if (state.synth) state.synth.resume();
    state.playing = true;
    state.view.follow = true;
    playButton.textContent = 'Pause';
    anchor();
    state.timer = setInterval(scheduleNotes, 50);
    requestAnimationFrame(frame);
  }
  // Paused, the address names the moment shown, so it can be shared.
  function pause(share) {
    if (state.playing) show(songNow());  // the moment at the clock, not the last frame's
    state.playing = false;
    clearInterval(state.timer);
    if (state.synth) state.synth.fadeAll();
    playButton.textContent = 'Play';
    if (share) try { history.replaceState(null, '', '#t=' + P.momentOf(state.nowSample, rate)); } catch (e) { /* some file: pages refuse */ }
    announceSoon();
  }
  const togglePlay = () => (state.playing ? pause(true) : play());
  function seek(t) {
    state.view.follow = true;
    show(t);
    if (state.playing) { anchor(); announceSoon(); } else pause(true);
  }
  function showAddress() {
    if (location.hash === '' || location.hash === '#') return false;
    let text = null;
    try { text = decodeURIComponent(location.hash.slice(3)); } catch { /* a stray % */ }
    const moment = location.hash.startsWith('#t=') && text !== null ? P.readMoment(text, rate, song.samples) : null;
    if (moment === null)
      note.textContent = 'The address names no moment this page can read (' + location.hash.slice(0, 40) +
        '); it opened at 0:00. Write #t=90, #t=1:30 or #t=1:30.250.';
    else
      note.textContent = moment.pastEnd ? 'The address names ' + text.slice(0, 40) + ', after the song\'s end (' + P.clockText(duration) +
        '); it opened at the end.' : '';
    pause(false);
    state.view.follow = true;
    show((moment ? moment.sample : 0) / rate, moment ? moment.sample : 0);
    return true;
  }

  // The roll's view: zoom keeps the moment under the pointer (or the moment shown) where it is; the view
  // follows the moment shown while that is in it.
  function setView(from, span) {
    const view = state.view;
    view.span = span;
    view.from = P.clampFrom(from, span, duration);
    view.follow = state.now >= view.from && state.now <= view.from + view.span;
    requestDraw();
  }
  function zoom(factor, atX) {
    const view = state.view, next = P.clampSpan(view.span * factor, duration);
    if (next === view.span) return;
    const at = atX === undefined ? state.now : timeAtX(atX);
    setView(P.zoomedFrom(view.from, view.span, next, at, duration), next);
  }
  const pan = seconds => setView(state.view.from + seconds, state.view.span);

  const rollX = e => e.clientX - box.getBoundingClientRect().left - box.clientLeft;
  const rollY = e => e.clientY - box.getBoundingClientRect().top - box.clientTop;
  function seekWhileDragging(x) {
    state.view.follow = true;
    show(timeAtX(x));
    if (state.playing) anchor();
  }
  // Two fingers zoom about their middle and move the view with it.
  function pinchFrom(points) {
    const [a, b] = points;
    return { distance: Math.max(Math.hypot(a.x - b.x, a.y - b.y), 1), at: timeAtX((a.x + b.x) / 2), span: state.view.span };
  }
  function pinch(points, start) {
    const [a, b] = points, mid = (a.x + b.x) / 2;
    const span = P.clampSpan(start.span * start.distance / Math.max(Math.hypot(a.x - b.x, a.y - b.y), 1), duration);
    setView(start.at - (mid - g.gutter) / g.plotW * span, span);
  }
  function wireRoll() {
    box.addEventListener('wheel', e => {
      e.preventDefault();
      const scale = e.deltaMode === 1 ? 16 : e.deltaMode === 2 ? g.plotW : 1;
      if (e.ctrlKey) { zoom(Math.pow(1.0015, e.deltaY * scale), rollX(e)); return; }  // a touchpad's pinch comes so too
      const delta = Math.abs(e.deltaX) > Math.abs(e.deltaY) ? e.deltaX : e.deltaY;
      pan(delta * scale / g.plotW * state.view.span);
    }, { passive: false });
    box.addEventListener('pointerdown', e => {
      if (e.button !== 0) return;
      const x = rollX(e), y = rollY(e);
      state.pointers.set(e.pointerId, { x, y });
      box.setPointerCapture(e.pointerId);
      if (state.pointers.size === 2) { state.drag = { kind: 'pinch', start: pinchFrom([...state.pointers.values()]) }; return; }
      if (state.pointers.size > 2 || x < g.gutter) return;
      const onAxis = y >= g.axisY || y < g.barsH;  // the time axis and the bar numbers move the view
      state.drag = onAxis ? { kind: 'pan', x, from: state.view.from } : { kind: 'seek' };
      if (!onAxis) seekWhileDragging(x);
    });
    box.addEventListener('pointermove', e => {
      const x = rollX(e), y = rollY(e);
      if (state.pointers.has(e.pointerId)) state.pointers.set(e.pointerId, { x, y });
      const drag = state.drag;
      if (drag && drag.kind === 'pinch' && state.pointers.size === 2) pinch([...state.pointers.values()], drag.start);
      else if (drag && drag.kind === 'pan') setView(drag.from - (x - drag.x) / g.plotW * state.view.span, state.view.span);
      else if (drag && drag.kind === 'seek') seekWhileDragging(x);
      if (e.pointerType === 'mouse') describeAt(x, y);
    });
    const release = e => {
      state.pointers.delete(e.pointerId);
      const drag = state.drag;
      if (drag && drag.kind === 'seek') { if (!state.playing) pause(true); else announceSoon(); }
      if (state.pointers.size === 0 || (drag && drag.kind === 'pinch')) state.drag = null;
    };
    box.addEventListener('pointerup', release);
    box.addEventListener('pointercancel', release);
    box.addEventListener('pointerleave', () => { tip.hidden = true; });
  }
  // A key under the pointer names itself.
  function wireKeyTips() {
    const keys = $('keyboard');
    keys.addEventListener('pointerover', e => {
      const key = e.target.closest('[data-note]');
      if (!key) return;
      const r = key.getBoundingClientRect();
      keyTip.textContent = key.getAttribute('aria-label');
      keyTip.hidden = false;
      keyTip.style.left = Math.max(Math.min(r.left, innerWidth - keyTip.offsetWidth - 4), 0) + 'px';
      keyTip.style.top = r.bottom + 4 + 'px';
    });
    keys.addEventListener('pointerout', e => { if (!e.relatedTarget || !keys.contains(e.relatedTarget)) keyTip.hidden = true; });
  }
  // The tip names the key or the note under the pointer.
  function describeAt(x, y) {
    let text = null;
    const s = timeAtX(x) * rate, slack = 3 / g.plotW * state.view.span * rate, row = roll.rowAt(y);
    const near = list => P.onAt(list, s) || P.onAt(list, s + slack) || P.onAt(list, s - slack);
    if (x >= g.gutter && row >= 0 && rows[row]) {
      const key = rows[row];
      if (near(key.toggles)) text = P.noteLabel(key.note, key.octave);
      else if (near(key.dark)) text = P.noteLabel(key.note, key.octave) + ' \u00b7 sounds while its key is dark';
    } else if (x >= g.gutter && roll.inLanes(y)) {
      const lane = model.outside.find(l => Math.abs(roll.laneY(l.note) + 1.5 - y) < 3 && near(l.spans));
      if (lane) text = P.noteLabel(lane.note, null);
    }
    tip.hidden = text === null;
    if (text !== null) {
      tip.textContent = text;
      tip.style.left = Math.max(Math.min(x + 12, g.width - tip.offsetWidth - 4), 0) + 'px';
      tip.style.top = Math.max(y - 24, 0) + 'px';
    }
  }

  function wireTransport() {
    playButton.addEventListener('click', togglePlay);
    slider.addEventListener('input', () => { state.view.follow = true; show(Number(slider.value)); if (state.playing) anchor(); });
    slider.addEventListener('change', () => { if (!state.playing) pause(true); else announceSoon(); });
    speedBox.addEventListener('change', () => { state.speed = Number(speedBox.value); if (state.playing) anchor(); });
    volume.addEventListener('input', () => {
      volume.setAttribute('aria-valuetext', Math.round(100 * Number(volume.value)) + ' %');
      if (state.synth) state.synth.setLoudness(loudness());
    });
    muteButton.addEventListener('click', () => {
      muteButton.setAttribute('aria-pressed', String(muteButton.getAttribute('aria-pressed') !== 'true'));
      if (state.synth) state.synth.setLoudness(loudness());
    });
    $('zoom-in').addEventListener('click', () => zoom(1 / 1.5));
    $('zoom-out').addEventListener('click', () => zoom(1.5));
    barsBox.closest('label').hidden = $('bars-legend').hidden = !roll.hasBars;
    barsBox.addEventListener('change', () => { roll.bars = barsBox.checked; fitBox(); roll.layout(); drawNow(); });
    window.addEventListener('hashchange', showAddress);
  }
  // Space plays and pauses wherever the focus is (a focused button keeps Enter); the arrows step 1 s,
  // Page Up and Down 10 s, Home and End go to the start and the end, + and - zoom. The speed list and
  // the volume keep their own keys.
  function wireKeys() {
    const steps = { ArrowRight: 1, ArrowUp: 1, ArrowLeft: -1, ArrowDown: -1, PageUp: 10, PageDown: -10 };
    document.addEventListener('keydown', e => {
      if (e.key === ' ') { e.preventDefault(); if (!e.repeat) togglePlay(); return; }
      if (e.ctrlKey || e.metaKey || e.altKey || e.target.tagName === 'SELECT' || e.target === volume) return;
      let act = null;
      if (e.key in steps) act = () => seek(state.now + steps[e.key]);
      else if (e.key === 'Home' || e.key === 'End') act = () => seek(e.key === 'Home' ? 0 : duration);
      else if (e.key === '+' || e.key === '=') act = () => zoom(1 / 1.5);
      else if (e.key === '-' || e.key === '_') act = () => zoom(1.5);
      if (act) { e.preventDefault(); act(); }
    });
  }

  // The lines under the roll: the channels present, the drums, the dark spans, the notes left out.
  function describeSong() {
    const count = new Array(16).fill(0);
    for (const c of notes.channel) ++count[c];
    const legend = $('channels');
    count.forEach((n, c) => {
      if (n === 0) return;
      const item = legend.appendChild(document.createElement('span')), swatch = item.appendChild(document.createElement('span'));
      swatch.className = 'swatch';
      swatch.style.background = song.style.channelColours[c][0];
      item.appendChild(document.createTextNode(c === P.DRUM_CHANNEL ? '10 (drums)' : String(c + 1)));
    });
    legend.hidden = legend.children.length <= 1;
    const lines = [];
    const drums = notes.channel.reduce((n, c, i) => n + (c === P.DRUM_CHANNEL && keyboard.notes.includes(notes.note[i]) ? 1 : 0), 0);
    if (drums > 0)
      lines.push(drums + ' of the file\'s ' + notes.note.length + (drums === 1 ? ' notes is a drum (channel 10) that lights a key'
        : ' notes are drums (channel 10) that light keys') + ': the plug-in ignores the channel, so a drum lights its key like any ' +
        'note (--channels 1-9,11-16 leaves them out).');
    const dark = rows.reduce((n, r) => n + r.dark.length / 2, 0);
    $('dark-legend').hidden = dark === 0;
    if (dark > 0)
      lines.push(dark + (dark === 1 ? ' span' : ' spans') + ' in which a note still sounds while its key is dark (striped in the roll): ' +
        'the plug-in turns a key off at its note-off, whatever else holds it (the same key held twice).');
    const leftOut = P.leftOut(notes.note, firstOctave, lastOctave);
    if (leftOut.count > 0)
      lines.push(leftOut.count + ' of the file\'s ' + notes.note.length + ' notes (' + P.noteName(leftOut.low) +
        (leftOut.high !== leftOut.low ? ' to ' + P.noteName(leftOut.high) : '') + ') fall outside these windows: they sound, and ' +
        'show faint in the lanes above and below the roll, but no key lights for them. ' + P.octavesOption(leftOut.choices) + ' would light them.');
    for (const line of lines) $('about').appendChild(document.createElement('p')).textContent = line;
    if (song.texts.length > 0) {
      const texts = $('texts'), list = texts.querySelector('ul');
      texts.querySelector('summary').textContent = 'The file\'s texts (' + song.texts.length + ')';
      for (const text of song.texts) list.appendChild(document.createElement('li')).textContent = text;
      texts.hidden = false;
    }
  }

  wireTransport();
  wireRoll();
  wireKeyTips();
  wireKeys();
  describeSong();
  // The roll fills what the page leaves it, which changes with the window and with the texts opened.
  new ResizeObserver(() => { roll.layout(); show(state.now, state.nowSample); drawNow(); }).observe(box);
  fitBox();
  roll.layout();
  if (!showAddress()) show(0);
  drawNow();
  performance.mark('keyboard-ready');
})();

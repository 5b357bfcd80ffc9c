// The keyboard page: lights the keys from the recorded gates as the song plays, plays the file's notes
// through a small synth of its own, and draws the piano roll. Reads the song from the JSON element "song".
/* global YpPage */
(() => {
  'use strict';
  performance.mark('keyboard-start');
  const P = YpPage;
  const song = JSON.parse(document.getElementById('song').textContent);
  const rate = song.rate, duration = song.samples / rate, windows = song.windows, rows = 12 * windows.length;
  const style = song.style, colour = style.colours, tickSteps = style.tickStepsMs.map(ms => ms / 1000);
  const BLACK = [false, true, false, true, false, false, true, false, true, false, true, false];
  const firstOctave = windows[0].octave, lastOctave = windows[windows.length - 1].octave;
  const lowNote = 12 * firstOctave, highNote = 12 * lastOctave + 11;

  const $ = id => document.getElementById(id);
  // Each note's elements: the page's own key, or the shapes and lit pictures of the user's graphic (a
  // graphic may have none for a note, or more than one).
  const elementsOf = attribute => {
    const byNote = new Map();
    for (const el of document.querySelectorAll('#keyboard [' + attribute + ']')) {
      const n = Number(el.getAttribute(attribute));
      if (!byNote.has(n)) byNote.set(n, []);
      byNote.get(n).push(el);
    }
    return n => byNote.get(n) || [];
  };
  const keyEls = elementsOf('data-note'), litEls = elementsOf('data-lit-note');
  const idleLists = song.idleLists.map(P.unpackRising);
  const keys = [];
  windows.forEach((w, wi) => {
    w.idleSpans = idleLists[w.idle];
    w.el = document.querySelector('#windows [data-window="' + wi + '"]');
    w.idleShown = false;
    w.keys.forEach((packed, k) => keys.push({ row: 12 * wi + k, note: 12 * w.octave + k, toggles: P.unpackRising(packed),
      els: keyEls(12 * w.octave + k), lits: litEls(12 * w.octave + k), held: false }));
  });
  const notes = P.unpackNotes(song.notes);
  const unlit = [];  // indices of the notes that no window lights
  for (let i = 0; i < notes.note.length; ++i) if (notes.note[i] < lowNote || notes.note[i] > highNote) unlit.push(i);

  const playButton = $('play'), slider = $('time'), clock = $('clock'), speedBox = $('speed'), note = $('note');
  const box = $('rollbox'), canvas = $('roll'), cursor = $('cursor'), tip = $('tip'), ctx = canvas.getContext('2d');
  slider.max = String(duration);
  // Lanes above and below the rows hold the notes outside the windows, at their pitch.
  const gutter = 54, stripH = windows.length > 1 ? 3 : 8, stripGap = 1, axisH = 22, laneH = 12;
  let span = P.clampSpan(30, duration);
  let rowH = 0, width = 0, height = 0, plotW = 0, rowsTop = 0, rowsH = 0, stripsTop = 0, axisY = 0, viewFrom = -1;

  function sizeRoll() {
    width = box.clientWidth;
    height = Math.max(box.clientHeight, 100);
    plotW = Math.max(width - gutter - 10, 50);
    rowsTop = laneH + 2;
    const strips = windows.length * (stripH + stripGap);
    rowH = Math.max((height - rowsTop - 2 - laneH - 4 - strips - axisH) / rows, 1.5);
    rowsH = rows * rowH;
    stripsTop = rowsTop + rowsH + laneH + 4;
    axisY = stripsTop + strips;
    const ratio = window.devicePixelRatio || 1;
    canvas.style.width = width + 'px';
    canvas.style.height = height + 'px';
    canvas.width = Math.round(width * ratio);
    canvas.height = Math.round(height * ratio);
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    cursor.style.height = axisY + 'px';
    viewFrom = -1;
  }
  const xOf = sample => gutter + (sample / rate - viewFrom) / span * plotW;
  const rowY = row => Math.round(rowsTop + (rows - 1 - row) * rowH);
  const rowBottom = row => Math.round(rowsTop + (rows - row) * rowH);
  // A note outside the windows sits in the lane above (higher notes) or below, at its pitch there.
  const laneY = n => (n > highNote ? 1 + (127 - n) / Math.max(127 - highNote, 1) * (laneH - 3)
    : rowsTop + rowsH + 2 + (lowNote - 1 - n) / Math.max(lowNote - 1, 1) * (laneH - 3));
  // Calls draw(from, to) for each [from, to) span of an on/off list that meets [s0, s1).
  function eachSpan(list, s0, s1, end, draw) {
    let i = P.countUpTo(list, s0);
    if (i & 1) --i;
    for (; i < list.length && list[i] < s1; i += 2) draw(list[i], i + 1 < list.length ? list[i + 1] : end);
  }
  const font = (size, weight = '') => weight + ' ' + size + 'px system-ui, "DejaVu Sans", sans-serif';

  // Draws the seconds [from, from + span) of the roll.
  function drawRoll(from) {
    viewFrom = from;
    const s0 = Math.floor(from * rate), s1 = Math.ceil((from + span) * rate), right = gutter + plotW;
    const bar = (a, b) => [Math.max(xOf(a), gutter), Math.min(Math.max(xOf(b), xOf(a) + 1), right)];
    ctx.fillStyle = colour.background;
    ctx.fillRect(0, 0, width, height);
    ctx.fillStyle = colour.lane;
    ctx.fillRect(gutter, 0, plotW, laneH);
    ctx.fillRect(gutter, rowsTop + rowsH + 2, plotW, laneH);
    for (let row = 0; row < rows; ++row) {
      ctx.fillStyle = BLACK[row % 12] ? colour.blackRow : colour.whiteRow;
      ctx.fillRect(gutter, rowY(row), plotW, rowBottom(row) - rowY(row) - (rowH > 6 ? 1 : 0));
    }
    const step = P.tickStep(plotW / span, tickSteps, style.tickMinPixels), decimals = P.tickDecimals(step);
    ctx.font = font(11);
    ctx.textAlign = 'center';
    ctx.textBaseline = 'top';
    for (const t of P.ticks(from, from + span, step)) {
      const x = Math.round(gutter + (t - from) / span * plotW);
      ctx.fillStyle = colour.grid;
      ctx.fillRect(x, rowsTop, 1, rowsH);
      ctx.fillStyle = colour.text;
      ctx.fillRect(x, axisY, 1, 5);
      ctx.fillText(t.toFixed(decimals), x, axisY + 7);
    }
    ctx.fillRect(gutter, axisY, plotW, 1);
    ctx.textAlign = 'right';
    ctx.textBaseline = 'bottom';
    windows.forEach((w, wi) => {
      const bottom = rowBottom(12 * wi);
      ctx.fillStyle = colour.octaveLine;
      if (wi > 0) ctx.fillRect(gutter, bottom - 1, plotW, 1);
      ctx.fillStyle = colour.text;
      ctx.font = font(rowH >= 3 ? 11 : 10, '600');
      if (rowH * 12 >= 12) ctx.fillText(P.noteName(12 * w.octave), gutter - 6, bottom + (rowH >= 14 ? -2 : 1));
      // Rows tall enough for a label name every key.
      ctx.fillStyle = colour.faintText;
      ctx.font = font(11);
      for (let k = 1; rowH >= 14 && k < 12; ++k) ctx.fillText(P.NAMES[k], gutter - 6, rowBottom(12 * wi + k) - 3);
    });
    ctx.font = font(10);
    ctx.textBaseline = 'middle';
    ctx.fillStyle = colour.faintText;
    ctx.fillText('outside', gutter - 6, laneH / 2);
    ctx.fillText('outside', gutter - 6, rowsTop + rowsH + 2 + laneH / 2);
    for (const key of keys) {
      const top = rowY(key.row) + (rowH > 8 ? 2 : 0), h = Math.max(rowBottom(key.row) - rowY(key.row) - (rowH > 8 ? 5 : 1), 1);
      eachSpan(key.toggles, s0, s1, song.samples, (a, b) => {
        const [x0, x1] = bar(a, b);
        ctx.fillStyle = colour.held;
        ctx.fillRect(x0, top, x1 - x0, h);
        if (a >= s0) { ctx.fillStyle = colour.onset; ctx.fillRect(x0, top, 1.5, h); }
      });
    }
    ctx.fillStyle = colour.unlit;
    for (const i of unlit) {
      if (notes.on[i] >= s1 || notes.off[i] < s0) continue;
      const [x0, x1] = bar(notes.on[i], notes.off[i]);
      ctx.fillRect(x0, Math.round(laneY(notes.note[i])), x1 - x0, 3);
    }
    windows.forEach((w, wi) => {
      const y = stripsTop + (windows.length - 1 - wi) * (stripH + stripGap);
      ctx.fillStyle = colour.idleTrack;
      ctx.fillRect(gutter, y, plotW, stripH);
      ctx.fillStyle = colour.idle;
      eachSpan(w.idleSpans, s0, s1, song.samples, (a, b) => { const [x0, x1] = bar(a, b); ctx.fillRect(x0, y, x1 - x0, stripH); });
    });
    ctx.fillStyle = colour.faintText;
    ctx.fillText('idle', gutter - 6, stripsTop + windows.length * (stripH + stripGap) / 2);
    const endX = xOf(song.fileEnd);
    if (song.fileEnd > 0 && endX >= gutter && endX < right) {
      ctx.fillStyle = colour.end;
      for (let y = rowsTop; y < rowsTop + rowsH; y += 6) ctx.fillRect(Math.round(endX), y, 1, 3);
    }
  }

  // The synth: a triangle voice per note with velocity as loudness, channel 10 as a short noise hit.
  let audio = null, master = null, noise = null, voices = [], scheduledTo = 0, audioFrom = 0, songFrom = 0, timer = 0;
  const volume = $('volume'), muteButton = $('mute');
  function setLoudness() {
    if (master) master.gain.value = muteButton.getAttribute('aria-pressed') === 'true' ? 0 : Number(volume.value);
  }
  function startAudio() {
    const Context = window.AudioContext || window.webkitAudioContext;
    if (!Context) return;
    if (!audio) {
      audio = new Context();
      const limiter = audio.createDynamicsCompressor();
      limiter.connect(audio.destination);
      master = audio.createGain();
      master.connect(limiter);
      setLoudness();
      noise = audio.createBuffer(1, Math.round(audio.sampleRate * 0.3), audio.sampleRate);
      const data = noise.getChannelData(0);
      let seed = 1;
      for (let i = 0; i < data.length; ++i) { seed = (seed * 1103515245 + 12345) >>> 0; data[i] = seed / 2147483648 - 1; }
    }
    if (audio.state !== 'running') audio.resume().catch(() => {});
  }
  function voice(i, when, length) {
    const level = 0.18 * P.loudnessOf(notes.velocity[i]), envelope = audio.createGain();
    envelope.connect(master);
    let source;
    if (notes.channel[i] === 9) {
      source = audio.createBufferSource();
      source.buffer = noise;
      const filter = audio.createBiquadFilter();
      filter.type = 'bandpass';
      filter.frequency.value = 200 + 60 * (notes.note[i] % 48);
      source.connect(filter).connect(envelope);
      length = 0.12;
    } else {
      source = audio.createOscillator();
      source.type = 'triangle';
      source.frequency.value = P.frequencyOf(notes.note[i]);
      source.connect(envelope);
      length = Math.max(length, 0.04);
    }
    envelope.gain.setValueAtTime(0, when);
    envelope.gain.linearRampToValueAtTime(level, when + 0.005);
    envelope.gain.setTargetAtTime(level * 0.5, when + 0.005, 0.25);
    envelope.gain.setTargetAtTime(0, when + length, 0.03);
    source.start(when);
    source.stop(when + length + 0.2);
    source.onended = () => { envelope.disconnect(); voices = voices.filter(v => v !== source); };
    voices.push(source);
  }
  const audioTimeOf = t => audioFrom + (t - songFrom) / speed;
  // Schedules the note-ons of the next fifth of a second (of wall time) not yet scheduled.
  function scheduleNotes() {
    if (!playing || !audio || audio.state !== 'running') return;
    const until = Math.min(songFrom + (audio.currentTime + 0.2 - audioFrom) * speed, duration);
    const s1 = Math.floor(until * rate);
    for (let i = P.firstNoteFrom(notes, scheduledTo); i < notes.on.length && notes.on[i] < s1; ++i)
      voice(i, audioTimeOf(notes.on[i] / rate), (notes.off[i] - notes.on[i]) / rate / speed);
    scheduledTo = Math.max(s1, scheduledTo);
  }
  function silence() {
    for (const v of voices) { v.onended = null; try { v.stop(); } catch (e) { /* not started */ } v.disconnect(); }
    voices = [];
  }

  let now = 0, nowSample = 0, playing = false, speed = 1;
  // Shows the moment t (at its sample, or at the one given): the keys, the idle dots, the roll's
  // cursor, the slider and the clock.
  function show(t, sample) {
    now = Math.min(Math.max(t, 0), duration);
    const s = nowSample = sample ?? P.sampleAt(now, rate);
    for (const key of keys) {
      const held = P.onAt(key.toggles, s);
      if (held === key.held) continue;
      key.held = held;
      for (const el of key.els) el.classList.toggle('held', held);
      for (const el of key.lits) el.classList.toggle('lit-shown', held);
    }
    for (const w of windows) {
      const idle = P.onAt(w.idleSpans, s);
      if (idle !== w.idleShown) { w.idleShown = idle; w.el.classList.toggle('idle', idle); }
    }
    const from = P.viewStart(viewFrom, span, now, duration);
    if (from !== viewFrom) drawRoll(from);
    cursor.style.transform = 'translateX(' + xOf(s).toFixed(1) + 'px)';
    slider.value = String(now);
    clock.textContent = P.clockText(now) + ' / ' + P.clockText(duration);
  }
  // Playing, the song's moment follows the audio clock (the wall clock when there is no sound), so
  // keys and notes stay together; it starts a little ahead so that the first notes can be scheduled.
  let clockIsAudio = false;
  const clockNow = () => (audio && audio.state === 'running' ? audio.currentTime : performance.now() / 1000);
  // What is heard lags the audio clock by the output's latency; the keys wait for it.
  const heardLag = () => (clockIsAudio ? (audio.outputLatency || 0) + (audio.baseLatency || 0) : 0);
  const songNow = () => songFrom + Math.max(clockNow() - heardLag() - audioFrom, 0) * speed;
  function anchor() {
    clockIsAudio = Boolean(audio && audio.state === 'running');
    audioFrom = clockNow() + (clockIsAudio ? 0.05 : 0);
    songFrom = now;
    scheduledTo = nowSample;
    silence();
    scheduleNotes();
  }
  function frame() {
    if (!playing) return;
    if (clockIsAudio !== Boolean(audio && audio.state === 'running')) anchor();
    const t = songNow();
    if (t >= duration) { show(duration); pause(true); return; }
    show(t);
    scheduleNotes();
    requestAnimationFrame(frame);
  }
  function play() {
    if (now >= duration) show(0);
    startAudio();
    playing = true;
    playButton.textContent = 'Pause';
    anchor();
    timer = setInterval(scheduleNotes, 50);
    requestAnimationFrame(frame);
  }
  // Paused, the address names the moment shown, so it can be shared.
  function pause(share) {
    if (playing) show(songNow());  // the moment at the clock, not the last frame's
    playing = false;
    clearInterval(timer);
    silence();
    playButton.textContent = 'Play';
    if (share) try { history.replaceState(null, '', '#t=' + P.momentOf(nowSample, rate)); } catch (e) { /* some file: pages refuse */ }
  }
  function seek(t) {
    show(t);
    if (playing) anchor(); else pause(true);
  }
  function showAddress() {
    if (location.hash === '' || location.hash === '#') return false;
    let text = null;
    try { text = decodeURIComponent(location.hash.slice(3)); } catch { /* a stray % */ }
    const s = location.hash.startsWith('#t=') && text !== null ? P.sampleOfMoment(text, rate, song.samples) : null;
    note.textContent = s === null ? 'The address names no moment this page can read (' + location.hash.slice(0, 40) +
      '); it opened at 0:00. Write #t=90, #t=1:30 or #t=1:30.250.' : '';
    pause(false);
    show((s ?? 0) / rate, s ?? 0);
    return true;
  }
  function zoom(factor, atX) {
    const at = atX === undefined ? now : viewFrom + (atX - gutter) / plotW * span;
    const next = P.clampSpan(span * factor, duration);
    if (next === span) return;
    const share = (at - viewFrom) / span;
    span = next;
    drawRoll(Math.max(Math.min(at - share * span, duration - span), 0));
    show(now, nowSample);
  }
  playButton.addEventListener('click', () => (playing ? pause(true) : play()));
  slider.addEventListener('input', () => { show(Number(slider.value)); if (playing) anchor(); });
  slider.addEventListener('change', () => { if (!playing) pause(true); });
  speedBox.addEventListener('change', () => { speed = Number(speedBox.value); if (playing) anchor(); });
  volume.addEventListener('input', setLoudness);
  muteButton.addEventListener('click', () => {
    muteButton.setAttribute('aria-pressed', String(muteButton.getAttribute('aria-pressed') !== 'true'));
    muteButton.textContent = muteButton.getAttribute('aria-pressed') === 'true' ? 'Unmute' : 'Mute';
    setLoudness();
  });
  $('zoom-in').addEventListener('click', () => zoom(1 / 1.5));
  $('zoom-out').addEventListener('click', () => zoom(1.5));
  const rollX = e => e.clientX - box.getBoundingClientRect().left;
  const timeAtX = x => Math.min(Math.max(viewFrom + (x - gutter) / plotW * span, 0), duration);
  box.addEventListener('wheel', e => {
    if (!e.ctrlKey) return;  // a pinch comes as a wheel with Ctrl
    e.preventDefault();
    zoom(Math.pow(1.0015, e.deltaY), rollX(e));
  }, { passive: false });
  let dragging = false;
  box.addEventListener('pointerdown', e => {
    if (e.button !== 0 || rollX(e) < gutter) return;
    dragging = true;
    box.setPointerCapture(e.pointerId);
    const t = timeAtX(rollX(e));
    show(t);
    if (playing) anchor();
  });
  box.addEventListener('pointermove', e => {
    if (dragging) { show(timeAtX(rollX(e))); if (playing) anchor(); }
    describeAt(rollX(e), e.clientY - box.getBoundingClientRect().top);
  });
  box.addEventListener('pointerup', () => { if (dragging && !playing) pause(true); dragging = false; });
  box.addEventListener('pointerleave', () => { tip.hidden = true; });
  // The tip names the key or note under the pointer.
  function describeAt(x, y) {
    let text = null;
    const s = timeAtX(x) * rate, slack = 3 / plotW * span * rate;
    if (x >= gutter && y >= rowsTop && y < rowsTop + rowsH) {
      const row = rows - 1 - Math.floor((y - rowsTop) / rowH), key = keys[row];
      if (key && (P.onAt(key.toggles, s) || P.onAt(key.toggles, s + slack))) text = P.noteLabel(key.note, windows[Math.floor(row / 12)].octave);
    } else if (x >= gutter && y < rowsTop + rowsH + laneH + 4) {
      for (const i of unlit)
        if (notes.on[i] <= s + slack && notes.off[i] >= s - slack && Math.abs(laneY(notes.note[i]) + 1.5 - y) < 3) { text = P.noteLabel(notes.note[i], null); break; }
    }
    tip.hidden = text === null;
    if (text !== null) {
      tip.textContent = text;
      tip.style.left = Math.min(x + 12, width - tip.offsetWidth - 4) + 'px';
      tip.style.top = Math.max(y - 24, 0) + 'px';
    }
  }
  function stepKey(e) {
    const by = { ArrowRight: 1, ArrowUp: 1, ArrowLeft: -1, ArrowDown: -1, PageUp: 10, PageDown: -10 }[e.key];
    if (by === undefined) return;
    e.preventDefault();
    seek(now + by);
  }
  window.addEventListener('hashchange', showAddress);
  // The roll fills what the page leaves it, which changes with the window and with the texts opened.
  new ResizeObserver(() => { sizeRoll(); show(now, nowSample); }).observe(box);
  document.addEventListener('keydown', e => {
    const tag = e.target.tagName;
    if (e.key === ' ' && tag !== 'BUTTON' && tag !== 'SELECT') { e.preventDefault(); playing ? pause(true) : play(); }
    else if (tag !== 'SELECT' && (tag !== 'INPUT' || e.target === slider)) stepKey(e);
  });

  const leftOut = P.leftOut(notes.note, firstOctave, lastOctave);
  if (leftOut.count > 0) {
    $('left-out').textContent = leftOut.count + ' of the file\'s ' + notes.note.length + ' notes (' + P.noteName(leftOut.low) +
      (leftOut.high !== leftOut.low ? ' to ' + P.noteName(leftOut.high) : '') + ') fall outside these windows: they sound, and ' +
      'show faint in the lanes above and below the roll, but no key lights for them.' +
      (leftOut.choices ? ' ' + P.octavesOption(leftOut.choices) + ' would light ' + (leftOut.beyond ? 'all but ' + leftOut.beyond + ' above B9, which no window lights.' : 'them.')
        : ' They lie above B9, which no window lights.');
  }
  // A key names itself on hover: the page's own through its title, a shape of the graphic through an svg title.
  for (const key of keys) {
    const label = P.noteLabel(key.note, windows[Math.floor(key.row / 12)].octave);
    for (const el of key.els) {
      if (!(el instanceof SVGElement)) { el.title = label; continue; }
      el.prepend(document.createElementNS('http://www.w3.org/2000/svg', 'title'));
      el.firstChild.textContent = label;
    }
  }
  if (song.texts.length > 0) {
    const texts = $('texts'), list = texts.querySelector('ul');
    texts.querySelector('summary').textContent = 'The file\'s texts (' + song.texts.length + ')';
    for (const text of song.texts) list.appendChild(document.createElement('li')).textContent = text;
    texts.hidden = false;
  }
  sizeRoll();
  if (!showAddress()) show(0);
  performance.mark('keyboard-ready');
})();

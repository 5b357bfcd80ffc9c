#include "tools/preview/outputs/keyboard_page.h"

#include <cstdint>

#include "tools/preview/outputs/note_names.h"
#include "tools/preview/outputs/piano_roll.h"

namespace yppreview {
namespace {

// The page's fixed parts. The script reads the song from the JSON element "song":
//   rate, samples, fileEnd: integers; windows: [{octave, keys: 12 lists, idle: list}]; texts: strings.
// Each key's list holds the samples at which its gate toggles, the first at 0 if it starts at 1.0;
// each idle list holds the [from, to) pairs of the blocks that ended with an idle notice, flat.
// Every list is delta-coded: the first number as it is, then each one's distance from the last.
constexpr const char* kStyle = R"CSS(
:root { --held: #2e70cc; --onset: #0e3076; --idle: #40a860; --ink: #202024; --faint: #6e6e76; }
* { box-sizing: border-box; }
body { margin: 0; padding: 14px 18px 24px; font: 14px/1.35 system-ui, "DejaVu Sans", sans-serif; color: var(--ink); background: #fafafb; }
h1 { margin: 0; font-size: 19px; font-weight: 600; overflow-wrap: anywhere; }
.sub { margin: 2px 0 12px; color: var(--faint); }
.span7 { --kw: calc(100% / var(--whites)); position: relative; }
#keyboard, #windows { max-width: calc(var(--whites) * 58px); margin-left: auto; margin-right: auto; }
#keyboard { height: 150px; user-select: none; background: #3a3a40; border-top: 6px solid #3a3a40; border-radius: 3px; }
.key { position: absolute; top: 0; }
.white { left: calc(var(--i) * var(--kw)); width: var(--kw); height: 100%; z-index: 1; background: linear-gradient(#f4f4f6, #fff 12%);
  border: 1px solid #8c8c94; border-top: none; border-radius: 0 0 4px 4px; }
.black { left: calc(var(--i) * var(--kw) / 100); width: calc(var(--kw) * 0.6); height: 62%; z-index: 2;
  background: linear-gradient(#45454c, #141417 85%, #2c2c31); border-radius: 0 0 3px 3px; box-shadow: 1px 3px 3px rgba(0, 0, 0, .5); }
.white.held { background: linear-gradient(#2a62b4, var(--held) 30%); border-color: var(--onset); }
.black.held { background: linear-gradient(#76adff, #3f86e8 70%, var(--held)); }
.name { position: absolute; left: 0; right: 0; bottom: 5px; text-align: center; font-size: 10px; white-space: nowrap; color: var(--faint); }
.held .name { color: #fff; }
#windows { height: 22px; margin-top: 3px; }
.window { position: absolute; left: calc(var(--i) * var(--kw)); width: calc(7 * var(--kw)); padding-left: 4px; font-size: 11px;
  color: var(--faint); white-space: nowrap; overflow: hidden; border-left: 1px solid #c8c8d0; }
.dot { display: inline-block; width: 8px; height: 8px; margin-right: 4px; border-radius: 50%; background: #dedee2; vertical-align: -1px; }
.window.idle .dot { background: var(--idle); }
#controls { display: flex; align-items: center; gap: 12px; margin: 8px 0 10px; }
#play { min-width: 74px; padding: 5px 10px; font: inherit; }
#time { flex: 1; }
#clock { font-variant-numeric: tabular-nums; min-width: 170px; text-align: right; }
#rollbox { position: relative; background: #fff; border: 1px solid #d8d8de; }
#roll { display: block; }
#cursor { position: absolute; top: 0; left: 0; width: 2px; margin-left: -1px; background: #d03a2c; pointer-events: none; }
.legend { color: var(--faint); font-size: 12px; margin: 6px 0 0; }
.swatch { display: inline-block; width: 12px; height: 9px; margin: 0 4px 0 12px; vertical-align: 0; }
#texts { margin-top: 14px; font-size: 13px; }
#texts ul { margin: 4px 0; padding-left: 20px; max-height: 180px; overflow: auto; overflow-wrap: anywhere; }
)CSS";

constexpr const char* kBody = R"HTML(<div id="controls"><button id="play" type="button">Play</button>
<input id="time" type="range" min="0" step="any" value="0" aria-label="time">
<span id="clock"></span>
<label>speed <select id="speed"><option value="0.25">0.25x</option><option value="0.5">0.5x</option>
<option value="0.75">0.75x</option><option value="1" selected>1x</option><option value="1.5">1.5x</option>
<option value="2">2x</option><option value="3">3x</option><option value="4">4x</option></select></label></div>
<div id="rollbox"><canvas id="roll"></canvas><div id="cursor"></div></div>
<p class="legend"><span class="swatch" style="background:var(--held)"></span>key held (output 1.0)
<span class="swatch" style="background:var(--idle)"></span>block ended with an idle notice
<span class="swatch" style="background:#d03a2c;width:2px"></span>the moment shown
<span class="swatch" style="background:repeating-linear-gradient(#c4463c 0 3px,transparent 3px 6px);width:2px"></span>end of file
&nbsp; Space plays and pauses; a link ending in #t=SECONDS opens at that moment.</p>
<details id="texts" hidden><summary></summary><ul></ul></details>
)HTML";

constexpr const char* kScript = R"JS(
(() => {
'use strict';
performance.mark('keyboard-start');
const song = JSON.parse(document.getElementById('song').textContent);
const rate = song.rate, duration = song.samples / rate, windows = song.windows, rows = 12 * windows.length;
const BLACK = [false, true, false, true, false, false, true, false, true, false, true, false];
const NAMES = ['C', 'C#', 'D', 'D#', 'E', 'F', 'F#', 'G', 'G#', 'A', 'A#', 'B'];
const noteName = n => NAMES[n % 12] + (Math.floor(n / 12) - 1);
function undelta(list) {
  const out = new Float64Array(list.length);
  let s = 0;
  for (let i = 0; i < list.length; ++i) out[i] = s += list[i];
  return out;
}
// How many entries of a sorted list are <= s.
function countUpTo(list, s) {
  let lo = 0, hi = list.length;
  while (lo < hi) { const mid = (lo + hi) >> 1; if (list[mid] <= s) lo = mid + 1; else hi = mid; }
  return lo;
}
// The moment t seconds shows sample floor(t * rate); a gate's level there is its level after every
// change at samples <= that sample (a change at sample c sets the level from c on). The address's
// #t=SECONDS is read as an exact decimal, so the moment written for sample s opens on sample s.
const sampleAt = t => Math.max(Math.floor(t * rate), 0);
function sampleInAddress() {
  const m = /^#t=(\d{0,12})(?:\.(\d{0,15}))?$/.exec(location.hash);
  if (!m || m[1] + (m[2] || '') === '') return null;
  const fraction = m[2] || '';
  const s = BigInt(m[1] + fraction) * BigInt(rate) / 10n ** BigInt(fraction.length);
  return Number(s < BigInt(song.samples) ? s : BigInt(song.samples));
}
// The shortest decimal of at most nine places whose moment is sample s.
function momentOf(s) {
  const r = BigInt(rate), digits = ((BigInt(s) * 1000000000n + r - 1n) / r).toString().padStart(10, '0');
  return (digits.slice(0, -9) + '.' + digits.slice(-9)).replace(/\.?0+$/, '') || '0';
}
const onAt = (toggles, s) => (countUpTo(toggles, s) & 1) === 1;

const keyEls = new Map();
for (const el of document.querySelectorAll('#keyboard [data-note]')) keyEls.set(Number(el.dataset.note), el);
const keys = [];
windows.forEach((w, wi) => {
  w.idleSpans = undelta(w.idle);
  w.el = document.querySelector('#windows [data-window="' + wi + '"]');
  w.idleShown = false;
  w.keys.forEach((list, k) => keys.push({ row: 12 * wi + k, toggles: undelta(list), el: keyEls.get(12 * w.octave + k), held: false }));
});

const $ = id => document.getElementById(id);
const playButton = $('play'), slider = $('time'), clock = $('clock'), speedBox = $('speed');
const box = $('rollbox'), canvas = $('roll'), cursor = $('cursor'), ctx = canvas.getContext('2d');
slider.max = String(duration);
const gutter = 54, stripH = windows.length > 1 ? 5 : 8, stripGap = 2, axisH = 24;
const span = duration > 0 ? Math.min(duration, 30) : 1;  // seconds the roll shows at once
let rowH = 0, width = 0, height = 0, plotW = 0, rowsH = 0, viewFrom = -1;

function tickStep(pixelsPerSecond) {
  for (const step of [0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600])
    if (step * pixelsPerSecond >= 70) return step;
  return 1800;
}
function clockText(t) {
  const m = Math.floor(t / 60), s = t - 60 * m;
  return m + ':' + (s < 10 ? '0' : '') + s.toFixed(3);
}
function sizeRoll() {
  rowH = Math.max(4, Math.min(18, Math.floor(540 / rows)));
  width = box.clientWidth;
  plotW = Math.max(width - gutter - 10, 50);
  rowsH = rows * rowH;
  height = rowsH + 6 + windows.length * (stripH + stripGap) + axisH;
  const ratio = window.devicePixelRatio || 1;
  canvas.style.width = width + 'px';
  canvas.style.height = height + 'px';
  canvas.width = Math.round(width * ratio);
  canvas.height = Math.round(height * ratio);
  ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
  cursor.style.height = (rowsH + 6 + windows.length * (stripH + stripGap)) + 'px';
  viewFrom = -1;
}
const xOf = sample => gutter + (sample / rate - viewFrom) / span * plotW;
const rowY = row => (rows - 1 - row) * rowH;
// Calls draw(from, to) for each [from, to) span of an on/off list that meets [s0, s1).
function eachSpan(list, s0, s1, end, draw) {
  let i = countUpTo(list, s0);
  if (i & 1) --i;
  for (; i < list.length && list[i] < s1; i += 2) draw(list[i], i + 1 < list.length ? list[i + 1] : end);
}
// Draws the seconds [from, from + span) of the roll; only when the moment shown leaves them.
function drawRoll(from) {
  viewFrom = from;
  const s0 = Math.floor(from * rate), s1 = Math.ceil((from + span) * rate), right = gutter + plotW;
  ctx.fillStyle = '#fff';
  ctx.fillRect(0, 0, width, height);
  for (let row = 0; row < rows; ++row) {
    ctx.fillStyle = BLACK[row % 12] ? '#e4e5ea' : '#f7f7f7';
    ctx.fillRect(gutter, rowY(row), plotW, rowH - (rowH > 6 ? 1 : 0));
  }
  const step = tickStep(plotW / span), decimals = step >= 1 ? 0 : step >= 0.1 ? 1 : 2;
  ctx.font = '11px system-ui, "DejaVu Sans", sans-serif';
  ctx.textAlign = 'center';
  ctx.textBaseline = 'top';
  const axisY = rowsH + 6 + windows.length * (stripH + stripGap);
  for (let n = Math.ceil(from / step - 1e-9); n * step <= from + span + 1e-9; ++n) {
    const x = Math.round(gutter + (n * step - from) / span * plotW);
    ctx.fillStyle = '#c4c6d2';
    ctx.fillRect(x, 0, 1, rowsH);
    ctx.fillStyle = '#202024';
    ctx.fillRect(x, axisY, 1, 5);
    ctx.fillText((n * step).toFixed(decimals), x, axisY + 7);
  }
  ctx.fillRect(gutter, axisY, plotW, 1);
  ctx.textAlign = 'right';
  ctx.textBaseline = 'bottom';
  windows.forEach((w, wi) => {
    const bottom = rowY(12 * wi) + rowH;
    ctx.fillStyle = '#9698a6';
    if (wi > 0) ctx.fillRect(gutter, bottom - 1, plotW, 1);
    ctx.fillStyle = '#202024';
    ctx.font = '600 12px system-ui, "DejaVu Sans", sans-serif';
    ctx.fillText(noteName(12 * w.octave), gutter - 6, bottom + (rowH >= 14 ? -2 : 1));
    // Rows tall enough for a label name every key.
    ctx.fillStyle = '#6e6e76';
    ctx.font = '11px system-ui, "DejaVu Sans", sans-serif';
    for (let k = 1; rowH >= 14 && k < 12; ++k) ctx.fillText(NAMES[k], gutter - 6, rowY(12 * wi + k) + rowH - 3);
  });
  for (const key of keys) {
    const top = rowY(key.row) + (rowH > 8 ? 2 : 0), h = Math.max(rowH - (rowH > 8 ? 5 : 1), 2);
    eachSpan(key.toggles, s0, s1, song.samples, (a, b) => {
      const x0 = Math.max(xOf(a), gutter), x1 = Math.min(Math.max(xOf(b), xOf(a) + 1), right);
      ctx.fillStyle = '#2e70cc';
      ctx.fillRect(x0, top, x1 - x0, h);
      if (a >= s0) { ctx.fillStyle = '#0e3076'; ctx.fillRect(x0, top, 1.5, h); }
    });
  }
  ctx.font = '10px system-ui, "DejaVu Sans", sans-serif';
  ctx.textBaseline = 'middle';
  windows.forEach((w, wi) => {
    const y = rowsH + 6 + (windows.length - 1 - wi) * (stripH + stripGap);
    ctx.fillStyle = '#eaeaec';
    ctx.fillRect(gutter, y, plotW, stripH);
    ctx.fillStyle = '#40a860';
    eachSpan(w.idleSpans, s0, s1, song.samples, (a, b) => {
      const x0 = Math.max(xOf(a), gutter), x1 = Math.min(Math.max(xOf(b), xOf(a) + 1), right);
      ctx.fillRect(x0, y, x1 - x0, stripH);
    });
    if (windows.length === 1 || stripH + stripGap >= 10) { ctx.fillStyle = '#6e6e76'; ctx.fillText('idle', gutter - 6, y + stripH / 2); }
  });
  if (windows.length > 1) {
    ctx.fillStyle = '#6e6e76';
    ctx.fillText('idle', gutter - 6, rowsH + 6 + windows.length * (stripH + stripGap) / 2);
  }
  const endX = xOf(song.fileEnd);
  if (song.fileEnd > 0 && endX >= gutter && endX < right) {
    ctx.fillStyle = '#c4463c';
    for (let y = 0; y < rowsH; y += 6) ctx.fillRect(Math.round(endX), y, 1, 3);
  }
}

let now = 0, nowSample = 0, playing = false, speed = 1, startWall = 0, startTime = 0;
// Shows the moment t (at its sample, or at the one given): the keys, the idle dots, the roll's
// cursor, the slider and the clock.
function show(t, sample) {
  now = Math.min(Math.max(t, 0), duration);
  const s = nowSample = sample ?? sampleAt(now);
  for (const key of keys) {
    const held = onAt(key.toggles, s);
    if (held !== key.held) { key.held = held; key.el.classList.toggle('held', held); }
  }
  for (const w of windows) {
    const idle = onAt(w.idleSpans, s);
    if (idle !== w.idleShown) { w.idleShown = idle; w.el.classList.toggle('idle', idle); }
  }
  if (viewFrom < 0 || now < viewFrom || now > viewFrom + span)
    drawRoll(Math.max(Math.min(Math.floor(now / span) * span, duration - span), 0));
  cursor.style.transform = 'translateX(' + xOf(s).toFixed(1) + 'px)';
  slider.value = String(now);
  clock.textContent = clockText(now) + ' / ' + clockText(duration);
}
function frame(wall) {
  if (!playing) return;
  const t = startTime + Math.max(wall - startWall, 0) / 1000 * speed;
  if (t >= duration) { show(duration); pause(true); return; }
  show(t);
  requestAnimationFrame(frame);
}
function play() {
  if (now >= duration) now = 0;
  playing = true;
  startWall = performance.now();
  startTime = now;
  playButton.textContent = 'Pause';
  requestAnimationFrame(frame);
}
// Paused, the address names the moment shown, so it can be shared.
function pause(share) {
  playing = false;
  playButton.textContent = 'Play';
  if (share) try { history.replaceState(null, '', '#t=' + momentOf(nowSample)); } catch (e) { /* some file: pages refuse */ }
}
function reanchor() { startWall = performance.now(); startTime = now; }
function showAddress() {
  const s = sampleInAddress();
  if (s === null) return false;
  pause(false);
  show(s / rate, s);
  return true;
}
playButton.addEventListener('click', () => (playing ? pause(true) : play()));
slider.addEventListener('input', () => { show(Number(slider.value)); if (playing) reanchor(); });
slider.addEventListener('change', () => { if (!playing) pause(true); });
speedBox.addEventListener('change', () => { speed = Number(speedBox.value); if (playing) reanchor(); });
window.addEventListener('hashchange', showAddress);
window.addEventListener('resize', () => { sizeRoll(); show(now, nowSample); });
document.addEventListener('keydown', e => {
  if (e.key === ' ' && e.target.tagName !== 'BUTTON') { e.preventDefault(); playing ? pause(true) : play(); }
});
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
)JS";

void appendCodePoint(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

constexpr uint32_t kReplacement = 0xFFFD;

void appendNumber(std::string& out, int64_t n) { out += std::to_string(n); }

// A delta-coded list: the first number, then each one's distance from the one before.
void appendDeltas(std::string& out, const std::vector<int64_t>& values) {
    out += '[';
    int64_t last = 0;
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0) out += ',';
        appendNumber(out, values[i] - last);
        last = values[i];
    }
    out += ']';
}

// Each key's toggles: the samples at which its level differs from the level before (0 before sample 0).
std::vector<std::vector<int64_t>> keyToggles(const std::vector<GateChange>* changes) {
    std::vector<std::vector<int64_t>> toggles(kKeys);
    if (changes == nullptr) return toggles;
    int level[kKeys] = {};
    for (const GateChange& change : *changes) {
        if (change.key < 0 || change.key >= kKeys || (change.level != 0) == (level[change.key] != 0)) continue;
        level[change.key] = change.level != 0;
        toggles[size_t(change.key)].push_back(change.sample);
    }
    return toggles;
}

void appendSongJson(std::string& out, const SongView& view) {
    out += "{\"rate\":";
    appendNumber(out, view.sampleRate);
    out += ",\"samples\":";
    appendNumber(out, view.samples);
    out += ",\"fileEnd\":";
    appendNumber(out, view.fileEnd);
    out += ",\"windows\":[";
    for (size_t w = 0; w < view.windows.size(); ++w) {
        const WindowView& window = view.windows[w];
        out += w > 0 ? ",\n{\"octave\":" : "\n{\"octave\":";
        appendNumber(out, window.octave);
        out += ",\"keys\":[";
        const std::vector<std::vector<int64_t>> toggles = keyToggles(window.changes);
        for (int k = 0; k < kKeys; ++k) {
            if (k > 0) out += ',';
            appendDeltas(out, toggles[size_t(k)]);
        }
        out += "],\"idle\":";
        std::vector<int64_t> idle;
        if (window.idle != nullptr)
            for (const SampleSpan& span : *window.idle) idle.insert(idle.end(), {span.from, span.to});
        appendDeltas(out, idle);
        out += '}';
    }
    out += "],\n\"texts\":[";
    for (size_t i = 0; i < view.texts.size(); ++i) {
        if (i > 0) out += ',';
        out += scriptJsonString(view.texts[i]);
    }
    out += "]}";
}

void appendKeyboard(std::string& out, const SongView& view) {
    // Black keys sit between the whites a little off centre, as on an instrument; positions are in
    // hundredths of a white key from the left edge of their window.
    static const int blackLeft[kKeys] = {0, 62, 0, 178, 0, 0, 360, 0, 470, 0, 580, 0};
    const std::string whites = std::to_string(7 * view.windows.size());
    out += "<div id=\"keyboard\" class=\"span7\" style=\"--whites:" + whites + "\">\n";
    for (size_t w = 0; w < view.windows.size(); ++w) {
        const int octave = view.windows[w].octave;
        int white = int(7 * w);
        for (int key = 0; key < kKeys; ++key) {
            const int note = 12 * octave + key;
            const std::string dataNote = "data-note=\"" + std::to_string(note) + "\"";
            if (isBlackKey(key)) {
                out += "<div class=\"key black\" " + dataNote + " style=\"--i:" + std::to_string(int(700 * w) + blackLeft[key]) +
                       "\" title=\"" + noteName(note) + "\"></div>";
            } else {
                out += "<div class=\"key white\" " + dataNote + " style=\"--i:" + std::to_string(white) + "\" title=\"" +
                       noteName(note) + "\">";
                if (key == 0) out += "<span class=\"name\">" + noteName(note) + "</span>";
                out += "</div>";
                ++white;
            }
        }
        out += '\n';
    }
    out += "</div>\n<div id=\"windows\" class=\"span7\" style=\"--whites:" + whites + "\">";
    for (size_t w = 0; w < view.windows.size(); ++w) {
        const int octave = view.windows[w].octave;
        out += "<div class=\"window\" data-window=\"" + std::to_string(w) + "\" style=\"--i:" + std::to_string(7 * w) +
               "\" title=\"the dot is green while this instance's blocks end with the idle notice\"><span class=\"dot\"></span>Octave " +
               std::to_string(octave) + " &middot; " + noteName(12 * octave) + "&ndash;" + noteName(12 * octave + 11) + "</div>";
    }
    out += "</div>\n";
}

}  // namespace

std::string validUtf8(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    for (size_t i = 0; i < n;) {
        const unsigned c = p[i];
        const size_t length = c < 0x80 ? 1 : (c >= 0xC2 && c <= 0xDF) ? 2 : (c >= 0xE0 && c <= 0xEF) ? 3 : (c >= 0xF0 && c <= 0xF4) ? 4 : 0;
        bool valid = length > 0 && i + length <= n;
        for (size_t k = 1; valid && k < length; ++k) valid = (p[i + k] & 0xC0) == 0x80;
        // No overlong forms, no surrogates, nothing above U+10FFFF.
        if (valid && length == 3) valid = !(c == 0xE0 && p[i + 1] < 0xA0) && !(c == 0xED && p[i + 1] >= 0xA0);
        if (valid && length == 4) valid = !(c == 0xF0 && p[i + 1] < 0x90) && !(c == 0xF4 && p[i + 1] >= 0x90);
        if (!valid) {
            appendCodePoint(out, kReplacement);
            ++i;
            continue;
        }
        out.append(bytes, i, length);
        i += length;
    }
    return out;
}

std::string htmlText(const std::string& bytes) {
    std::string out;
    for (const char c : validUtf8(bytes)) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default:
                if ((unsigned char)c < 0x20 || c == 0x7F) appendCodePoint(out, kReplacement);  // controls never reach the page
                else out += c;
        }
    }
    return out;
}

std::string scriptJsonString(const std::string& bytes) {
    const std::string text = validUtf8(bytes);
    std::string out = "\"";
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = (unsigned char)text[i];
        // U+2028 and U+2029 end a line in older script parsers; < > & could close the element or open a comment.
        if (c == 0xE2 && i + 2 < text.size() && (unsigned char)text[i + 1] == 0x80 &&
            ((unsigned char)text[i + 2] == 0xA8 || (unsigned char)text[i + 2] == 0xA9)) {
            out += (unsigned char)text[i + 2] == 0xA8 ? "\\u2028" : "\\u2029";
            i += 2;
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c == '<' || c == '>' || c == '&' || c == 0x7F) {
            static const char hex[] = "0123456789abcdef";
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

std::string keyboardPage(const SongView& view) {
    const std::string title = htmlText(view.title);
    std::string page = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
    page += title + " - keyboard</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n<h1>" + title + "</h1>\n";
    page += "<p class=\"sub\">" + htmlText(windowsLine(view)) + " &middot; " + htmlText(view.settings) +
            " &middot; the gates as the plug-in rendered them</p>\n";
    appendKeyboard(page, view);
    page += kBody;
    page += "<script type=\"application/json\" id=\"song\">";
    appendSongJson(page, view);
    page += "</script>\n<script>";
    page += kScript;
    page += "</script>\n</body>\n</html>\n";
    return page;
}

}  // namespace yppreview

// The keyboard page's piano roll on a canvas: a row per key of the chosen windows with each held span in
// the colour of its note's channel, the spans where a note sounds while its key is dark, the notes that no
// window lights in a lane above and below, each window's idle strip, bars and beats, and the time axis.
// The plot is drawn into a pixel buffer from each span list's level of detail (YpPage.detailLevels), so
// that a redraw costs what its pixels cost, whatever the song's length.
/* global YpPage */
/* exported YpRoll */
'use strict';
const YpRoll = (() => {
  const P = YpPage;
  const GUTTER = 54, RIGHT = 10, LANE_H = 12, BARS_H = 14, AXIS_H = 22, MIN_ROW_H = 2;
  const font = (size, weight = '') => weight + ' ' + size + 'px system-ui, "DejaVu Sans", sans-serif';
  // '#rrggbb' as a pixel of a little-endian RGBA buffer.
  const pixelOf = hex => { const n = parseInt(hex.slice(1), 16); return (0xff000000 | ((n & 0xff) << 16) | (n & 0xff00) | (n >> 16)) >>> 0; };

  /**
   * @typedef {object} RollRow   one key of a window, lowest note first
   * @property {number} note
   * @property {number} octave        its window's Octave choice
   * @property {Float64Array} toggles its gate's toggles
   * @property {Uint8Array} channels  the channel of the note that lit each held span (16: none found)
   * @property {Float64Array} dark    [from, to) pairs where a note sounds while the key is dark
   */
  /**
   * @param {HTMLCanvasElement} canvas
   * @param {HTMLElement} box          the canvas's box, whose size the roll fills
   * @param {import('./page_logic.js').Song} song
   * @param {{rows: RollRow[], outside: {note: number, spans: Float64Array}[], idle: Float64Array[]}} model
   */
  function create(canvas, box, song, model) {
    const ctx = canvas.getContext('2d'), style = song.style, colour = style.colours, rate = song.rate;
    const tickSteps = style.tickStepsMs.map(ms => ms / 1000);
    const rows = model.rows, rowCount = Math.max(rows.length, 1), windows = model.idle.length;
    const lowNote = rows.length > 0 ? rows[0].note : 0, highNote = rows.length > 0 ? rows[rows.length - 1].note : 0;
    const pix = {};
    for (const name of Object.keys(colour)) pix[name] = pixelOf(colour[name]);
    const channelPix = style.channelColours.map(([fill, onset]) => [pixelOf(fill), pixelOf(onset)]);
    channelPix[16] = channelPix[0];
    for (const row of rows) { row.held = P.detailLevels(row.toggles, row.channels); row.darkLevels = P.detailLevels(row.dark, null); }
    for (const lane of model.outside) lane.levels = P.detailLevels(lane.spans, null);
    const idleLevels = model.idle.map(spans => P.detailLevels(spans, null));
    const stripH = windows > 1 ? 3 : 8, stripGap = 1;
    const g = { width: 0, height: 0, ratio: 1, plotW: 0, barsH: 0, rowsTop: 0, rowH: 0, rowsH: 0, stripsTop: 0, axisY: 0, gutter: GUTTER };
    let bars = song.beats.length > 0, image = null, pixels = null, background = null, from = 0, span = 1;

    // The rows fill what the box leaves them, two pixels a row at the least.
    function layout() {
      g.width = box.clientWidth;
      g.height = Math.max(box.clientHeight, 100);
      g.ratio = window.devicePixelRatio || 1;
      g.plotW = Math.max(g.width - GUTTER - RIGHT, 50);
      g.barsH = bars ? BARS_H : 0;
      g.rowsTop = g.barsH + LANE_H + 2;
      const strips = windows * (stripH + stripGap);
      g.rowH = Math.max((g.height - g.rowsTop - 2 - LANE_H - 4 - strips - AXIS_H) / rowCount, MIN_ROW_H);
      g.rowsH = rowCount * g.rowH;
      g.stripsTop = g.rowsTop + g.rowsH + LANE_H + 4;
      g.axisY = g.stripsTop + strips;
      g.height = Math.max(g.height, Math.ceil(g.axisY + AXIS_H));
      canvas.style.width = g.width + 'px';
      canvas.style.height = g.height + 'px';
      canvas.width = Math.round(g.width * g.ratio);
      canvas.height = Math.round(g.height * g.ratio);
      image = ctx.createImageData(Math.round(g.plotW * g.ratio), Math.round(g.axisY * g.ratio));
      pixels = new Uint32Array(image.data.buffer);
      background = paintBackground();
    }
    const px = y => Math.round(y * g.ratio);
    const rowY = row => g.rowsTop + (rowCount - 1 - row) * g.rowH;
    const laneTop = () => g.barsH;
    const laneBottom = () => g.rowsTop + g.rowsH + 2;
    // A note outside the windows sits in the lane above (higher notes) or below, at its pitch there.
    const laneY = n => (n > highNote ? laneTop() + 1 + (127 - n) / Math.max(127 - highNote, 1) * (LANE_H - 3)
      : laneBottom() + (lowNote - 1 - n) / Math.max(lowNote - 1, 1) * (LANE_H - 3));
    const stripY = w => g.stripsTop + (windows - 1 - w) * (stripH + stripGap);

    // Fills columns [x0, x1) of device rows [y0, y1) of a buffer.
    function fill(buffer, x0, x1, y0, y1, value) {
      const w = image.width;
      x0 = Math.max(x0, 0); x1 = Math.min(x1, w); y0 = Math.max(y0, 0); y1 = Math.min(y1, image.height);
      for (let y = y0; y < y1 && x0 < x1; ++y) buffer.fill(value, y * w + x0, y * w + x1);
    }
    // The rows, the lanes and the strips' tracks, copied into the buffer before each redraw.
    function paintBackground() {
      const out = new Uint32Array(pixels.length).fill(pix.background), w = image.width;
      fill(out, 0, w, px(laneTop()), px(laneTop() + LANE_H), pix.lane);
      fill(out, 0, w, px(laneBottom()), px(laneBottom() + LANE_H), pix.lane);
      for (let row = 0; row < rowCount; ++row) {
        const top = px(rowY(row)), bottom = px(rowY(row) + g.rowH) - (g.rowH > 6 ? 1 : 0);
        fill(out, 0, w, top, Math.max(bottom, top + 1), rows[row] && P.isBlack(rows[row].note) ? pix.blackRow : pix.whiteRow);
        if (rows[row] && rows[row].note % 12 === 0 && row > 0) fill(out, 0, w, px(rowY(row) + g.rowH) - 1, px(rowY(row) + g.rowH), pix.octaveLine);
      }
      for (let w2 = 0; w2 < windows; ++w2) fill(out, 0, w, px(stripY(w2)), px(stripY(w2) + stripH), pix.idleTrack);
      return out;
    }

    // The vertical lines over the rows: bars and beats when they are shown, else the time ticks.
    function gridLines(s0, spp, step) {
      const rowsTop = px(g.rowsTop), rowsBottom = px(g.rowsTop + g.rowsH);
      const line = (sample, value, top) => { const x = Math.floor((sample - s0) / spp); fill(pixels, x, x + Math.max(1, Math.round(g.ratio)), top, rowsBottom, value); };
      if (!bars) {
        for (const t of P.ticks(from, from + span, step)) line(t * rate, pix.grid, rowsTop);
        return [];
      }
      const labels = [], pxPerSample = 1 / spp / g.ratio;
      P.forEachBeat(song.beats, s0, s0 + spp * image.width, (sample, bar, beat, run) => {
        const beatPx = run[1] * pxPerSample, barPx = beatPx * run[3];
        if (beat === 0) {
          if ((bar - 1) % P.barStride(barPx, style.barMinPixels) === 0) line(sample, pix.bar, 0);
          if ((bar - 1) % P.barStride(barPx, style.barLabelMinPixels) === 0) labels.push([sample, bar]);
        } else if (beatPx >= style.beatMinPixels) {
          line(sample, pix.beat, rowsTop);
        }
      });
      return labels;
    }

    // Each span of a list at the level of detail of the view, as columns of device rows [y0, y1).
    function spans(levels, s0, s1, spp, y0, y1, paint) {
      const level = levels(spp);
      P.eachSpan(level.toggles, s0, s1, song.samples, (a, b, i) => {
        const x0 = Math.floor((a - s0) / spp), x1 = Math.max(Math.ceil((b - s0) / spp), x0 + 1);
        paint(x0, x1, y0, y1, level.tags ? level.tags[i] : 0, a >= s0);
      });
    }
    // Stripes, so that a dark span reads as no key at all, not as a key held in red.
    function stripes(x0, x1, y0, y1) {
      if (y1 - y0 < 4) { fill(pixels, x0, x1, y0, y1, pix.dark); return; }
      const w = image.width;
      x0 = Math.max(x0, 0); x1 = Math.min(x1, w);
      for (let y = y0; y < y1; ++y) for (let x = x0; x < x1; ++x) if ((x + y) % 6 < 3) pixels[y * w + x] = pix.dark;
    }

    function drawPlot(s0, s1, spp, step) {
      pixels.set(background);
      const labels = gridLines(s0, spp, step);
      const inset = g.rowH > 8;
      rows.forEach((row, r) => {
        const top = px(rowY(r) + (inset ? 2 : 0)), bottom = Math.max(px(rowY(r) + g.rowH - (inset ? 3 : 1)), top + 1);
        spans(row.held, s0, s1, spp, top, bottom, (x0, x1, y0, y1, channel, starts) => {
          const [fillPix, onsetPix] = channelPix[channel];
          fill(pixels, x0, x1, y0, y1, fillPix);
          if (starts && x1 - x0 >= 3) fill(pixels, x0, x0 + Math.max(1, Math.round(1.5 * g.ratio)), y0, y1, onsetPix);
        });
        spans(row.darkLevels, s0, s1, spp, top, bottom, stripes);
      });
      for (const lane of model.outside) {
        const y = px(laneY(lane.note));
        spans(lane.levels, s0, s1, spp, y, y + px(3), (x0, x1, y0, y1) => fill(pixels, x0, x1, y0, y1, pix.unlit));
      }
      idleLevels.forEach((levels, w) => spans(levels, s0, s1, spp, px(stripY(w)), px(stripY(w) + stripH),
        (x0, x1, y0, y1) => fill(pixels, x0, x1, y0, y1, pix.idle)));
      const endX = Math.floor((song.fileEnd - s0) / spp);
      if (song.fileEnd > 0 && endX >= 0 && endX < image.width)
        for (let y = g.rowsTop; y < g.rowsTop + g.rowsH; y += 6) fill(pixels, endX, endX + Math.max(1, Math.round(g.ratio)), px(y), px(y + 3), pix.end);
      ctx.putImageData(image, px(GUTTER), 0);
      return labels;
    }

    // Labels from left to right, each moved inside the plot and left out where it would come too close
    // to the one before.
    function placeLabels(items, y) {
      let lastRight = -Infinity;
      for (const [x, text] of items) {
        const width = ctx.measureText(text).width, at = P.placeLabel(x, width, GUTTER, GUTTER + g.plotW);
        if (at < lastRight + style.labelGap) continue;
        ctx.fillText(text, at, y);
        lastRight = at + width;
      }
    }

    function drawLabels(s0, spp, step, barLabels) {
      const xOf = sample => GUTTER + (sample - s0) / spp / g.ratio;
      ctx.textAlign = 'left';
      ctx.textBaseline = 'top';
      ctx.fillStyle = colour.text;
      ctx.font = font(11);
      const times = P.ticks(from, from + span, step);
      for (const t of times) ctx.fillRect(Math.round(xOf(t * rate)), g.axisY, 1, 5);
      ctx.fillRect(GUTTER, g.axisY, g.plotW, 1);
      placeLabels(times.map(t => { const text = P.timeLabel(t, step); return [xOf(t * rate) - ctx.measureText(text).width / 2, text]; }), g.axisY + 7);
      if (bars) {
        ctx.font = font(10, '600');
        ctx.fillStyle = colour.faintText;
        placeLabels(barLabels.map(([sample, bar]) => [xOf(sample) + 3, String(bar)]), 2);
      }
      ctx.textAlign = 'right';
      ctx.textBaseline = 'middle';
      // Every key named when the rows are tall enough for it, else each C (with its octave) and F.
      const every = g.rowH >= 11, withF = 5 * g.rowH >= 10;
      rows.forEach((row, r) => {
        const key = row.note % 12;
        if (!every && key !== 0 && !(withF && key === 5)) return;
        ctx.font = font(key === 0 ? (g.rowH >= 3 ? 11 : 10) : 10, key === 0 ? '600' : '');
        ctx.fillStyle = key === 0 ? colour.text : colour.faintText;
        ctx.fillText(key === 0 ? P.noteName(row.note) : P.NAMES[key], GUTTER - 6, rowY(r) + g.rowH / 2);
      });
      ctx.font = font(10);
      ctx.fillStyle = colour.faintText;
      ctx.fillText('outside', GUTTER - 6, laneTop() + LANE_H / 2);
      ctx.fillText('outside', GUTTER - 6, laneBottom() + LANE_H / 2);
      ctx.fillText('idle', GUTTER - 6, g.stripsTop + windows * (stripH + stripGap) / 2);
      if (bars) ctx.fillText('bar', GUTTER - 6, BARS_H / 2);
    }

    // Draws the seconds [start, start + length) of the song.
    function draw(start, length) {
      from = start;
      span = length;
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      ctx.fillStyle = colour.background;
      ctx.fillRect(0, 0, canvas.width, canvas.height);
      const spp = span * rate / image.width, s0 = from * rate, s1 = s0 + span * rate;
      const step = P.tickStep(g.plotW / span, tickSteps, style.tickMinPixels);
      const barLabels = drawPlot(s0, s1, spp, step);
      ctx.setTransform(g.ratio, 0, 0, g.ratio, 0, 0);
      drawLabels(s0, spp, step, barLabels);
    }

    return {
      geometry: g,
      layout,
      draw,
      hasBars: song.beats.length > 0,
      get bars() { return bars; },
      set bars(on) { bars = on && song.beats.length > 0; },
      // The least height of the box: two pixels a row.
      minHeight: () => (bars ? BARS_H : 0) + LANE_H + 2 + rowCount * MIN_ROW_H + 2 + LANE_H + 4 + windows * (stripH + stripGap) + AXIS_H,
      // The row under a point of the rows, or -1.
      rowAt: y => (y >= g.rowsTop && y < g.rowsTop + g.rowsH ? rowCount - 1 - Math.floor((y - g.rowsTop) / g.rowH) : -1),
      laneY,
      inLanes: y => (y >= laneTop() && y < laneTop() + LANE_H) || (y >= laneBottom() && y < laneBottom() + LANE_H),
    };
  }

  return { create, GUTTER };
})();

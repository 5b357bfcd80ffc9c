// The user's own keyboard graphic in the page, in headless Chromium: the template as rsvg-convert and
// Chromium draw it; the template restyled by a script (keys moved, recoloured, renamed to editor labels)
// and a hand-drawn graphic (fixtures/) playing the demo song, where at many moments the shapes marked held
// are the keys the CSV holds and a lit picture shows exactly while its key is held; hostile graphics,
// which run no script, make no request and still show their shapes; the wiring report in the page.
//   node keyboard_graphic.test.js --preview PROGRAM --make-demo PROGRAM --out FOLDER [--runner WINE-RUNNER]
// Exit 77 when no Chromium is installed.
'use strict';
const { spawnSync } = require('child_process');
const fs = require('fs');
const path = require('path');
const { findChromium, launch, newPage } = require('./browser.js');

const args = {};
for (let i = 2; i + 1 < process.argv.length; i += 2) args[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];

let failures = 0;
function check(ok, what) {
  if (!ok) { ++failures; console.log('FAILED: ' + what); }
  return ok;
}

const out = name => path.join(args.out, name);
// Runs a program of the build in the output folder (through wine for the Windows build); gives its exit
// code and what it printed.
function run(program, list) {
  const [file, rest] = args.runner ? [args.runner, [path.resolve(program), ...list]] : [path.resolve(program), list];
  const result = spawnSync(file, rest, { cwd: args.out, encoding: 'utf8' });
  return { code: result.status, stdout: result.stdout, stderr: result.stderr };
}
function preview(list) {
  const result = run(args.preview, list);
  if (result.code !== 0) throw new Error('yolta-preview ' + list.join(' ') + ': exit ' + result.code + ': ' + result.stderr);
  return result.stdout;
}

// The CSV's changes as {sample, note, level}, and the notes held at sample s.
function readCsv(file) {
  const lines = fs.readFileSync(file, 'latin1').trim().split('\n');
  const header = lines.shift();
  return lines.map(line => {
    const f = line.split(',').map(Number);
    return header === 'sample,octave,key,level' ? { sample: f[0], note: 12 * f[1] + f[2], level: f[3] } : { sample: f[0], note: 36 + f[1], level: f[2] };
  });
}
function heldAt(changes, s) {
  const level = new Map();
  for (const c of changes) if (c.sample <= s) level.set(c.note, c.level);
  return [...level].filter(([, l]) => l === 1).map(([note]) => note).sort((a, b) => a - b);
}
const momentOfSample = (s, rate) => {
  const digits = ((BigInt(s) * 1000000000n + BigInt(rate) - 1n) / BigInt(rate)).toString().padStart(10, '0');
  return digits.slice(0, -9) + '.' + digits.slice(-9);
};

// What the page shows: the notes of the shapes marked held, and for each lit picture whether it is seen.
const readGraphic = `(() => {
  const seen = e => { const r = e.getBoundingClientRect(); return r.width > 0 && r.height > 0 && getComputedStyle(e).visibility !== 'hidden'; };
  return {
    held: [...new Set([...document.querySelectorAll('#keyboard [data-note].held')].map(e => Number(e.dataset.note)))].sort((a, b) => a - b),
    lit: [...document.querySelectorAll('#keyboard [data-lit-note]')].map(e => ({ note: Number(e.dataset.litNote), seen: seen(e) })),
    shapes: document.querySelectorAll('#keyboard [data-note]').length,
    strayHeld: document.querySelectorAll('.held:not([data-note])').length,
    ids: [...document.querySelectorAll('[id]')].map(e => e.id),
  };
})()`;

const goTo = moment => `new Promise(resolve => {
  if (location.hash === '#t=${moment}') { resolve(); return; }
  addEventListener('hashchange', () => requestAnimationFrame(() => resolve()), { once: true });
  location.hash = '#t=${moment}';
})`;

// Plays the demo song's page at moments round, inside chords and at every change (and one sample before
// it) from 7.5 s to 9 s and from 13 s to 13.6 s; checks the held shapes and the lit pictures at each.
async function checkPlaying(browser, name, pageFile, csvFile, screenshotAt) {
  const changes = readCsv(csvFile);
  const html = fs.readFileSync(pageFile, 'utf8');
  const song = JSON.parse(/<script type="application\/json" id="song">([^<]*)<\/script>/.exec(html)[1]);
  const moments = ['0', '0.5', '3.25', '8.25', '12.345678', '14', String(Math.floor(song.samples / song.rate) + 2)];
  const inSpan = c => (c.sample >= 7.5 * song.rate && c.sample <= 9 * song.rate) || (c.sample >= 10.5 * song.rate && c.sample <= 12 * song.rate) || (c.sample >= 13 * song.rate && c.sample <= 13.6 * song.rate);
  for (const s of new Set(changes.filter(inSpan).map(c => c.sample))) moments.push(momentOfSample(s, song.rate), momentOfSample(s - 1, song.rate));
  const page = await newPage(browser, 1366, 768);
  await page.goto('file://' + path.resolve(pageFile));
  let litChecks = 0;
  for (const moment of new Set(moments)) {
    await page.evaluate(goTo(moment));
    const state = await page.evaluate(readGraphic);
    const [whole, fraction = ''] = moment.split('.');
    const sample = Math.min(Number(BigInt(whole + fraction) * BigInt(song.rate) / 10n ** BigInt(fraction.length)), song.samples);
    const expected = heldAt(changes, sample);
    check(JSON.stringify(state.held) === JSON.stringify(expected), `${name} at #t=${moment}: held ${JSON.stringify(state.held)}, CSV ${JSON.stringify(expected)}`);
    for (const lit of state.lit) {
      ++litChecks;
      check(lit.seen === expected.includes(lit.note), `${name} at #t=${moment}: the lit picture of note ${lit.note} is ${lit.seen ? '' : 'not '}seen`);
    }
    check(state.strayHeld === 0, name + ': held only on key shapes');
  }
  const state = await page.evaluate(readGraphic);
  check(new Set(state.ids).size === state.ids.length, name + ': every id in the page once');
  console.log(`${name}: ${moments.length} moments, ${state.shapes} key shapes, ${litChecks} lit pictures checked`);
  await page.evaluate(goTo(screenshotAt));
  await page.screenshot({ path: out(name + '.png') });
  // Playing, the page goes on lighting the shapes; a screenshot while it plays into the chord at 8 s.
  await page.goto('file://' + path.resolve(pageFile) + '#t=7.9');
  await page.click('#play');
  await new Promise(r => setTimeout(r, 600));
  await page.screenshot({ path: out(name + '-playing.png') });
  check((await page.evaluate(readGraphic)).held.length > 0, name + ': keys lit while playing');
  console.log('  screenshots: ' + out(name + '.png') + ', ' + out(name + '-playing.png'));
  check(page.requests.every(u => u.startsWith('file://')), name + ': no request but the page: ' + page.requests.join(' '));
  check(page.errors.length === 0, name + ': no script error: ' + page.errors.join('; '));
  await page.close();
}

// The template's keys as a renderer draws them: near white at each white key's foot, dark in each black
// key, no lit picture's blue anywhere. `image` is a PNG or SVG file; drawn at 1:1 on a canvas.
async function checkTemplatePixels(browser, what, image, windows) {
  const page = await newPage(browser, 400, 300);
  await page.goto('about:blank');
  const data = fs.readFileSync(image).toString('base64');
  const type = image.endsWith('.svg') ? 'image/svg+xml' : 'image/png';
  const samples = await page.evaluate(`new Promise(resolve => {
    const img = new Image();
    img.onload = () => {
      const canvas = document.createElement('canvas');
      canvas.width = img.naturalWidth; canvas.height = img.naturalHeight;
      const ctx = canvas.getContext('2d');
      ctx.drawImage(img, 0, 0);
      const at = (x, y) => Array.from(ctx.getImageData(Math.round(x), Math.round(y), 1, 1).data);
      const white = [0, 1, 2, 3, 4, 5, 6], black = [0.62, 1.78, 3.60, 4.70, 5.80];
      const out = { size: [img.naturalWidth, img.naturalHeight], whites: [], blacks: [] };
      for (let w = 0; w < ${windows}; ++w) {
        for (const i of white) out.whites.push(at((7 * w + i + 0.5) * 24, 18 + 125));
        for (const b of black) out.blacks.push(at((7 * w + b) * 24 + 7.2, 18 + 60));
      }
      resolve(out);
    };
    img.onerror = () => resolve({ size: [0, 0], whites: [], blacks: [], error: 'the image does not load' });
    img.src = 'data:${type};base64,${data}';
  })`);
  check(!samples.error, what + ': ' + samples.error);
  const bright = p => p[0] > 220 && p[1] > 220 && p[2] > 220, dark = p => p[0] < 70 && p[1] < 70 && p[2] < 70;
  check(samples.size[0] === 7 * 24 * windows, `${what}: ${samples.size[0]} pixels wide`);
  check(samples.whites.every(bright), what + ': every white key is white: ' + JSON.stringify(samples.whites.filter(p => !bright(p)).slice(0, 3)));
  check(samples.blacks.every(dark), what + ': every black key is black: ' + JSON.stringify(samples.blacks.filter(p => !dark(p)).slice(0, 3)));
  await page.close();
}

// The template restyled as a user would in an editor: keys moved down, recoloured and renamed to the
// labels a person types (C#4, Cs4, Db4), some as an editor's label attribute with an id of the editor's own.
function restyle(template) {
  const names = ['C', 'C#', 'D', 'Eb', 'E', 'F', 'Fs', 'G', 'Ab', 'A', 'Bb', 'B'];
  let counter = 0;
  return template
    .replace('<svg ', '<svg xmlns:ed="http://example.org/vector-editor" ')
    .replace(/id="note-(\d+)(-lit)?"/g, (all, n, lit) => {
      const name = names[n % 12] + (Math.floor(n / 12) - 1) + (lit ? '-lit' : '');
      return ++counter % 3 === 0 ? `id="path${1000 + counter}" ed:label="${name.replace('-lit', ' lit')}"` : `id="${name}"`;
    })
    .replace(/fill="#fbfbfc"/g, 'fill="#f4ead2"').replace(/fill="#1f1f24"/g, 'fill="#4b1d5e"')
    .replace(/fill="#5b95ea"/g, 'fill="#e8a33d"').replace(/fill="#0b2a66"/g, 'fill="#d1495b"')
    .replace('<g id="white-keys">', '<g id="white-keys" transform="translate(0,6)">')
    .replace('<g id="black-keys">', '<g id="black-keys" transform="translate(0,6)">')
    .replace('<g id="lit-keys" style="display:none">', '<g id="lit-keys" style="display:none" transform="translate(0,6)">');
}

// Graphics that try to run script, reach the network or escape the drawing, each with shapes that must
// still show; the last one mixes them all into a well-formed drawing.
const tricks = [
  ['script', '<script>alert(1)</script><script href="http://127.0.0.1:9/s.js"/>'],
  ['event handlers', '<rect width="10" height="10" onload="alert(2)" onclick="alert(3)" onmouseover="alert(4)" id="target"/>'],
  ['script link', '<a href="javascript:alert(5)"><rect id="link" x="20" width="30" height="30"/></a>'],
  ['external image', '<image href="http://127.0.0.1:9/a.png" width="10" height="10"/><image xlink:href="//127.0.0.1:9/b.png" width="5" height="5"/>'],
  ['external use', '<use href="http://127.0.0.1:9/k.svg#key"/>'],
  ['style sheet', '<style>@import url(http://127.0.0.1:9/a.css); rect { fill: url(http://127.0.0.1:9/p.svg#g) } ' +
    'body { background: url(http://127.0.0.1:9/b.png) } :root ~ #play { display: none }</style>'],
  ['style attribute', '<rect width="5" height="5" style="fill:url(http://127.0.0.1:9/f.svg#a);filter:url(http://127.0.0.1:9/x#f);behavior:url(x.htc)"/>'],
  ['foreignObject', '<foreignObject width="50" height="50"><div xmlns="http://www.w3.org/1999/xhtml"><iframe src="http://127.0.0.1:9/"/>' +
    '<img src="x" onerror="alert(6)"/></div></foreignObject>'],
  ['animation', '<a id="anim"><set attributeName="href" to="javascript:alert(7)"/><rect width="5" height="5"/></a>' +
    '<animate attributeName="onload" to="alert(8)"/>'],
  ['filter image', '<filter id="f"><feImage href="http://127.0.0.1:9/i.png"/></filter><rect width="5" height="5" filter="url(#f)"/>'],
  ['page ids', '<rect id="song" width="5" height="5"/><rect id="play" width="5" height="5"/><use href="#keyboard"/>'],
];
const hostileFile = body => '<?xml-stylesheet href="http://127.0.0.1:9/s.css"?>\n<svg xmlns="http://www.w3.org/2000/svg" ' +
  'xmlns:xlink="http://www.w3.org/1999/xlink" viewBox="0 0 400 120" onload="alert(0)">' + body +
  '<rect id="C4" x="100" y="0" width="40" height="100" fill="#eee"/><rect id="C#4" x="130" y="0" width="20" height="60" fill="#222"/></svg>\n';

async function checkHostile(browser, name, body) {
  const file = 'hostile-' + name.replace(/\W+/g, '-') + '.svg';
  fs.writeFileSync(out(file), hostileFile(body));
  const report = preview(['demo.mid', '--octave', '5', '--keyboard', file, '--html', file + '.html']);
  check(/keyboard graphic: dropped /.test(report), name + ': the report names what was dropped');
  const page = await newPage(browser, 1366, 768);
  await page.setRequestInterception(true);
  page.on('request', r => (r.url().startsWith('file://') && r.url().includes(file) ? r.continue() : r.abort()));
  await page.goto('file://' + path.resolve(out(file + '.html')) + '#t=4.5');
  await new Promise(r => setTimeout(r, 200));
  for (const selector of ['#keyboard rect', '#keyboard a', '#keyboard g']) {
    const el = await page.$(selector);
    if (el) { await el.hover().catch(() => {}); await el.click().catch(() => {}); }
  }
  await new Promise(r => setTimeout(r, 200));
  const shown = await page.evaluate(`(() => ({
    keys: [...document.querySelectorAll('#keyboard [data-note]')].filter(e => e.getBoundingClientRect().width > 0).length,
    scripts: document.scripts.length, play: getComputedStyle(document.getElementById('play')).display,
    song: document.getElementById('song').tagName, foreign: document.querySelectorAll('foreignObject, iframe, img, image[href^="http"]').length,
  }))()`);
  check(page.dialogs.length === 0, name + ': no script ran: ' + page.dialogs.join(', '));
  check(page.requests.every(u => u.startsWith('file://') && u.includes(file)), name + ': no request but the page: ' + page.requests.join(' '));
  check(shown.keys === 2 && shown.scripts === 2 && shown.play !== 'none' && shown.song === 'SCRIPT' && shown.foreign === 0,
        name + ': the shapes show, the page is its own: ' + JSON.stringify(shown));
  check(page.errors.length === 0, name + ': no script error: ' + page.errors.join('; '));
  await page.close();
}

async function main() {
  const chromium = findChromium();
  if (!chromium) { console.log('SKIPPED: no chromium on PATH'); process.exit(77); }
  fs.rmSync(args.out, { recursive: true, force: true });
  fs.mkdirSync(args.out, { recursive: true });
  const browser = await launch(chromium);
  try {
    run(args['make-demo'], ['demo.mid']);
    // The template, as two renderers draw it, and passed back with an empty wiring report.
    const made = preview(['--octaves', '2-6', '--keyboard-template', 'template.svg']);
    check(made.startsWith('wrote template.svg (Octaves 2-6'), 'the template is written: ' + made);
    const rsvg = spawnSync('rsvg-convert', [out('template.svg'), '-o', out('template-rsvg.png')]);
    if (check(rsvg.status === 0, 'rsvg-convert draws the template: ' + (rsvg.error || rsvg.stderr)))
      await checkTemplatePixels(browser, 'the template drawn by rsvg-convert', out('template-rsvg.png'), 5);
    await checkTemplatePixels(browser, 'the template drawn by Chromium', out('template.svg'), 5);
    const refused = run(args.preview, ['--octave', '3', '--keyboard-template', 'template.svg', '--html', 'x.html']);
    check(refused.code === 2 && !fs.existsSync(out('x.html')), 'the template goes alone: ' + refused.stderr);
    const back = preview(['demo.mid', '--keyboard', 'template.svg', '--csv', 'template.csv', '--html', 'template.html']);
    const graphicLines = back.split('\n').filter(l => l.startsWith('keyboard graphic:'));
    check(graphicLines.length === 1 && graphicLines[0].includes('60 key shapes and 60 lit pictures; its keys chose the windows'),
          'the template passes back with an empty wiring report: ' + graphicLines.join(' | '));
    await checkPlaying(browser, 'template', out('template.html'), out('template.csv'), '8.5');

    // Restyled by a script, and a hand-drawn graphic of the fixtures.
    fs.writeFileSync(out('restyled.svg'), restyle(fs.readFileSync(out('template.svg'), 'utf8')));
    const restyled = preview(['demo.mid', '--keyboard', 'restyled.svg', '--csv', 'restyled.csv', '--html', 'restyled.html']);
    check(restyled.split('\n').filter(l => l.startsWith('keyboard graphic:')).length === 2 && restyled.includes('60 key shapes and 60 lit pictures'),
          'the restyled template is wired: ' + restyled.split('\n').filter(l => l.startsWith('keyboard graphic:')).join(' | '));
    await checkPlaying(browser, 'restyled', out('restyled.html'), out('restyled.csv'), '8.5');
    fs.copyFileSync(path.join(__dirname, 'fixtures', 'hand_drawn_keys.svg'), out('hand_drawn_keys.svg'));
    const hand = preview(['demo.mid', '--keyboard', 'hand_drawn_keys.svg', '--csv', 'hand-drawn.csv', '--html', 'hand-drawn.html']);
    check(hand.includes('24 key shapes and 14 lit pictures; its keys chose the windows') && hand.includes('played: Octaves 3-4'),
          'the hand-drawn graphic chooses Octaves 3-4: ' + hand.split('\n').filter(l => /keyboard graphic|played/.test(l)).join(' | '));
    await checkPlaying(browser, 'hand-drawn', out('hand-drawn.html'), out('hand-drawn.csv'), '8.5');

    // The wiring report in the page, in plain words.
    fs.writeFileSync(out('faulty.svg'), '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 10"><rect id="C4" width="5" height="5"/>' +
      '<rect id="Db4" width="5" height="5"/><rect id="C#4" width="5" height="5"/><rect id="C7" width="5" height="5"/><rect id="H4"/><rect id="D#"/></svg>');
    preview(['demo.mid', '--octave', '5', '--keyboard', 'faulty.svg', '--html', 'faulty.html']);
    const faulty = await newPage(browser, 1366, 768);
    await faulty.goto('file://' + path.resolve(out('faulty.html')));
    const wiring = await faulty.$eval('#wiring', e => e.textContent);
    for (const part of ['10 keys of the chosen windows have no shape, so they would never show: D4 to B4',
      'would never light: "C7"', 'named more than once: C#4 by "Db4", "C#4"', 'could not be read as a note: "D#"'])
      check(wiring.includes(part), 'the page says: ' + part + ' in ' + wiring);
    await faulty.close();

    // Hostile graphics, one trick at a time, then all of them in one drawing; a DOCTYPE is refused.
    for (const [name, body] of tricks) await checkHostile(browser, name, body);
    await checkHostile(browser, 'all tricks', tricks.map(([, body]) => body).join(''));
    fs.writeFileSync(out('doctype.svg'), '<!DOCTYPE svg [<!ENTITY x SYSTEM "file:///etc/passwd">]><svg xmlns="http://www.w3.org/2000/svg">&x;</svg>');
    const doctype = run(args.preview, ['demo.mid', '--keyboard', 'doctype.svg', '--html', 'doctype.html']);
    check(doctype.code === 2 && /^yolta-preview: doctype\.svg: line 1, column \d+: a DOCTYPE declaration is not allowed/.test(doctype.stderr) &&
          doctype.stderr.trim().split('\n').length === 1 && !fs.existsSync(out('doctype.html')),
          'a DOCTYPE is refused with one line, exit 2, nothing written: ' + doctype.code + ' ' + doctype.stderr);
  } finally {
    await browser.close();
  }
}

main().then(() => {
  console.log(failures === 0 ? 'all graphic checks passed' : failures + ' graphic checks failed');
  process.exit(failures === 0 ? 0 : 1);
}, error => {
  console.log('FAILED: ' + (error.stack || error));
  process.exit(1);
});

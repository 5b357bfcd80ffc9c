// Debian's chromium under puppeteer-core: headless, a fresh profile, no network of its own.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
let puppeteer;
try {
  puppeteer = require('puppeteer-core');
} catch {
  throw new Error('puppeteer-core is not installed: run scripts/install-deps.sh (npm ci)');
}

// The browser named by YP_CHROMIUM, else the first chromium on PATH; null when there is none.
function findChromium() {
  if (process.env.YP_CHROMIUM) return process.env.YP_CHROMIUM;
  for (const name of ['chromium', 'chromium-browser']) {
    for (const dir of (process.env.PATH || '').split(path.delimiter)) {
      const file = path.join(dir, name);
      try { fs.accessSync(file, fs.constants.X_OK); return file; } catch { /* not here */ }
    }
  }
  return null;
}

async function launch(executablePath) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'yp-page-profile-'));
  const args = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update',
    '--disable-sync', '--disable-quic', '--hide-scrollbars', '--mute-audio', '--force-color-profile=srgb', '--user-data-dir=' + profile];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');  // root has no sandbox
  const browser = await puppeteer.launch({ executablePath, headless: false, args, userDataDir: profile, defaultViewport: null });
  const close = browser.close.bind(browser);
  browser.close = async () => { await close(); fs.rmSync(profile, { recursive: true, force: true }); };
  return browser;
}

// A page of the given size that notes every request, script error and dialog.
async function newPage(browser, width, height) {
  const page = await browser.newPage();
  await page.setViewport({ width, height });
  page.requests = [];
  page.errors = [];
  page.dialogs = [];
  page.on('request', r => page.requests.push(r.url()));
  page.on('pageerror', e => page.errors.push(String(e)));
  page.on('dialog', d => { page.dialogs.push(d.message()); d.dismiss(); });
  return page;
}

module.exports = { findChromium, launch, newPage };

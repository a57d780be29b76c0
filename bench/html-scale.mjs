// The HTML report at scale, measured rather than tested (the figures depend on
// the machine): the page size of a 30-day, 16-channel tree of one-minute files
// with a few hundred gaps, against its 2 MB goal, and the time the page takes
// to draw one zoom step of 100,000 spans, against a 60 Hz frame (16.7 ms).
// The trees are made here (empty files; kwfs reads only names and lengths) and
// kept for the next run.
//
// Usage: node bench/html-scale.mjs [BUILD_DIR] [WORK_DIR]
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

import { Browser } from '../tests/browser/Browser.mjs';

const SOURCE = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const BUILD = path.resolve(process.argv[2] || path.join(SOURCE, 'build/default'));
const WORK = path.resolve(process.argv[3] || path.join(os.tmpdir(), 'kwfs-html-scale'));
const KWFS = path.join(BUILD, 'bin/kwfs');
const LIMIT = 2 * 1024 * 1024;
const MIN = 60e3, DAY = 86400e3, T0 = Date.UTC(2020, 0, 1);

function stamp(t) { return new Date(t).toISOString().replace(/[-:]/g, '').slice(0, 15); }

// Calls file(ch, t, secs) lists into one tree below `root`, once.
function makeTree(root, files) {
  if (fs.existsSync(path.join(root, '.complete'))) return;
  fs.rmSync(root, { recursive: true, force: true });
  const made = new Set();
  for (const [ch, t, secs] of files()) {
    const s = stamp(t);
    const dir = path.join(root, 'video', s.slice(0, 8), s.slice(9, 11));
    if (!made.has(dir)) { fs.mkdirSync(dir, { recursive: true }); made.add(dir); }
    const name = `C${String(ch).padStart(2, '0')}S01-${s}Z${String(secs).padStart(4, '0')}S-T.mp4`;
    fs.closeSync(fs.openSync(path.join(dir, name), 'w'));
  }
  fs.writeFileSync(path.join(root, '.complete'), '');
}

// A seeded generator, so every run makes the same tree.
function random(seed) {
  return () => { seed = (seed * 1103515245 + 12345) % 2147483648; return seed / 2147483648; };
}

// 30 days, 16 channels, one file a minute; 20 gaps of 2 to 60 minutes per
// channel (320 in all) and, per channel, 3 files that start 20 s early (an
// overlap each, as after a clock change).
function* month() {
  const rnd = random(7);
  for (let ch = 1; ch <= 16; ++ch) {
    const skip = new Set(), early = new Set();
    for (let g = 0; g < 20; ++g) {
      const at = Math.floor(rnd() * 30 * 1440), len = 2 + Math.floor(rnd() * 59);
      for (let m = at; m < at + len; ++m) skip.add(m);
    }
    for (let o = 0; o < 3; ++o) early.add(Math.floor(rnd() * 30 * 1440));
    for (let m = 0; m < 30 * 1440; ++m)
      if (!skip.has(m)) yield [ch, T0 + m * MIN - (early.has(m) && m > 0 ? 20e3 : 0), 60];
  }
}

// 100,000 spans: 16 channels of 6,250 files of 30 s, one a minute.
function* spans() {
  for (let ch = 1; ch <= 16; ++ch)
    for (let m = 0; m < 6250; ++m) yield [ch, T0 + m * MIN, 30];
}

function scan(root, file, extra = []) {
  const r = spawnSync(KWFS, ['scan', root, '--html', file, ...extra], { encoding: 'utf8', stdio: ['ignore', 'ignore', 'pipe'] });
  if (r.status !== 0) throw new Error(`kwfs scan ${root}: ${r.stderr}`);
  return fs.statSync(file).size;
}

fs.mkdirSync(WORK, { recursive: true });
console.log('making the trees (once) in ' + WORK);
makeTree(path.join(WORK, 'month'), month);
makeTree(path.join(WORK, 'spans'), spans);

const monthPage = path.join(WORK, 'month.html');
const size = scan(path.join(WORK, 'month'), monthPage, ['--min-gap', '2']);
const doc = JSON.parse(spawnSync(KWFS, ['scan', path.join(WORK, 'month'), '--min-gap', '2', '--json'],
  { encoding: 'utf8', maxBuffer: 1 << 30, stdio: ['ignore', 'pipe', 'ignore'] }).stdout);
const count = (k) => doc.streams.reduce((n, s) => n + s[k].length, 0);
console.log(`month tree: ${doc.totals.files} files, ${count('spans')} spans, ${count('gaps')} gaps, ` +
  `${count('overlaps')} overlaps; page ${(size / 1024).toFixed(1)} KiB = ${(size / LIMIT).toFixed(4)} of 2 MB`);

const spansPage = path.join(WORK, 'spans.html');
const size2 = scan(path.join(WORK, 'spans'), spansPage);
const browser = await Browser.start();
try {
  const page = await browser.open(pathToFileURL(spansPage).href);
  await page.frame();
  const drawn = await page.eval(`+document.getElementById('canvas').dataset.spans`);
  // Each step: a zoom key, then the frame that draws it. The page draws in
  // the first callback of that frame; ours comes next, so the time from the
  // frame's start to ours is the drawing.
  const times = await page.eval(`(async () => {
    const c = document.getElementById('canvas'), out = [];
    const frame = () => new Promise((r) => requestAnimationFrame((start) => r(performance.now() - start)));
    for (const key of [...'++++++++++', ...'----------', ...'++++++++++', ...'----------']) {
      await frame();
      c.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true }));
      out.push(await frame());
    }
    return out; })()`);
  times.sort((a, b) => a - b);
  const median = times[times.length >> 1], worst = times[times.length - 1];
  console.log(`spans tree: ${drawn} spans drawn at the whole view, page ${(size2 / 1024).toFixed(1)} KiB; ` +
    `a zoom step takes ${median.toFixed(1)} ms median, ${worst.toFixed(1)} ms worst = ` +
    `${(median / 16.7).toFixed(2)} and ${(worst / 16.7).toFixed(2)} of a 60 Hz frame; console errors: ${page.errors.length}`);
} finally {
  await browser.close();
}
if (size > LIMIT) {
  console.error('the month page is over its 2 MB goal');
  process.exit(1);
}

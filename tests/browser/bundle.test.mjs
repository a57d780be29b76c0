// kwfs bundle's viewer (index.html), opened from the bundle folder as a USB
// stick would give it (file://, no server): it loads without errors and asks
// for nothing outside the folder, and a click on the timeline puts every
// camera's player on the frame of that moment, read back from the pictures
// on the screen (the frames carry their own time as a grid of blocks).
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { fileURLToPath, pathToFileURL } from 'node:url';

import { Browser } from './Browser.mjs';

const SOURCE = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const BUILD = path.resolve(process.env.BUILD_DIR || path.join(SOURCE, 'build/default'));
const KWFS = path.join(BUILD, 'bin/kwfs');
const GEN = path.join(BUILD, 'bin/kwfs-recgen');
const WORK = path.join(BUILD, 'test-tmp/browser-bundle');
const T0 = Date.UTC(2020, 2, 5, 14, 0, 0);
const FRAME_MS = 200;  // the generator's 5 frames a second

function run(cmd, args) {
  const r = spawnSync(cmd, args, { encoding: 'utf8', maxBuffer: 1 << 26 });
  return { code: r.status, out: r.stdout, err: r.stderr };
}

// The stamp of a picture (8 x 8 blocks in its top-left corner, 48 bits of
// time and a 16-bit check), from its grey levels: as the generator reads it.
function readStamp(grey, width, height) {
  const b = Math.floor(Math.min(width, height) / 8);
  let word = 0n;
  for (let bit = 0; bit < 64; ++bit) {
    const bx = (bit % 8) * b, by = Math.floor(bit / 8) * b;
    let sum = 0, n = 0;
    for (let y = by + Math.floor(b / 4); y < by + b - Math.floor(b / 4); ++y)
      for (let x = bx + Math.floor(b / 4); x < bx + b - Math.floor(b / 4); ++x, ++n) sum += grey[y * width + x];
    if (sum > 128 * n) word |= 1n << BigInt(bit);
  }
  const value = word & ((1n << 48n) - 1n);
  const check = ((value ^ (value >> 16n) ^ (value >> 32n) ^ 0xA5C3n) * 0x9E37n) & 0xFFFFn;
  return (word >> 48n) === check ? Number(value) : null;
}

let browser, dir;

before(async () => {
  fs.rmSync(WORK, { recursive: true, force: true });
  const root = path.join(WORK, 'disk1');
  for (const ch of [1, 2])
    for (const m of [0, 1]) {
      const t = `2020-03-05T14:0${m}:00Z`;
      const file = path.join(root, run(GEN, ['name', String(ch), '1', t, '60']).out.trim());
      fs.mkdirSync(path.dirname(file), { recursive: true });
      const w = run(GEN, ['write', file, '--start', t, '--duration', '60', '--size', '160x90', '--gop', '10']);
      assert.equal(w.code, 0, w.err);
    }
  dir = path.join(WORK, 'bundle');
  const r = run(KWFS, ['bundle', root, '--channel', '1,2', '--from', '2020-03-05T14:00:00', '--to',
    '2020-03-05T14:02:00', '-o', dir, '--case', '<b>K-1</b>']);
  assert.equal(r.code, 0, r.err);
  browser = await Browser.start({ width: 1280, height: 1400 });
});

after(async () => { if (browser) await browser.close(); });

describe('the bundle viewer', () => {
  it('loads from file:// with no error and no request outside its folder', async () => {
    const url = pathToFileURL(path.join(dir, 'index.html')).href;
    const page = await browser.open(url);
    await page.frame();
    assert.deepEqual(page.errors, []);
    const inside = pathToFileURL(dir).href + '/';
    // data: URLs are the browser's own player controls, drawn in place.
    for (const u of page.requests) assert.ok(u.startsWith(inside) || u.startsWith('data:'), `${u} lies outside the bundle`);
    assert.ok(page.requests.some((u) => u.includes('/playable/')), 'the players read the playable parts');
    assert.equal(await page.eval(`document.querySelectorAll('#player-list video').length`), 2);
    // The case is text, never markup.
    assert.match(await page.eval(`document.getElementById('about-summary').textContent`), /<b>K-1<\/b>/);
    assert.match(await page.eval(`document.getElementById('about').textContent`), /sha256sum -c SHA256SUMS/);
  });

  it('puts every player on the frame of the moment clicked', async () => {
    const page = await browser.open(pathToFileURL(path.join(dir, 'index.html')).href);
    await page.frame();
    for (const want of [T0 + 75300, T0 + 12100]) {
      // The canvas's own view gives the x of the moment.
      const g = await page.eval(`(() => { const c = document.getElementById('canvas');
        c.scrollIntoView({block: 'start'});
        const r = c.getBoundingClientRect();
        return { left: r.left, top: r.top, width: r.width, view: c.dataset.view.split(' ').map(Number) }; })()`);
      const [v0, v1] = g.view;
      await page.click(g.left + (want - v0) / (v1 - v0) * g.width, g.top + 10);
      const t = Number(await page.eval(`document.getElementById('moment').dataset.t`));
      assert.ok(Math.abs(t - want) < (v1 - v0) / g.width * 2, `clicked ${t}, wanted about ${want}`);
      // Every player done seeking and showing its frame.
      await page.eval(`Promise.all([...document.querySelectorAll('#player-list video')].map((v) =>
        new Promise((ok) => { const done = () => (v.seeking || v.readyState < 2 ? setTimeout(done, 20) : ok());
          done(); })))`);
      await page.frame();
      // The controls are hidden for the picture: they lie over the frame's corner.
      const boxes = await page.eval(`[...document.querySelectorAll('#player-list video')].map((v) => {
        v.controls = false; v.scrollIntoView({block: 'center'}); const r = v.getBoundingClientRect();
        return { x: r.left + window.scrollX, y: r.top + window.scrollY, width: r.width, height: r.height }; })`);
      await page.frame();
      for (const [i, box] of boxes.entries()) {
        const shot = path.join(WORK, `player-${i}.png`);
        await page.screenshot(shot, box);
        const raw = spawnSync('ffmpeg', ['-nostdin', '-loglevel', 'error', '-i', shot, '-f', 'rawvideo', '-pix_fmt',
          'gray', '-'], { maxBuffer: 1 << 26 });
        assert.equal(raw.status, 0, String(raw.stderr));
        const stamp = readStamp(raw.stdout, Math.round(box.width), Math.round(box.height));
        assert.notEqual(stamp, null, `player ${i}: no stamp on the screen`);
        assert.ok(stamp <= t && t - stamp < FRAME_MS, `player ${i}: frame of ${stamp - T0} ms shown for ${t - T0} ms`);
      }
    }
  });
});

// kwfs serve in a real (headless) browser, on a tree of generated recordings
// whose frames carry their own wall-clock time: the page must agree with
// scan --json and check --json, show the keyframe at or before the pointed
// moment, play every stream of a channel at the clicked moment and on into
// the next file, filter by record type, export a marked window as a bundle
// that kwfs verify passes, and ask nothing of anyone but the server.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';

import { Browser } from './Browser.mjs';

const SOURCE = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const BUILD = path.resolve(process.env.BUILD_DIR || path.join(SOURCE, 'build/default'));
const KWFS = path.join(BUILD, 'bin/kwfs');
const RECGEN = path.join(BUILD, 'bin/kwfs-recgen');
const WORK = path.join(BUILD, 'test-tmp/browser-serve');
const ROW = 24;
const T0 = Date.UTC(2020, 2, 5, 14, 0, 0);
const FRAME = 200;  // 5 frames a second
const GOP = 2000;   // a keyframe every 10 frames

function run(cmd, args) {
  const r = spawnSync(cmd, args, { encoding: 'utf8' });
  assert.equal(r.status, 0, `${cmd} ${args.join(' ')}: ${r.stderr}`);
  return r.stdout;
}

function iso(t) { return new Date(t).toISOString().replace('.000Z', ''); }

// Channel 1, streams 1 and 2, three 20 s files each from T0 (stream 2's
// second is an alarm recording); a fourth file of stream 2 lost its index.
function makeTree(root) {
  const files = [];
  for (const st of [1, 2]) {
    for (let k = 0; k < 3; k++) {
      const t = T0 + k * 20000, type = st === 2 && k === 1 ? 'A' : 'T';
      const name = run(RECGEN, ['name', '1', String(st), iso(t), '20', type]).trim();
      const file = path.join(root, name.includes('/') ? name : path.join('video/20200305/14', name));
      fs.mkdirSync(path.dirname(file), { recursive: true });
      run(RECGEN, ['write', file, '--start', iso(t), '--duration', '20', '--size', '320x180', '--gop', '10']);
      files.push({ st, t, type, file });
    }
  }
  const t = T0 + 60000;
  const name = run(RECGEN, ['name', '1', '2', iso(t), '20']).trim();
  const file = path.join(root, name.includes('/') ? name : path.join('video/20200305/14', name));
  run(RECGEN, ['write', file, '--start', iso(t), '--duration', '20', '--size', '320x180', '--gop', '10']);
  run(RECGEN, ['cut', file, String(Math.floor(fs.statSync(file).size * 3 / 4))]);
  return files;
}

// Starts kwfs serve; resolves with the process and the address it printed.
function serve(args) {
  return new Promise((resolve, reject) => {
    const proc = spawn(KWFS, ['serve', ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '', err = '';
    proc.stderr.on('data', (d) => { err += d; });
    proc.stdout.on('data', (d) => {
      out += d;
      const nl = out.indexOf('\n');
      if (nl >= 0) resolve({ proc, url: out.slice(0, nl), err: () => err });
    });
    proc.on('exit', (code) => reject(new Error(`kwfs serve exited ${code}: ${err}`)));
  });
}

// The stamp of the picture in a canvas context (recgen's 8 x 8 grid of
// blocks, 48 bits and a 16-bit check), evaluated in the page.
const READ_STAMP = `(function (img) {
  const c = document.createElement('canvas');
  c.width = img.naturalWidth || img.videoWidth; c.height = img.naturalHeight || img.videoHeight;
  const g = c.getContext('2d', { willReadFrequently: true });
  g.drawImage(img, 0, 0);
  const d = g.getImageData(0, 0, c.width, c.height).data;
  const b = Math.floor(Math.min(c.width, c.height) / 8);
  let word = 0n;
  for (let bit = 0; bit < 64; bit++) {
    const bx = (bit % 8) * b, by = Math.floor(bit / 8) * b;
    let sum = 0, n = 0;
    for (let y = by + (b >> 2); y < by + b - (b >> 2); y++)
      for (let x = bx + (b >> 2); x < bx + b - (b >> 2); x++, n++) sum += d[(y * c.width + x) * 4 + 1];
    if (sum > 128 * n) word |= 1n << BigInt(bit);
  }
  const v = word & ((1n << 48n) - 1n);
  const check = ((v ^ (v >> 16n) ^ (v >> 32n) ^ 0xA5C3n) * 0x9E37n) & 0xFFFFn;
  return (word >> 48n) === check ? Number(v) : -1;
})`;

async function until(page, expr, what, tries = 600) {
  for (let i = 0; i < tries; i++) {
    if (await page.eval(expr)) return;
    await page.eval('new Promise((r) => setTimeout(r, 50))');
  }
  assert.fail('never: ' + what);
}

// Closes the browser and stops the server with Ctrl-C, which must end it cleanly.
async function closeAll(browser, server) {
  await browser?.close();
  if (server) {
    const stopped = new Promise((r) => server.proc.on('exit', r));
    server.proc.kill('SIGINT');
    assert.equal(await stopped, 0);
  }
}

// The canvas position of instant t on row `row`, from the range the page shows.
async function canvasPoint(page, row, t) {
  const box = await page.eval(`(() => { const r = document.getElementById('canvas').getBoundingClientRect();
    return { x: r.left, y: r.top, w: r.width }; })()`);
  const [v0, v1] = (await page.eval("document.getElementById('canvas').dataset.view")).split(' ').map(Number);
  return { x: box.x + (t - v0) / (v1 - v0) * box.w, y: box.y + row * ROW + ROW / 2 };
}

describe('kwfs serve in a browser', () => {
  let browser, server, page, root, files, origin;

  before(async () => {
    fs.rmSync(WORK, { recursive: true, force: true });
    root = path.join(WORK, 'disk1');
    fs.mkdirSync(root, { recursive: true });
    files = makeTree(root);
    server = await serve([root, '--out', path.join(WORK, 'out')]);
    origin = new URL(server.url).origin;
    browser = await Browser.start({ width: 1280, height: 900 });
    page = await browser.open(server.url);
    await until(page, "document.body.dataset.phase === 'done'", 'the check finished');
    await page.frame();
    // The walk's and the check's results came as events, not by polling.
    assert.ok(page.requests.includes(origin + '/api/events'), page.requests.join(' '));
    assert.ok(!page.requests.includes(origin + '/api/streams'), page.requests.join(' '));
    assert.equal(await page.eval('document.body.dataset.events'), undefined);
  });

  after(() => closeAll(browser, server));

  const pointOf = (row, t) => canvasPoint(page, row, t);

  it('shows the streams of scan --json and the verdicts of check --json', async () => {
    const scan = JSON.parse(run(KWFS, ['scan', root, '--json']));
    const check = JSON.parse(spawnSync(KWFS, ['check', root, '--json'], { encoding: 'utf8' }).stdout);
    const rows = await page.eval("[...document.querySelectorAll('#rows .row-name')].map((e) => e.textContent)");
    assert.deepEqual(rows, scan.streams.map((s) => s.name));
    const data = await page.eval("fetch('/api/streams').then((r) => r.json())");
    for (const s of check.streams) {
      const shown = data.streams.find((x) => x.name === s.name);
      assert.equal(shown.files.length, s.files);
      const counts = {};
      for (const f of shown.files) counts[f[4]] = (counts[f[4]] || 0) + 1;
      for (const [verdict, n] of Object.entries(s.verdicts)) assert.equal(counts[verdict] || 0, n, s.name + ' ' + verdict);
    }
    assert.match(await page.eval("document.getElementById('progress').textContent"), /7 recordings in 2 streams, 1 damaged/);
  });

  it('points at a moment: the thumbnail is the keyframe at or before it', async () => {
    for (const dt of [0, 7300, 25900]) {
      const t = T0 + dt, p = await pointOf(0, t);
      await page.hover(p.x, p.y);
      await until(page, "(() => { const i = document.getElementById('tip-img'); return !document.getElementById('tip').hidden && i.complete && i.naturalWidth > 0 && i.src.includes('t='); })()", 'a thumbnail');
      // The moment as the page took it from the pointer's pixel.
      const src = await page.eval("document.getElementById('tip-img').src");
      const offset = Number(new URL(src).searchParams.get('t'));
      const start = T0 + Math.floor(dt / 20000) * 20000;
      const stamp = await page.eval(`${READ_STAMP}(document.getElementById('tip-img'))`);
      assert.equal(stamp, start + Math.floor(offset / GOP) * GOP, `at ${dt} ms (offset ${offset})`);
    }
  });

  it('shows a filmstrip row per stream, each picture the keyframe at or before its moment', async () => {
    await page.eval("document.getElementById('filmstrip').click()");
    await until(page, "document.querySelectorAll('#strips .strip').length === 2 && [...document.querySelectorAll('#strips img')].every((i) => i.complete && i.naturalWidth > 0)", 'the filmstrip');
    const shots = await page.eval(`[...document.querySelectorAll('#strips img')].map((i) => ({ src: i.src, s: ${READ_STAMP}(i) }))`);
    assert.ok(shots.length >= 8);
    const data = await page.eval("fetch('/api/streams').then((r) => r.json())");
    const start = {};
    for (const st of data.streams) for (const f of st.files) start[f[0]] = f[1];
    for (const { src, s } of shots) {
      const u = new URL(src), id = Number(u.pathname.split('/').pop()), t = Number(u.searchParams.get('t'));
      assert.equal(s, start[id] + Math.floor(t / GOP) * GOP, src);
    }
    await page.eval("document.getElementById('filmstrip').click()");
  });

  it('hides and shows the spans of a record type', async () => {
    const alarm = files.find((f) => f.type === 'A');
    // Read through a copy: the page's own canvas is never read back.
    const pixelAt = (p) => `(() => { const c = document.getElementById('canvas'), r = c.getBoundingClientRect();
      const k = document.createElement('canvas'); k.width = c.width; k.height = c.height;
      const g = k.getContext('2d', { willReadFrequently: true }); g.drawImage(c, 0, 0);
      const s = c.width / r.width;
      return [...g.getImageData((${p.x} - r.left) * s, (${p.y} - r.top) * s, 1, 1).data]; })()`;
    const pixel = pixelAt(await pointOf(1, alarm.t + 10000));
    const shown = await page.eval(pixel);
    assert.ok(shown[3] > 0, 'the alarm span is drawn');
    await page.eval("document.querySelector('#legend button[data-type=\"A\"]').click()");
    await page.frame();
    // Hidden, the row's background shows where the span was.
    const gone = await page.eval(pixel);
    assert.notDeepEqual(gone, shown, 'hidden');
    assert.equal(gone[0], gone[1], 'grey');
    assert.equal(await page.eval("document.querySelector('#legend button[data-type=\"A\"]').getAttribute('aria-pressed')"), 'false');
    await page.eval("document.querySelector('#legend button[data-type=\"A\"]').click()");
    await page.frame();
    assert.deepEqual(await page.eval(pixel), shown);
    // A damaged file's mark goes with its type: the file without an index
    // is a timed one.
    const noIndex = pixelAt(await pointOf(1, T0 + 73000));
    const marked = await page.eval(noIndex);
    await page.eval("document.querySelector('#legend button[data-type=\"T\"]').click()");
    await page.frame();
    const unmarked = await page.eval(noIndex);
    assert.notDeepEqual(unmarked, marked);
    assert.equal(unmarked[0], unmarked[1], 'grey');
    await page.eval("document.querySelector('#legend button[data-type=\"T\"]').click()");
    await page.frame();
    assert.deepEqual(await page.eval(noIndex), marked);
  });

  it('clicking a moment shows every stream there, and playback goes on into the next file', async () => {
    const t = T0 + 18000, p = await pointOf(0, t);
    await page.click(p.x, p.y);
    await until(page, "document.querySelectorAll('#grid video').length === 2", 'two players');
    await until(page, "[...document.querySelectorAll('#grid video')].every((v) => v.readyState >= 2 && !v.seeking && v.currentTime > 0)", 'both players at the moment');
    const src = await page.eval("document.querySelector('#grid video').src");
    assert.ok(src.startsWith(origin + '/file/'));
    const clicked = Number(await page.eval("Date.parse(document.getElementById('now').textContent.slice(5))"));
    const stamps = await page.eval(`[...document.querySelectorAll('#grid video')].map(${READ_STAMP})`);
    for (const s of stamps) assert.ok(s <= clicked && s > clicked - 2 * FRAME, `stamp ${s} for ${clicked}`);
    await page.eval("document.getElementById('play').click()");
    // Past the end of the first file (14:00:20) and one second into the next.
    await until(page, `(() => { const v = document.querySelector('#grid video'); return v.src.endsWith('/file/' + ${'"'}${'"'} + ${await page.eval("fetch('/api/streams').then((r) => r.json()).then((j) => j.streams[0].files[1][0])")}) && v.currentTime > 1; })()`, 'the next file playing', 1200);
    await page.eval("document.getElementById('pause').click()");
    await until(page, "[...document.querySelectorAll('#grid video')].every((v) => v.paused && !v.seeking)", 'paused');
    // A paused player may still show the frame before its time: seek it to
    // the middle of the frame it is in, and read that frame.
    await page.eval(`(() => { const v = document.querySelector('#grid video');
      v.currentTime = (Math.floor(v.currentTime * 5) + 0.5) / 5; })()`);
    await until(page, "[...document.querySelectorAll('#grid video')].every((v) => !v.seeking && v.readyState >= 2)", 'seeked');
    await page.frame();
    const v = await page.eval(`(() => { const v = document.querySelector('#grid video'); return { t: v.currentTime, s: ${READ_STAMP}(v) }; })()`);
    const expected = T0 + 20000 + Math.floor(v.t * 1000 / FRAME) * FRAME;
    assert.ok(Math.abs(v.s - expected) <= FRAME, `stamp ${v.s} at ${v.t} s of the next file`);
    const clock = await page.eval("document.querySelector('#grid .clock').textContent");
    assert.ok(Math.abs(Date.parse(clock) - expected) <= 1000, clock);
  });

  it('steps one frame on and back, and sets the speed of every player', async () => {
    const t = T0 + 5100, p = await pointOf(0, t);
    await page.click(p.x, p.y);
    const settled = "[...document.querySelectorAll('#grid video')].every((v) => v.readyState >= 2 && !v.seeking)";
    await until(page, "document.querySelectorAll('#grid video').length === 2 && " + settled, 'both players at the moment');
    // From the middle of a frame, so that a step lands inside the next one.
    await page.eval(`[...document.querySelectorAll('#grid video')].forEach((v) => {
      v.currentTime = (Math.floor(v.currentTime * 1000 / ${FRAME}) + 0.5) * ${FRAME} / 1000; })`);
    await until(page, settled, 'seeked');
    await page.frame();
    const stamps = () => page.eval(`[...document.querySelectorAll('#grid video')].map(${READ_STAMP})`);
    const first = await stamps();
    for (const s of first) assert.ok(s > 0, `stamp ${s}`);
    await page.eval("document.getElementById('step').click()");
    await until(page, settled, 'a frame on');
    await page.frame();
    assert.deepEqual(await stamps(), first.map((s) => s + FRAME), 'one frame on');
    await page.eval("document.getElementById('step-back').click()");
    await page.eval("document.getElementById('step-back').click()");
    await until(page, settled, 'two frames back');
    await page.frame();
    assert.deepEqual(await stamps(), first.map((s) => s - FRAME), 'one frame before the first');
    await page.eval("(() => { const s = document.getElementById('speed'); s.value = '2'; s.dispatchEvent(new Event('change')); })()");
    assert.deepEqual(await page.eval("[...document.querySelectorAll('#grid video')].map((v) => v.playbackRate)"), [2, 2]);
    await page.eval("(() => { const s = document.getElementById('speed'); s.value = '1'; s.dispatchEvent(new Event('change')); })()");
  });

  it('offers to rebuild a file without an index, then plays the copy', async () => {
    const t = T0 + 65000, p = await pointOf(1, t);
    await page.click(p.x, p.y);
    await until(page, "[...document.querySelectorAll('#grid .note')].some((n) => n.textContent.startsWith('needs recover'))", 'needs recover');
    await page.eval("[...document.querySelectorAll('#grid button')].find((b) => !b.hidden).click()");
    await until(page, "[...document.querySelectorAll('#grid video')][1].readyState >= 2", 'the rebuilt copy playing');
    assert.ok(fs.existsSync(path.join(WORK, 'out/recovered')));
  });

  it('marks in and out, exports the chosen stream, and the bundle verifies', async () => {
    const text = (id) => page.eval(`document.getElementById('${id}').textContent`);
    // A drag with Shift held marks both ends at once.
    const a = await pointOf(0, T0 + 2000), b = await pointOf(0, T0 + 12000), shift = { modifiers: 8 };
    await page.mouse('mouseMoved', a.x, a.y, shift);
    await page.mouse('mousePressed', a.x, a.y, { ...shift, button: 'left', buttons: 1, clickCount: 1 });
    await page.mouse('mouseMoved', b.x, b.y, { ...shift, buttons: 1 });
    await page.mouse('mouseReleased', b.x, b.y, { ...shift, button: 'left', buttons: 0, clickCount: 1 });
    await page.frame();
    const slack = (await page.eval("(() => { const r = document.getElementById('canvas').dataset.view.split(' '); return r[1] - r[0]; })()")) /
      (await page.eval("document.getElementById('canvas').getBoundingClientRect().width"));
    assert.ok(Math.abs(Date.parse(await text('mark-in')) - (T0 + 2000)) <= slack, await text('mark-in'));
    assert.ok(Math.abs(Date.parse(await text('mark-out')) - (T0 + 12000)) <= slack, await text('mark-out'));
    // The keys move them: i and o at the pointer, here across the end of
    // the first file, with the keyboard's focus elsewhere (as on a first visit).
    await page.eval("document.getElementById('export-go').focus()");
    const from = await pointOf(0, T0 + 15000), to = await pointOf(0, T0 + 26000);
    await page.hover(from.x, from.y);
    await page.key('i');
    await page.hover(to.x, to.y);
    await page.key('o');
    const markIn = Date.parse(await text('mark-in')), markOut = Date.parse(await text('mark-out'));
    assert.ok(Math.abs(markIn - (T0 + 15000)) <= slack && Math.abs(markOut - (T0 + 26000)) <= slack, `${markIn} ${markOut}`);
    // Stream 1 only.
    await until(page, "document.querySelectorAll('#export-streams input').length === 2", 'the streams to choose');
    await page.eval(`(() => { const second = [...document.querySelectorAll('#export-streams input')].find((c) => c.dataset.stream === '2');
      second.click(); return second.checked; })()`);
    await page.eval("document.getElementById('export-go').click()");
    await until(page, "document.getElementById('export-state').textContent.startsWith('Written to') && document.querySelectorAll('#export-files a').length > 0",
      'the bundle written', 1200);
    const status = await page.eval("fetch('/api/export').then((r) => r.json())");
    assert.equal(status.state, 'done');
    assert.equal(path.dirname(status.dir), path.join(WORK, 'out'));
    const verify = spawnSync(KWFS, ['verify', status.dir], { encoding: 'utf8' });
    assert.equal(verify.status, 0, verify.stdout + verify.stderr);
    // The links: the viewer, the manifest and every file, each from the server.
    const links = await page.eval("[...document.querySelectorAll('#export-files a')].map((a) => ({ text: a.textContent, href: a.href }))");
    const written = fs.readdirSync(status.dir, { recursive: true }).filter((f) => fs.statSync(path.join(status.dir, f)).isFile()).sort();
    assert.deepEqual(links.map((l) => l.text).sort(), written);
    for (const l of links) assert.ok(l.href.startsWith(origin + '/bundle/'), l.href);
    assert.ok(written.includes('index.html') && written.includes('manifest.json'), written.join(' '));
    const manifestLink = links.find((l) => l.text === 'manifest.json').href;
    const manifest = await page.eval(`fetch(${JSON.stringify(manifestLink)}).then((r) => r.json())`);
    assert.deepEqual(manifest, JSON.parse(fs.readFileSync(path.join(status.dir, 'manifest.json'), 'utf8')));
    // The marked window, only stream 1, and both of its files the window touches.
    assert.deepEqual([manifest.window.channels, manifest.window.streams], [[1], [1]]);
    assert.ok(Math.abs(manifest.window.from_ms - markIn) < 1000 && Math.abs(manifest.window.to_ms - markOut) < 1000,
      JSON.stringify(manifest.window));
    const wanted = files.filter((f) => f.st === 1 && f.t < markOut && f.t + 20000 > markIn);
    assert.equal(wanted.length, 2);
    assert.deepEqual(manifest.originals.map((o) => path.join(o.root, o.tree_path)).sort(), wanted.map((f) => f.file).sort());
    assert.deepEqual(page.errors, []);
    for (const u of page.requests) assert.ok(u.startsWith(origin + '/'), u);

    // The viewer's link opens the viewer from the server, under its policy,
    // and its players play the bundle's copies.
    const viewerHref = await page.eval("(() => { const a = document.getElementById('export-viewer'); return a.hidden ? '' : a.href; })()");
    assert.equal(viewerHref, links.find((l) => l.text === 'index.html').href);
    const viewer = await browser.open(viewerHref);
    await until(viewer, "document.querySelectorAll('#player-list video').length === 1 && document.querySelector('#player-list video').readyState >= 1", 'the viewer playing');
    assert.match(await viewer.eval("document.title"), /^kwfs bundle/);
    assert.ok((await viewer.eval("document.querySelector('#player-list video').currentSrc")).startsWith(origin + '/bundle/'));
    assert.deepEqual(viewer.errors, []);
    // The players' own controls draw with data: pictures of the browser's.
    for (const u of viewer.requests) assert.ok(u.startsWith(origin + '/') || u.startsWith('data:'), u);
  });

  it('asked nothing of anyone but the server, and met no error', async () => {
    fs.mkdirSync(path.join(BUILD, 'browser'), { recursive: true });
    await page.screenshot(path.join(BUILD, 'browser/kwfs-serve.png'));
    for (const u of page.requests) assert.ok(u.startsWith(origin + '/'), u);
    assert.deepEqual(page.errors, []);
  });
});

// A truncated file, the next file of its stream, and an H.265 recording
// made by the encoder's command line: the truncated part plays and the
// stream goes on at its playable end; the H.265 stream shows its pictures
// and says the browser cannot play it. The page also finds its data by
// polling when the stream of events is lost.
describe('kwfs serve in a browser: damaged and H.265 recordings', () => {
  const HEVC = spawnSync('ffmpeg', ['-hide_banner', '-encoders'], { encoding: 'utf8' }).stdout?.includes('libx265');
  let browser, server, page, origin, streams;
  const work = WORK + '-more';

  before(async () => {
    fs.rmSync(work, { recursive: true, force: true });
    const root = path.join(work, 'disk1');
    const place = (name) => {
      const file = path.join(root, name.includes('/') ? name : path.join('video/20200305/14', name));
      fs.mkdirSync(path.dirname(file), { recursive: true });
      return file;
    };
    // Index first, then cut: the first seconds keep their samples.
    const cut = place(run(RECGEN, ['name', '1', '1', iso(T0), '10']).trim());
    run(RECGEN, ['write', cut, '--start', iso(T0), '--duration', '10', '--size', '320x180', '--gop', '10', '--layout', 'front']);
    run(RECGEN, ['cut', cut, String(Math.floor(fs.statSync(cut).size / 2))]);
    const after = place(run(RECGEN, ['name', '1', '1', iso(T0 + 10000), '10']).trim());
    run(RECGEN, ['write', after, '--start', iso(T0 + 10000), '--duration', '10', '--size', '320x180', '--gop', '10']);
    if (HEVC) {
      const h = place(run(RECGEN, ['name', '2', '1', iso(T0), '4']).trim());
      run('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'testsrc=size=160x96:rate=10', '-t', '4', '-c:v', 'libx265',
        '-x265-params', 'log-level=error', '-pix_fmt', 'yuv420p', '-f', 'mp4', h]);
    }
    server = await serve([root, '--out', path.join(work, 'out')]);
    origin = new URL(server.url).origin;
    browser = await Browser.start({ width: 1280, height: 900 });
    // An event stream that fails at once: the page must poll instead.
    page = await browser.open('about:blank');
    await page.send('Page.addScriptToEvaluateOnNewDocument', { source: `window.EventSource = class extends EventTarget {
      constructor() { super(); setTimeout(() => this.dispatchEvent(new Event('error')), 0); }
      close() {} };` });
    const loaded = page.next('Page.loadEventFired');
    await page.send('Page.navigate', { url: server.url });
    await loaded;
    await until(page, "document.body.dataset.phase === 'done'", 'the check finished');
    await page.frame();
    streams = (await page.eval("fetch('/api/streams').then((r) => r.json())")).streams;
  });

  after(() => closeAll(browser, server));

  const pointOf = (row, t) => canvasPoint(page, row, t);

  it('found its data by polling once the events were lost', async () => {
    assert.equal(await page.eval('document.body.dataset.events'), 'lost');
    assert.ok(page.requests.includes(origin + '/api/streams'));
    const rows = await page.eval("[...document.querySelectorAll('#rows .row-name')].map((e) => e.textContent)");
    assert.deepEqual(rows, streams.map((s) => s.name));
  });

  it('plays the playable part of a truncated file, then goes on with the next file', async () => {
    const [cut, next] = streams[0].files;
    assert.equal(cut[4], 'truncated');
    const playable = cut[5];
    assert.ok(playable > 2 && playable < 8, `plays ${playable} s`);
    const p = await pointOf(0, T0 + (playable - 1.5) * 1000);
    await page.click(p.x, p.y);
    await until(page, "(() => { const v = document.querySelector('#grid video'); return v && v.readyState >= 2 && !v.seeking; })()", 'the player at the moment');
    assert.match(await page.eval("document.querySelector('#grid .note').textContent"), /^truncated: its first/);
    assert.ok((await page.eval("document.querySelector('#grid video').src")).endsWith('/file/' + cut[0]));
    const shown = await page.eval(`${READ_STAMP}(document.querySelector('#grid video'))`);
    assert.ok(shown > T0 && shown <= T0 + playable * 1000, `stamp ${shown}`);
    // The furthest point the truncated file played to, as the page saw it.
    await page.eval(`(() => { const v = document.querySelector('#grid video'); window.furthest = 0;
      v.addEventListener('timeupdate', () => { if (v.src.endsWith('/file/${cut[0]}')) window.furthest = Math.max(window.furthest, v.currentTime); }); })()`);
    await page.eval("document.getElementById('play').click()");
    await until(page, `(() => { const v = document.querySelector('#grid video'); return v.src.endsWith('/file/${next[0]}') && v.currentTime > 0.5; })()`, 'the next file playing', 1200);
    await page.eval("document.getElementById('pause').click()");
    const furthest = await page.eval('window.furthest');
    assert.ok(furthest >= playable - 1 && furthest <= playable + 0.2, `went on at ${furthest} s of ${playable}`);
    await until(page, "(() => { const v = document.querySelector('#grid video'); return v.paused && !v.seeking && v.readyState >= 2; })()", 'paused');
    await page.eval(`(() => { const v = document.querySelector('#grid video');
      v.currentTime = (Math.floor(v.currentTime * 1000 / ${FRAME}) + 0.5) * ${FRAME} / 1000; })()`);
    await until(page, "(() => { const v = document.querySelector('#grid video'); return !v.seeking && v.readyState >= 2; })()", 'seeked');
    await page.frame();
    const v = await page.eval(`(() => { const v = document.querySelector('#grid video'); return { t: v.currentTime, s: ${READ_STAMP}(v) }; })()`);
    assert.equal(v.s, T0 + 10000 + Math.floor(v.t * 1000 / FRAME) * FRAME, `the next file's own frames at ${v.t} s`);
  });

  it('shows the pictures of an H.265 stream and says the browser cannot play it', { skip: !HEVC && 'no H.265 encoder' }, async () => {
    const row = streams.findIndex((s) => s.channel === 2);
    const hevc = streams[row].files[0];
    assert.equal(hevc[6], 'hevc');
    const p = await pointOf(row, T0 + 2500);
    await page.hover(p.x, p.y);
    await until(page, "(() => { const i = document.getElementById('tip-img'); return !document.getElementById('tip').hidden && !i.hidden && i.complete && i.naturalWidth > 0; })()", 'a thumbnail of the H.265 stream');
    assert.ok((await page.eval("document.getElementById('tip-img').src")).includes('/thumb/' + hevc[0] + '?'));
    await page.click(p.x, p.y);
    await until(page, "document.querySelectorAll('#grid video').length === 1 && document.querySelector('#grid .note').textContent !== ''", 'the player');
    assert.match(await page.eval("document.querySelector('#grid .note').textContent"), /^H\.265: this browser cannot play it \(export works\)/);
    assert.equal(await page.eval("document.querySelector('#grid video').getAttribute('src')"), null);
    const poster = await page.eval("document.querySelector('#grid video').poster");
    assert.ok(poster.startsWith(origin + '/thumb/' + hevc[0] + '?'), poster);
    const img = await page.eval(`new Promise((r) => { const i = new Image(); i.onload = () => r([i.naturalWidth, i.naturalHeight]);
      i.onerror = () => r(null); i.src = ${JSON.stringify(poster)}; })`);
    assert.ok(img && img[0] > 0, 'the poster is a picture');
  });

  it('asked nothing of anyone but the server, and met no error', async () => {
    for (const u of page.requests) assert.ok(u.startsWith(origin + '/') || u === 'about:blank', u);
    assert.deepEqual(page.errors, []);
  });
});

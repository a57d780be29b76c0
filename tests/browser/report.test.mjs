// kwfs scan --html, opened in a real (headless) browser: the page must load
// without errors, agree with --json, draw every span, zoom, answer hovers and
// clicks, and survive hostile file names.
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
const WORK = path.join(BUILD, 'test-tmp/browser');
const ROW = 24;

function kwfs(args, cwd = SOURCE) {
  const r = spawnSync(KWFS, args, { cwd, encoding: 'utf8' });
  return { code: r.status, out: r.stdout, err: r.stderr };
}

// A fresh folder below the build's test folder.
function freshDir(name) {
  const dir = path.join(WORK, name);
  fs.rmSync(dir, { recursive: true, force: true });
  fs.mkdirSync(dir, { recursive: true });
  return dir;
}

function stamp(t) {
  return new Date(t).toISOString().replace(/[-:]/g, '').slice(0, 15);
}

// A recording file of `secs` seconds from instant t, below `root` (a Buffer
// path when the folder names are not UTF-8).
function video(root, ch, st, t, secs, folder = null) {
  const s = stamp(t);
  const name = `C${String(ch).padStart(2, '0')}S${String(st).padStart(2, '0')}-${s}Z${String(secs).padStart(4, '0')}S-T.mp4`;
  const dir = folder ?? Buffer.from(path.join(root, 'video', s.slice(0, 8), s.slice(9, 11)));
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(Buffer.concat([Buffer.from(dir), Buffer.from('/' + name)]), 'x');
}

// Scans (or checks) with --json and --html; returns the JSON report and the
// open page.
async function report(browser, name, args, cwd = SOURCE, command = 'scan') {
  const ok = command === 'check' ? [0, 3] : [0];  // check: 3 when it found damage
  const json = kwfs([command, ...args, '--json'], cwd);
  assert.ok(ok.includes(json.code), json.err);
  const file = path.join(BUILD, 'browser', name + '.html');
  fs.mkdirSync(path.dirname(file), { recursive: true });
  const html = kwfs([command, ...args, '--html', file], cwd);
  assert.equal(html.code, json.code, html.err);
  const url = pathToFileURL(file).href;
  const page = await browser.open(url);
  await page.frame();
  assert.deepEqual(page.requests, [url], 'the page loads nothing but itself');
  return { doc: JSON.parse(json.out), page, file };
}

// Where instant t of row `row` is on the screen, from the view the page shows.
async function pointAt(page, row, t) {
  const g = await page.eval(`(() => { const c = document.getElementById('canvas');
    const r = c.getBoundingClientRect(); c.scrollIntoView({block: 'center'});
    const r2 = c.getBoundingClientRect();
    return { left: r2.left, top: r2.top, width: r2.width, view: c.dataset.view.split(' ').map(Number) }; })()`);
  const [v0, v1] = g.view;
  return { x: g.left + (t - v0) / (v1 - v0) * g.width, y: g.top + row * ROW + ROW / 2 };
}

const axisLabels = (page) => page.eval(`[...document.querySelectorAll('#axis span')].map((s) => s.textContent)`);

function canvasCounts(page) {
  return page.eval(`(() => { const d = document.getElementById('canvas').dataset;
    return { spans: +d.spans, gaps: +d.gaps, overlaps: +d.overlaps }; })()`);
}

let browser;
before(async () => {
  assert.ok(fs.existsSync(KWFS), `build kwfs first (${KWFS})`);
  browser = await Browser.start();
});
after(async () => { await browser?.close(); });

describe('the sample tree', () => {
  let doc, page;
  before(async () => {
    ({ doc, page } = await report(browser, 'sample',
      ['examples/recordings/disk1', 'examples/recordings/disk2', '--min-gap', '2']));
  });

  it('opens with no console error and saves its screenshot', async () => {
    assert.deepEqual(page.errors, []);
    await page.eval('window.scrollTo(0, 0)');
    await page.screenshot(path.join(BUILD, 'browser', 'sample.png'));
    assert.ok(fs.statSync(path.join(BUILD, 'browser', 'sample.png')).size > 10000);
  });

  it('lists every stream with the totals of --json', async () => {
    const table = await page.eval(`[...document.querySelectorAll('#streams tbody tr, #streams tfoot tr')].map((tr) => {
      const row = { name: tr.dataset.stream, text: tr.querySelector('th').textContent };
      for (const td of tr.querySelectorAll('td[data-key]')) row[td.dataset.key] = { value: td.dataset.value, text: td.textContent };
      return row; })`);
    assert.deepEqual(table.map((r) => r.name), [...doc.streams.map((s) => s.name), 'totals']);
    for (const s of doc.streams) {
      const row = table.find((r) => r.name === s.name);
      assert.equal(row.text, s.name);
      for (const key of ['files', 'bytes', 'recorded_s', 'gap_s', 'overlap_s'])
        assert.equal(Number(row[key].value), s[key], `${s.name} ${key}`);
      assert.equal(row.files.text, String(s.files));
      assert.equal(Number(row.gap_count.value), s.gaps.length, `${s.name} gaps`);
      assert.equal(Number(row.overlap_count.value), s.overlaps.length, `${s.name} overlaps`);
      assert.ok(Math.abs(Number(row.retained_days.value) - s.retained_days) < 1e-9);
      assert.equal(row.first_start.text, s.first_start);
      assert.equal(row.last_end.text, s.last_end);
    }
    const total = table.at(-1);
    for (const key of ['files', 'bytes', 'recorded_s', 'gap_s', 'overlap_s'])
      assert.equal(Number(total[key].value), doc.totals[key], `totals ${key}`);
    const disks = await page.eval(`[...document.querySelectorAll('#disks tbody tr')].map((tr) =>
      [tr.cells[1].textContent, +tr.cells[2].dataset.value, +tr.cells[3].dataset.value])`);
    assert.deepEqual(disks, doc.disks.map((d) => [d.root, d.files, d.bytes]));
  });

  it('draws every span, gap and overlap of the report', async () => {
    await page.key('0');
    const sum = (key) => doc.streams.reduce((n, s) => n + s[key].length, 0);
    assert.deepEqual(await canvasCounts(page), { spans: sum('spans'), gaps: sum('gaps'), overlaps: sum('overlaps') });
  });

  it('relabels the axis as it zooms, down to seconds', async () => {
    await page.eval(`document.getElementById('canvas').focus()`);
    await page.key('0');
    const whole = await axisLabels(page);
    assert.ok(whole.length >= 4, whole.join(' '));
    await page.key('+');
    await page.key('+');
    const closer = await axisLabels(page);
    assert.notDeepEqual(closer, whole);
    const [v0, v1] = (await page.eval(`document.getElementById('canvas').dataset.view`)).split(' ').map(Number);
    const c = await pointAt(page, 0, (v0 + v1) / 2);
    for (let i = 0; i < 30; ++i) await page.wheel(c.x, c.y, -300);
    const seconds = await axisLabels(page);
    assert.ok(seconds.some((l) => /\d\d:\d\d:\d\d$/.test(l)), seconds.join(' '));
    await page.key('-');
    assert.notDeepEqual(await axisLabels(page), seconds);
    await page.key('0');
    assert.deepEqual(await axisLabels(page), whole);
  });

  it('shows a gap\'s times on hover and selects them on click', async () => {
    await page.key('0');
    const row = doc.streams.findIndex((s) => s.gaps.length > 0);
    const gap = doc.streams[row].gaps[0];
    const at = await pointAt(page, row, (Date.parse(gap.start) + Date.parse(gap.end)) / 2);
    await page.hover(at.x, at.y);
    const tip = await page.eval(`(() => { const t = document.getElementById('tip'); return t.hidden ? null : t.innerText; })()`);
    assert.ok(tip, 'no tooltip');
    assert.match(tip, new RegExp(`${doc.streams[row].name} gap`));
    assert.ok(tip.includes(gap.start) && tip.includes(gap.end), tip);
    // The picture of the manual: the timeline with this tooltip, and the
    // streams table.
    await page.eval('window.scrollTo(0, 0)');
    const shot = await pointAt(page, row, (Date.parse(gap.start) + Date.parse(gap.end)) / 2);
    await page.hover(shot.x, shot.y);
    await page.screenshot(path.join(BUILD, 'browser', 'sample-hover.png'), { x: 0, y: 0, width: 1280, height: 640 });
    await page.click(at.x, at.y);
    assert.equal(await page.eval('window.getSelection().toString()'), `${gap.start} ${gap.end}`);
    assert.deepEqual(page.errors, []);
  });

  it('shows an overlap with its two files', async () => {
    const row = doc.streams.findIndex((s) => s.overlaps.length > 0);
    assert.ok(row >= 0, 'the sample tree has an overlap');
    const o = doc.streams[row].overlaps[0];
    const at = await pointAt(page, row, Date.parse(o.start));
    await page.hover(at.x, at.y - 6);
    const tip = await page.eval(`document.getElementById('tip').innerText`);
    assert.match(tip, /overlap/);
    for (const f of o.files) assert.ok(tip.includes(f), tip);
  });

  it('walks a row\'s gaps with the keys alone', async () => {
    await page.eval(`document.getElementById('canvas').focus()`);
    await page.key('0');
    const row = doc.streams.findIndex((s) => s.gaps.length > 1);
    for (let i = 0; i < doc.streams.length; ++i) await page.key('ArrowUp');
    for (let i = 0; i < row; ++i) await page.key('ArrowDown');
    assert.equal(await page.eval(`document.querySelector('#rows .current').textContent`), doc.streams[row].name);
    await page.key('Home');
    const details = () => page.eval(`document.getElementById('details').textContent`);
    const seen = [];
    for (let i = 0; i < doc.streams[row].gaps.length + doc.streams[row].overlaps.length; ++i) {
      await page.key('n');
      seen.push(await details());
    }
    const gaps = doc.streams[row].gaps;
    for (const g of gaps) assert.ok(seen.some((d) => d.includes(`${g.start} ${g.end}`)), `${g.start} not reached`);
    await page.key('n');
    assert.match(await details(), /No later gap or overlap/);
    await page.key('Enter');
    const last = gaps.at(-1);
    assert.equal(await page.eval('window.getSelection().toString()'), `${last.start} ${last.end}`);
    await page.key('p');
    assert.ok((await details()).includes(`${gaps.at(-2).start} ${gaps.at(-2).end}`));
  });

  it('sorts the gaps by length', async () => {
    const lengths = () => page.eval(`[...document.querySelectorAll('#gaps tbody td[data-key=length]')].map((td) => +td.dataset.value)`);
    const all = doc.streams.flatMap((s) => s.gaps.map((g) => g.duration_s));
    assert.equal((await lengths()).length, all.length);
    await page.eval(`document.querySelector('#gaps button[data-sort=length]').click()`);
    assert.deepEqual(await lengths(), [...all].sort((a, b) => b - a));
    await page.eval(`document.querySelector('#gaps button[data-sort=length]').click()`);
    assert.deepEqual(await lengths(), [...all].sort((a, b) => a - b));
    assert.equal(await page.eval(`document.querySelector('#gaps th[aria-sort=ascending] button').dataset.sort`), 'length');
  });
});

describe('the check of the sample tree', () => {
  let doc, page;
  before(async () => {
    ({ doc, page } = await report(browser, 'check',
      ['examples/recordings/disk1', 'examples/recordings/disk2', '--min-gap', '2'], SOURCE, 'check'));
  });

  it('lists every damaged file with its verdict and marks it on its row', async () => {
    assert.deepEqual(page.errors, []);
    const bad = doc.files.filter((f) => f.verdict !== 'ok');
    assert.ok(bad.length > 0, 'the sample tree has damaged files');
    const rows = await page.eval(`[...document.querySelectorAll('#damaged tbody tr')].map((tr) => ({
      path: tr.querySelector('[data-key=path]').textContent, reason: tr.querySelector('[data-key=reason]').textContent,
      plays: +tr.querySelector('[data-key=playable_s]').dataset.value }))`);
    assert.deepEqual(rows.map((r) => r.path).sort(), bad.map((f) => f.path).sort());
    for (const f of bad) {
      const r = rows.find((x) => x.path === f.path);
      assert.ok(r.reason.startsWith(f.verdict), `${f.path}: ${r.reason}`);
      assert.equal(r.plays, f.playable_s);
    }
    await page.key('0');
    const marked = await page.eval(`+document.getElementById('canvas').dataset.damaged`);
    assert.equal(marked, bad.filter((f) => !f.picture).length);
  });

  it('gives each stream its playable time, and shows a damaged file on hover', async () => {
    const playable = await page.eval(`Object.fromEntries([...document.querySelectorAll('#streams tbody tr')].map((tr) =>
      [tr.dataset.stream, +tr.querySelector('[data-key=playable_s]').dataset.value]))`);
    assert.deepEqual(playable, Object.fromEntries(doc.streams.map((s) => [s.name, s.playable_s])));
    assert.equal(await page.eval(`+document.querySelector('#streams tfoot [data-key=playable_s]').dataset.value`),
      doc.totals.playable_s);
    const names = await page.eval(`[...document.querySelectorAll('#streams tbody tr')].map((tr) => tr.dataset.stream)`);
    const f = doc.files.find((x) => x.verdict !== 'ok' && !x.picture);
    const row = names.indexOf(`C${String(f.channel).padStart(2, '0')}S${String(f.stream).padStart(2, '0')}`);
    const at = await pointAt(page, row, Date.parse(f.start) + f.named_s * 500);
    await page.hover(at.x, at.y);
    const tip = await page.eval(`document.getElementById('tip').innerText`);
    assert.match(tip, /damaged file/);
    assert.ok(tip.includes(f.path) && tip.includes(f.verdict), tip);
    await page.eval('window.scrollTo(0, 0)');
    await page.screenshot(path.join(BUILD, 'browser', 'check.png'));
  });

  it('draws the time that plays as the bars and where nothing plays as the gaps', async () => {
    await page.key('0');
    const counts = await canvasCounts(page);
    const spans = doc.streams.reduce((n, s) => n + s.playable_spans.length, 0);
    const gaps = doc.streams.reduce((n, s) => n + s.playable_gaps.length, 0);
    assert.deepEqual([counts.spans, counts.gaps], [spans, gaps]);
    // The Gaps column counts the gaps of what plays.
    const cells = await page.eval(`Object.fromEntries([...document.querySelectorAll('#streams tbody tr')].map((tr) =>
      [tr.dataset.stream, +tr.querySelector('[data-key=gap_count]').dataset.value]))`);
    assert.deepEqual(cells, Object.fromEntries(doc.streams.map((s) => [s.name, s.playable_gaps.length])));
  });

  it('tells a file that partly plays from one of which nothing plays, with legend keys as drawn', async () => {
    const legend = await page.eval(`[...document.querySelectorAll('.legend li')].filter((li) => !li.hidden)
      .map((li) => li.textContent)`);
    for (const want of [/^plays$/, /^gap/, /^grey: before a stream's first file or after its last/, /^overlap/,
      /part plays/, /nothing plays/])
      assert.ok(legend.some((t) => want.test(t)), `${want} in ${legend.join(' | ')}`);
    // Each key is painted with the fill the timeline uses: the key of the
    // bar shows the bar's colour, those of the two damaged kinds differ.
    const keys = await page.eval(`Object.fromEntries([...document.querySelectorAll('canvas.key')].map((k) =>
      [k.dataset.key, [...k.getContext('2d').getImageData(0, 0, k.width, k.height).data].join(',')]))`);
    const bar = await page.eval(`(() => { const k = document.querySelector('canvas.key[data-key=recorded]');
      return [...k.getContext('2d').getImageData(11, 6, 1, 1).data]; })()`);
    assert.deepEqual(bar, [0, 0x72, 0xb2, 255]);
    assert.notEqual(keys.damaged, keys.none);
    assert.notEqual(keys.gap, keys.outside);
    // The timeline draws one mark per damaged file, whatever plays of it.
    const none = doc.files.filter((f) => f.verdict !== 'ok' && !f.picture && f.playable_s === 0).length;
    const part = doc.files.filter((f) => f.verdict !== 'ok' && !f.picture && f.playable_s > 0).length;
    assert.ok(none > 0 && part > 0, 'the sample tree has both kinds');
    const data = await page.eval(`JSON.parse(document.getElementById('kwfs-data').textContent).streams
      .reduce((n, s) => n + (s.damaged_none || []).length / 2, 0)`);
    assert.equal(data, none);
  });
});

describe('foreign names', () => {
  it('are listed with a note that some may be footage', async () => {
    const root = freshDir('foreign');
    video(root, 1, 1, Date.UTC(2020, 2, 5, 14, 0, 0), 600);
    for (const n of ['C01S01-20200305T141000Z0600S-T.mp4.part', 'c01s01-20200305t142000z0600s-t.mp4', 'notes.txt'])
      fs.writeFileSync(path.join(root, n), 'x');
    const { page } = await report(browser, 'foreign', [root]);
    const names = await page.eval(`[...document.querySelectorAll('#foreign-names li')].map((li) => li.textContent)`);
    assert.equal(names.length, 3);
    for (const n of ['.mp4.part', 'c01s01-20200305t142000z0600s-t.mp4', 'notes.txt'])
      assert.ok(names.some((x) => x.endsWith(n)), `${n} in ${names.join(' | ')}`);
    const note = await page.eval(`document.getElementById('note-list').textContent`);
    assert.match(note, /some may be footage/);
  });
});

describe('hostile names', () => {
  const marker = '</script><script>window.pwned=1</script><img src=x onerror="window.pwned=2">';
  const rootName = `disk <b>&amp; "q" 'a' ${marker}`;
  let doc, page, root;
  before(async () => {
    const top = freshDir('hostile');
    root = path.join(top, rootName);
    const t = Date.UTC(2020, 2, 5, 14);
    // Two files of C01S01 that overlap, in a folder whose name is not UTF-8.
    const odd = Buffer.concat([Buffer.from(path.join(root, 'video', 'x<')), Buffer.from([0xff, 0xfe, 0x3c]), Buffer.from('&"')]);
    video(root, 1, 1, t, 600, odd);
    video(root, 1, 1, t + 300e3, 600, odd);
    video(root, 1, 1, t + 1800e3, 600);
    ({ doc, page } = await report(browser, 'hostile', [rootName], top));
  });

  it('runs no script from a name and shows the names as text', async () => {
    assert.deepEqual(page.errors, []);
    assert.equal(await page.eval('window.pwned'), undefined);
    assert.equal(await page.eval(`document.querySelectorAll('img, b, main script').length`), 0);
    assert.equal(await page.eval(`document.querySelector('#disks tbody td.path').textContent`), rootName);
    const files = await page.eval(`document.querySelector('#overlaps tbody td.path').textContent`);
    assert.equal(files, doc.streams[0].overlaps[0].files.join('\n'));
    assert.ok(files.includes('x<\ufffd\ufffd<&"'), files);
    assert.equal(await page.eval(`document.querySelectorAll('script').length`), 2);
  });
});

describe('a scan with no recordings', () => {
  it('says so', async () => {
    const dir = freshDir('empty');
    const { page } = await report(browser, 'empty', [dir]);
    assert.deepEqual(page.errors, []);
    assert.equal(await page.eval(`document.getElementById('no-recordings').hidden`), false);
    assert.equal(await page.eval(`document.getElementById('timeline-body').hidden`), true);
    assert.match(await page.eval(`document.getElementById('overview').textContent`), /No recordings/);
  });
});

describe('several days in a zone with a clock change', () => {
  let doc, page;
  before(async () => {
    const root = freshDir('berlin');
    // Hourly files from 2020-03-28 00:00 to 2020-03-30 12:00 UTC, with a gap
    // over the change to summer time (01:00 UTC on 2020-03-29).
    for (let t = Date.UTC(2020, 2, 28); t < Date.UTC(2020, 2, 30, 12); t += 3600e3)
      if (t < Date.UTC(2020, 2, 28, 23) || t >= Date.UTC(2020, 2, 29, 4)) video(root, 2, 1, t, 3600);
    ({ doc, page } = await report(browser, 'berlin', [root, '--tz', 'Europe/Berlin', '--summary', 'day']));
  });

  it('shows times in the report\'s zone on both sides of the change', async () => {
    assert.deepEqual(page.errors, []);
    const gap = doc.streams[0].gaps[0];
    assert.match(gap.start, /\+01:00$/);
    assert.match(gap.end, /\+02:00$/);
    await page.key('0');
    const at = await pointAt(page, 0, (Date.parse(gap.start) + Date.parse(gap.end)) / 2);
    await page.hover(at.x, at.y);
    const tip = await page.eval(`document.getElementById('tip').innerText`);
    assert.ok(tip.includes(gap.start) && tip.includes(gap.end), tip);
  });

  it('offers the local days and shows the one chosen', async () => {
    const days = await page.eval(`[...document.querySelectorAll('#day option')].slice(1).map((o) => o.textContent)`);
    assert.deepEqual(days, doc.streams[0].summary.map((d) => d.start.slice(0, 10)));
    const sunday = doc.streams[0].summary.find((d) => d.start.startsWith('2020-03-29'));
    assert.equal(sunday.duration_s, 23 * 3600);
    await page.eval(`(() => { const s = document.getElementById('day'); s.value = s.options[2].value;
      s.dispatchEvent(new Event('change')); })()`);
    await page.frame();
    const range = await page.eval(`document.getElementById('range').textContent`);
    assert.equal(range, `${sunday.start} to ${sunday.end} (23:00:00)`);
  });
});

// The kwfs report page: reads the report's JSON block, gives its rows to the
// timeline (timeline.js, inlined before this script) and fills the tables.
// Every text of the report is shown through textContent, never as markup.
(function () {
  'use strict';

  var SECOND = 1000;
  var TABLE_ROWS = 2000;   // rows of the gap and overlap tables shown at most
  var HINT = 'Click a span, gap or overlap, or pick one with the keys, to show it here.';

  var data = JSON.parse(document.getElementById('kwfs-data').textContent);
  var $ = function (id) { return document.getElementById(id); };
  var el = KwfsTimeline.el, formatDuration = KwfsTimeline.formatDuration;
  var formatTime = KwfsTimeline.clock(data.tz).formatTime;

  function humanBytes(n) {
    var units = ['B', 'KiB', 'MiB', 'GiB', 'TiB', 'PiB'];
    var v = n, u = 0;
    while (v >= 1024 && u < 5) { v /= 1024; ++u; }
    return u === 0 ? n + ' B' : v.toFixed(1) + ' ' + units[u];
  }

  // ---- the report's rows -----------------------------------------------------

  function decode(pairs) { return KwfsTimeline.decode(pairs, data.base, data.unit); }

  var rows = data.streams.map(function (s) {
    return { s: s, spans: decode(s.spans), gaps: decode(s.gaps), overlaps: decode(s.overlaps),
      damaged: decode(s.damaged || []), none: decode(s.damaged_none || []),
      named: decode(s.named_spans || s.spans) };
  });
  // On a check's page the bar is the time that plays: a stream of which
  // nothing plays still has its row.
  var anyRecording = rows.some(function (r) { return r.spans.length > 0 || r.named.length > 0; });

  var canvas = $('canvas');
  var picked = null;      // the item shown in the details
  var tl = KwfsTimeline.create({
    canvas: canvas, box: $('canvas-box'), tip: $('tip'), axis: $('axis'), names: $('rows'), range: $('range'),
    tz: data.tz,
    label: 'the tables below list the same spans, gaps and overlaps.',
    onDraw: syncDay,
    onRow: announceRow,
    onClick: function (it) { pick(it, it && it.kind === 'gaps'); },
    onKey: function (e) {
      var k = e.key;
      if (k === 'n' || k === ']') step(1);
      else if (k === 'p' || k === '[') step(-1);
      else if (k === 'Enter' && picked) pick(picked, true);
      else if (k === 'Escape') { pick(null); tl.showTip(null); }
      else return false;
      return true;
    }
  });

  // ---- the details -------------------------------------------------------------

  // Shows an item in the details box; for a gap its times are selected, ready
  // to be copied.
  function pick(it, select) {
    picked = it;
    var d = $('details');
    d.textContent = '';
    if (!it) { d.textContent = HINT; return; }
    d.appendChild(el('span', it.row.s.name + ' ' + it.name + ': ', 'what'));
    var times = el('span', formatTime(it.start) + ' ' + formatTime(it.end), 'times');
    times.id = 'picked-times';
    d.appendChild(times);
    d.appendChild(document.createTextNode(' (' + formatDuration(it.end - it.start) + ')'));
    if (it.reason) d.appendChild(document.createTextNode('; ' + it.reason));
    if (it.files.length) d.appendChild(document.createTextNode('; ' + it.files.join(', ')));
    if (select) {
      var range = document.createRange();
      range.selectNodeContents(times);
      var sel = window.getSelection();
      sel.removeAllRanges();
      sel.addRange(range);
      d.appendChild(document.createTextNode(' Selected: copy with Ctrl+C.'));
    }
  }

  function focusItem(it, select) {
    tl.current = rows.indexOf(it.row);
    var len = Math.max((it.end - it.start) * 3, tl.MIN_VIEW);
    var v = tl.view();
    if (it.start < v[0] || it.end > v[1] || (it.end - it.start) < (v[1] - v[0]) / tl.width() * 4)
      tl.setView((it.start + it.end) / 2 - len / 2, (it.start + it.end) / 2 + len / 2);
    pick(it, select);
    tl.schedule();
  }

  // The next (dir 1) or previous gap, overlap or damaged file of the current
  // row: after (before) the one shown, else from the start (end) of the view.
  function step(dir) {
    var r = rows[tl.current];
    if (!r) return;
    var v = tl.view();
    var mid = picked && picked.row === r ? picked.start : dir > 0 ? v[0] - 1 : v[1] + 1;
    var best = null;
    tl.kinds.slice(0, 3).forEach(function (kind) {
      var list = r[kind.key];
      for (var i = 0; i < list.length; ++i) {
        var s = list.starts[i];
        if (dir > 0 ? s <= mid : s >= mid) continue;
        if (!best || (dir > 0 ? s < best.start : s > best.start)) best = tl.item(r, kind, i);
      }
    });
    if (best) focusItem(best, false);
    else $('details').textContent = 'No ' + (dir > 0 ? 'later' : 'earlier') + ' gap or overlap in ' + r.s.name + '.';
  }

  function announceRow() {
    var s = rows[tl.current].s;
    $('details').textContent = s.name + ': ' + s.spans.length / 2 + ' spans, ' + s.gaps.length / 2 + ' gaps, ' +
      s.overlaps.length / 2 + ' overlaps' + (s.damaged ? ', ' + s.damaged.length / 2 + ' damaged files' : '') + '.';
  }

  $('zoom-in').addEventListener('click', function () { tl.zoom(0.5); });
  $('zoom-out').addEventListener('click', function () { tl.zoom(2); });
  $('pan-left').addEventListener('click', function () { tl.pan(-0.2); });
  $('pan-right').addEventListener('click', function () { tl.pan(0.2); });
  $('zoom-all').addEventListener('click', function () { tl.whole(); });

  // The day picker, when the scan covers several local days.
  function syncDay(v0, v1) {
    if (!data.days.length) return;
    var sel = $('day'), want = '';
    data.days.forEach(function (d, i) { if (Math.abs(d.start - v0) < 1 && Math.abs(d.end - v1) < 1) want = String(i); });
    if (sel.value !== want) sel.value = want;
  }
  if (data.days.length) {
    var sel = $('day');
    sel.appendChild(el('option', '(view)')).value = '';
    data.days.forEach(function (d, i) { sel.appendChild(el('option', d.label)).value = String(i); });
    sel.addEventListener('change', function () {
      if (sel.value === '') return;
      var d = data.days[Number(sel.value)];
      tl.setView(d.start, d.end);
    });
    $('day-picker').hidden = false;
  }

  // ---- tables -----------------------------------------------------------------

  function cell(tr, text, opts) {
    opts = opts || {};
    var td = el(opts.th ? 'th' : 'td', text, opts.cls);
    if (opts.th && !opts.head) td.scope = 'row';
    if (opts.key) td.dataset.key = opts.key;
    if (opts.value !== undefined) td.dataset.value = opts.value;
    tr.appendChild(td);
    return td;
  }

  function head(table, caption, names) {
    table.textContent = '';
    if (caption) table.appendChild(el('caption', caption));
    var tr = el('tr');
    names.forEach(function (n) {
      var th = el('th', n[0], n[1] ? 'num' : '');
      th.scope = 'col';
      tr.appendChild(th);
    });
    table.appendChild(el('thead')).appendChild(tr);
    return table.appendChild(el('tbody'));
  }

  function emptyRow(body, cols, text) {
    var td = el('td', text);
    td.colSpan = cols;
    body.appendChild(el('tr')).appendChild(td);
  }

  var playable = data.streams.some(function (s) { return s.playable_s !== undefined; });

  function streamCells(tr, s, isTotal) {
    cell(tr, s.files, { cls: 'num', key: 'files', value: s.files });
    cell(tr, humanBytes(s.bytes), { cls: 'num', key: 'bytes', value: s.bytes });
    cell(tr, formatDuration(s.recorded_s * SECOND), { cls: 'num', key: 'recorded_s', value: s.recorded_s });
    if (playable)
      cell(tr, s.playable_s === undefined ? '' : formatDuration(s.playable_s * SECOND),
        { cls: 'num', key: 'playable_s', value: s.playable_s });
    cell(tr, s.gap_count, { cls: 'num', key: 'gap_count', value: s.gap_count });
    cell(tr, formatDuration(s.gap_s * SECOND), { cls: 'num', key: 'gap_s', value: s.gap_s });
    cell(tr, s.overlap_count, { cls: 'num', key: 'overlap_count', value: s.overlap_count });
    cell(tr, formatDuration(s.overlap_s * SECOND), { cls: 'num', key: 'overlap_s', value: s.overlap_s });
    if (!isTotal) {
      cell(tr, s.retained_days.toFixed(2), { cls: 'num', key: 'retained_days', value: s.retained_days });
      cell(tr, s.first_start || '', { key: 'first_start' });
      cell(tr, s.last_end || '', { key: 'last_end' });
    }
  }

  function streamsTable() {
    var cols = [['Stream'], ['Files', 1], ['Bytes', 1], ['Recorded', 1]];
    if (playable) cols.push(['Playable', 1]);
    cols = cols.concat([['Gaps', 1], ['Gap time', 1], ['Overlaps', 1], ['Overlap time', 1],
      ['Retained days', 1], ['First start'], ['Last end']]);
    var table = $('streams');
    var body = head(table, 'Totals per channel and stream; times in ' + data.tz.name + '.', cols);
    if (!data.streams.length) { emptyRow(body, cols.length, 'No recorded streams.'); return; }
    var total = { files: 0, bytes: 0, recorded_s: 0, playable_s: playable ? 0 : undefined, gap_count: 0,
      gap_s: 0, overlap_count: 0, overlap_s: 0 };
    data.streams.forEach(function (s) {
      s.gap_count = s.gaps.length / 2;
      s.overlap_count = s.overlaps.length / 2;
      var tr = body.appendChild(el('tr'));
      tr.dataset.stream = s.name;
      if (s.damaged && s.damaged.length) tr.className = 'damaged-row';
      cell(tr, s.name, { th: true });
      streamCells(tr, s, false);
      Object.keys(total).forEach(function (k) { if (total[k] !== undefined) total[k] += s[k] || 0; });
    });
    var t = data.totals;
    total.files = t.files; total.bytes = t.bytes; total.recorded_s = t.recorded_s;
    total.gap_s = t.gap_s; total.overlap_s = t.overlap_s;
    if (t.playable_s !== undefined) total.playable_s = t.playable_s;
    var tr = table.appendChild(el('tfoot')).appendChild(el('tr'));
    tr.dataset.stream = 'totals';
    cell(tr, 'All streams', { th: true });
    streamCells(tr, total, true);
    var rest = el('td', 'first ' + (t.first_start || '-') + ', last ' + (t.last_end || '-'));
    rest.colSpan = 3;
    tr.appendChild(rest);
  }

  // Every gap (or overlap) of every stream as one list.
  function events(key) {
    var out = [];
    rows.forEach(function (r) {
      var list = r[key];
      for (var i = 0; i < list.length; ++i)
        out.push(tl.item(r, tl.kinds.filter(function (k) { return k.key === key; })[0], i));
    });
    return out;
  }

  function eventTable(table, key, caption, what) {
    var list = events(key);
    var sortBy = 'start', dir = 1;
    function render() {
      list.sort(function (a, b) {
        var d = sortBy === 'length' ? (a.end - a.start) - (b.end - b.start) : a.start - b.start;
        return dir * d || a.row.s.name.localeCompare(b.row.s.name) || a.start - b.start;
      });
      table.textContent = '';
      var shown = Math.min(list.length, TABLE_ROWS);
      table.appendChild(el('caption', list.length + ' ' + what + (list.length === 1 ? '' : 's') +
        (shown < list.length ? '; the first ' + shown + ' in this order shown' : '') + '. ' + caption));
      var tr = el('tr');
      [['Stream', null], ['Start', 'start'], ['End', null], ['Length', 'length'], ['Files', null], ['', null]]
        .forEach(function (c) {
          if (c[0] === 'Files' && key !== 'overlaps') return;
          var th = el('th', null, c[1] === 'length' ? 'num' : '');
          th.scope = 'col';
          if (c[1]) {
            var b = el('button', c[0]);
            b.type = 'button';
            b.dataset.sort = c[1];
            b.title = 'Sort by ' + c[0].toLowerCase();
            b.addEventListener('click', function () {
              dir = sortBy === c[1] ? -dir : (c[1] === 'length' ? -1 : 1);
              sortBy = c[1];
              render();
              table.querySelector('button[data-sort="' + c[1] + '"]').focus();
            });
            th.appendChild(b);
            th.setAttribute('aria-sort', sortBy === c[1] ? (dir > 0 ? 'ascending' : 'descending') : 'none');
          } else th.textContent = c[0];
          tr.appendChild(th);
        });
      table.appendChild(el('thead')).appendChild(tr);
      var body = table.appendChild(el('tbody'));
      if (!list.length) { emptyRow(body, key === 'overlaps' ? 6 : 5, 'None.'); return; }
      list.slice(0, shown).forEach(function (it) {
        var row = body.appendChild(el('tr'));
        cell(row, it.row.s.name, { th: true });
        cell(row, formatTime(it.start), { key: 'start' });
        cell(row, formatTime(it.end), { key: 'end' });
        cell(row, formatDuration(it.end - it.start), { cls: 'num', key: 'length', value: (it.end - it.start) / SECOND });
        if (key === 'overlaps') cell(row, it.files.join('\n'), { cls: 'path' }).style.whiteSpace = 'pre-line';
        var b = el('button', 'Show');
        b.type = 'button';
        b.setAttribute('aria-label', 'Show the ' + what + ' of ' + it.row.s.name + ' at ' + formatTime(it.start));
        b.addEventListener('click', function () { focusItem(it, key === 'gaps'); canvas.focus(); });
        row.appendChild(el('td')).appendChild(b);
      });
    }
    render();
  }

  // The check's damaged files: those on the timeline (with a Show button),
  // then damaged pictures and files of streams without a row.
  function damagedTable() {
    var list = events('damaged'), unplaced = data.damaged_unplaced || [];
    if (!list.length && !unplaced.length) return;
    $('problems').hidden = false;
    if (list.length) $('legend-damaged').hidden = false;
    var n = list.length + unplaced.length;
    var body = head($('damaged'), n + ' damaged file' + (n === 1 ? '' : 's') + ', each with what the check found.',
      [['Stream'], ['Start'], ['Named length', 1], ['Plays', 1], ['Problem'], ['File'], ['']]);
    function row(stream, start, f, it) {
      var tr = body.appendChild(el('tr'));
      tr.className = 'damaged-row';
      cell(tr, stream, { th: true });
      cell(tr, start, { key: 'start' });
      cell(tr, formatDuration(f.named_s * SECOND), { cls: 'num' });
      cell(tr, formatDuration(Math.round(f.playable_s * SECOND)), { cls: 'num', key: 'playable_s', value: f.playable_s });
      cell(tr, f.reason, { key: 'reason' });
      cell(tr, f.path, { cls: 'path', key: 'path' });
      var td = tr.appendChild(el('td'));
      if (!it) return;
      var b = td.appendChild(el('button', 'Show'));
      b.type = 'button';
      b.setAttribute('aria-label', 'Show the damaged file of ' + stream + ' at ' + start);
      b.addEventListener('click', function () { focusItem(it, false); canvas.focus(); });
    }
    list.forEach(function (it) { row(it.row.s.name, formatTime(it.start), it.row.s.damaged_files[it.index], it); });
    unplaced.forEach(function (f) { row(f.stream, f.start, f, null); });
  }

  function disksTable() {
    var body = head($('disks'), 'Per disk, in the order given.', [['Disk', 1], ['Root'], ['Files', 1], ['Bytes', 1],
      ['First start'], ['Last end'], ['File system', 1], ['Free', 1]]);
    if (!data.disks.length) { emptyRow(body, 8, 'No disks.'); return; }
    data.disks.forEach(function (d) {
      var tr = body.appendChild(el('tr'));
      cell(tr, d.disk, { th: true, cls: 'num' });
      cell(tr, d.root, { cls: 'path' });
      cell(tr, d.files, { cls: 'num', key: 'files', value: d.files });
      cell(tr, humanBytes(d.bytes), { cls: 'num', key: 'bytes', value: d.bytes });
      cell(tr, d.first_start || '');
      cell(tr, d.last_end || '');
      cell(tr, d.fs_size === null ? 'unknown' : humanBytes(d.fs_size), { cls: 'num' });
      cell(tr, d.fs_free === null ? 'unknown' : humanBytes(d.fs_free), { cls: 'num' });
    });
  }

  function picturesTable() {
    if (!data.pictures || !data.pictures.length) { $('pictures-section').hidden = true; return; }
    var body = head($('pictures'), 'Pictures per channel.', [['Channel', 1], ['Files', 1], ['Bytes', 1],
      ['First'], ['Last']]);
    data.pictures.forEach(function (p) {
      var tr = body.appendChild(el('tr'));
      cell(tr, p.channel, { th: true, cls: 'num' });
      cell(tr, p.files, { cls: 'num' });
      cell(tr, humanBytes(p.bytes), { cls: 'num' });
      cell(tr, p.first);
      cell(tr, p.last);
    });
  }

  function notes() {
    var list = $('note-list');
    if (data.unparsed) {
      var first = data.unparsed_first || [];
      var li = list.appendChild(el('li', data.unparsed + ' files with names that are not recording names' +
        (first.length < data.unparsed ? ', the first ' + first.length + ' of them:' : ':') +
        ' some may be footage all the same (a name ending in .part, one with lower-case letters).'));
      var names = li.appendChild(el('ul'));
      names.id = 'foreign-names';
      first.forEach(function (n) { names.appendChild(el('li', n)).className = 'path'; });
    }
    (data.warnings || []).forEach(function (w) { list.appendChild(el('li', w)); });
    if (list.children.length) $('notes').hidden = false;
  }

  // ---- start -------------------------------------------------------------------

  var t = data.totals;
  var kind = data.kind === 'check' ? 'check' : 'scan';
  document.title = 'kwfs ' + kind + ', ' + (t.first_start ? t.first_start + ' to ' + t.last_end : 'no recordings');
  $('title').textContent = 'kwfs ' + kind + ' report';
  $('overview').textContent = anyRecording
    ? t.streams + ' streams, ' + t.files + ' files, ' + humanBytes(t.bytes) + ', ' + t.first_start + ' to ' +
      t.last_end + '; recorded ' + formatDuration(t.recorded_s * SECOND) + ', gaps ' +
      formatDuration(t.gap_s * SECOND) + ', overlaps ' + formatDuration(t.overlap_s * SECOND) + '. Times in ' +
      data.tz.name + '.'
    : 'No recordings found.';
  if (kind === 'check') {
    $('overview').textContent += ' Checked ' + t.checked + ' files: ' + t.verdicts + '; playable ' +
      formatDuration(t.playable_s * SECOND) + '; the bars show the time that plays, the gaps where nothing plays.';
    $('legend-recorded').textContent = 'plays';
    $('legend-damaged').hidden = false;
    $('legend-none').hidden = false;
  }
  tl.paintKeys();

  streamsTable();
  damagedTable();
  eventTable($('gaps'), 'gaps', 'Sort by start or by length with the column buttons.', 'gap');
  eventTable($('overlaps'), 'overlaps', 'Two files of one stream covering the same time.', 'overlap');
  disksTable();
  picturesTable();
  notes();

  if (!anyRecording) {
    $('no-recordings').hidden = false;
    $('timeline-body').hidden = true;
  } else {
    tl.setRows(rows, data.start, data.end, data.days);
    pick(null);
    tl.draw();
  }
})();

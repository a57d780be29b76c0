// The kwfs report page: reads the report's JSON block, draws the timeline on a
// canvas and fills the tables. Every text of the report is shown through
// textContent, never as markup.
(function () {
  'use strict';

  var SECOND = 1000, MINUTE = 60 * SECOND, HOUR = 60 * MINUTE, DAY = 24 * HOUR;
  var ROW = 24;            // row height in CSS pixels, as --row in the style
  var MIN_VIEW = 10 * SECOND;
  var TABLE_ROWS = 2000;   // rows of the gap and overlap tables shown at most
  var HINT = 'Click a span, gap or overlap, or pick one with the keys, to show it here.';

  var data = JSON.parse(document.getElementById('kwfs-data').textContent);
  var $ = function (id) { return document.getElementById(id); };

  // ---- text ----------------------------------------------------------------

  function el(tag, text, cls) {
    var e = document.createElement(tag);
    if (text !== undefined && text !== null) e.textContent = String(text);
    if (cls) e.className = cls;
    return e;
  }

  function pad(n, w) {
    var s = String(n);
    while (s.length < (w || 2)) s = '0' + s;
    return s;
  }

  // The zone's offset at instant t: the last change at or before it.
  var offsets = data.tz.offsets;
  function offsetAt(t) {
    var lo = 0, hi = offsets.length - 1;
    while (lo < hi) {
      var mid = (lo + hi + 1) >> 1;
      if (offsets[mid][0] <= t) lo = mid; else hi = mid - 1;
    }
    return offsets[lo][1];
  }

  function offsetText(off) {
    var a = Math.abs(off);
    return (off < 0 ? '-' : '+') + pad(Math.floor(a / HOUR)) + ':' + pad(Math.floor(a % HOUR / MINUTE));
  }

  // Fields of the local clock at instant t.
  function local(t) {
    var off = offsetAt(t);
    var d = new Date(t + off);
    return { y: d.getUTCFullYear(), mo: d.getUTCMonth() + 1, d: d.getUTCDate(), h: d.getUTCHours(),
      mi: d.getUTCMinutes(), s: d.getUTCSeconds(), ms: d.getUTCMilliseconds(), off: off };
  }

  // "2020-03-05T14:07:09Z", or with the offset outside UTC; milliseconds only
  // when the instant has them.
  function formatTime(t) {
    var c = local(t);
    var s = pad(c.y, 4) + '-' + pad(c.mo) + '-' + pad(c.d) + 'T' + pad(c.h) + ':' + pad(c.mi) + ':' + pad(c.s);
    if (c.ms) s += '.' + pad(c.ms, 3);
    return s + (data.tz.utc ? 'Z' : offsetText(c.off));
  }

  // "01:02:03" or "2d 01:02:03", as the text report writes durations.
  function formatDuration(d) {
    var neg = d < 0;
    var ms = Math.abs(d), s = Math.floor(ms / SECOND);
    var text = pad(Math.floor(s % 86400 / 3600)) + ':' + pad(Math.floor(s % 3600 / 60)) + ':' + pad(s % 60);
    if (s >= 86400) text = Math.floor(s / 86400) + 'd ' + text;
    if (ms % SECOND) text += '.' + pad(ms % SECOND, 3);
    return (neg ? '-' : '') + text;
  }

  function humanBytes(n) {
    var units = ['B', 'KiB', 'MiB', 'GiB', 'TiB', 'PiB'];
    var v = n, u = 0;
    while (v >= 1024 && u < 5) { v /= 1024; ++u; }
    return u === 0 ? n + ' B' : v.toFixed(1) + ' ' + units[u];
  }

  // ---- the report's rows -----------------------------------------------------

  // Flat [start - end before, length] pairs back into absolute starts and ends.
  function decode(pairs) {
    var n = pairs.length >> 1, starts = new Float64Array(n), ends = new Float64Array(n);
    var prev = data.base;
    for (var i = 0; i < n; ++i) {
      starts[i] = prev + pairs[2 * i] * data.unit;
      ends[i] = starts[i] + pairs[2 * i + 1] * data.unit;
      prev = ends[i];
    }
    return { starts: starts, ends: ends, length: n };
  }

  var rows = data.streams.map(function (s) {
    return { s: s, spans: decode(s.spans), gaps: decode(s.gaps), overlaps: decode(s.overlaps),
      damaged: decode(s.damaged || []), none: decode(s.damaged_none || []),
      named: decode(s.named_spans || s.spans) };
  });
  // On a check's page the bar is the time that plays: a stream of which
  // nothing plays still has its row.
  var anyRecording = rows.some(function (r) { return r.spans.length > 0 || r.named.length > 0; });

  // ---- the view ---------------------------------------------------------------

  var full0 = data.start, full1 = data.end;
  var margin = (full1 - full0) * 0.01;
  // The view may reach a little past the scan, and over the whole of its first
  // and last local day.
  var lim0 = full0 - margin, lim1 = full1 + margin;
  if (data.days.length) {
    lim0 = Math.min(lim0, data.days[0].start);
    lim1 = Math.max(lim1, data.days[data.days.length - 1].end);
  }
  var v0 = full0, v1 = full1;
  var current = 0;        // the row the keys act on
  var picked = null;      // the item shown in the details

  var canvas = $('canvas'), box = $('canvas-box'), tip = $('tip');
  var ctx = canvas.getContext('2d');
  var width = 0;          // canvas width in CSS pixels

  function X(t) { return (t - v0) / (v1 - v0) * width; }
  function T(x) { return v0 + x / width * (v1 - v0); }

  function setView(a, b) {
    var len = Math.max(b - a, MIN_VIEW);
    if (len > lim1 - lim0) len = lim1 - lim0;
    var mid = (a + b) / 2;
    a = mid - len / 2;
    if (a < lim0) a = lim0;
    if (a + len > lim1) a = lim1 - len;
    v0 = a;
    v1 = a + len;
    schedule();
  }

  function zoom(factor, at) {
    if (at === undefined) at = (v0 + v1) / 2;
    setView(at - (at - v0) * factor, at + (v1 - at) * factor);
  }

  function pan(fraction) {
    var d = (v1 - v0) * fraction;
    setView(v0 + d, v1 + d);
  }

  function wholeScan() { setView(full0, full1); }

  var pending = false;
  function schedule() {
    if (pending) return;
    pending = true;
    requestAnimationFrame(function () { pending = false; draw(); });
  }

  // ---- drawing -----------------------------------------------------------------

  // First index whose end lies after t, in lists sorted by start and end.
  function firstEndingAfter(list, t) {
    var lo = 0, hi = list.length;
    while (lo < hi) {
      var mid = (lo + hi) >> 1;
      if (list.ends[mid] <= t) lo = mid + 1; else hi = mid;
    }
    return lo;
  }

  function hatch(color, cross) {
    var p = document.createElement('canvas');
    p.width = p.height = 8;
    var c = p.getContext('2d');
    c.strokeStyle = color;
    c.lineWidth = 1.2;
    c.beginPath();
    c.moveTo(0, 8); c.lineTo(8, 0);
    if (cross) { c.moveTo(0, 0); c.lineTo(8, 8); }
    c.stroke();
    return ctx.createPattern(p, 'repeat');
  }
  var gapPattern = hatch('#8a8a8a', false), damagedPattern = hatch('#a0306a', false),
    nonePattern = hatch('#3a1a30', true);

  // What each mark of the timeline is drawn with; the legend's keys are
  // painted with the same fills, so they are exactly what is drawn.
  var OUTSIDE = '#eeeeee', RECORDED = '#0072b2', OVERLAP = '#e69f00';
  var looks = {
    outside: [[OUTSIDE, null]],
    recorded: [[OUTSIDE, null], [RECORDED, null]],
    gap: [[OUTSIDE, null], [gapPattern, null]],
    overlap: [[OVERLAP, '#000']],
    damaged: [[damagedPattern, '#000']],
    none: [[nonePattern, '#000']]
  };
  function paintKeys() {
    Array.prototype.forEach.call(document.querySelectorAll('canvas.key'), function (k) {
      var c = k.getContext('2d');
      c.clearRect(0, 0, k.width, k.height);
      (looks[k.dataset.key] || []).forEach(function (f) {
        c.fillStyle = f[0];
        c.fillRect(0, 0, k.width, k.height);
        if (f[1]) { c.strokeStyle = f[1]; c.lineWidth = 1; c.strokeRect(0.5, 0.5, k.width - 1, k.height - 1); }
      });
    });
  }

  // Draws the items of `list` that reach into the view as bars; bars that
  // fall into the same pixel are drawn once. Returns how many items it drew.
  function bars(list, y, h, minWidth, fill, outline) {
    var drawn = 0, run0 = -1, run1 = -1;
    function flush() {
      if (run1 < 0) return;
      ctx.fillStyle = fill;
      ctx.fillRect(run0, y, run1 - run0, h);
      if (outline) { ctx.strokeStyle = outline; ctx.strokeRect(run0 + 0.5, y + 0.5, run1 - run0 - 1, h - 1); }
    }
    var exact = list.length < 2 || isSorted(list);
    for (var i = exact ? firstEndingAfter(list, v0) : 0; i < list.length; ++i) {
      var a = list.starts[i], b = list.ends[i];
      if (a >= v1) { if (exact) break; continue; }
      if (b <= v0) continue;
      var x0 = Math.max(X(a), -2), x1 = Math.min(X(b), width + 2);
      if (x1 - x0 < minWidth) { var m = (x0 + x1) / 2; x0 = m - minWidth / 2; x1 = m + minWidth / 2; }
      if (run1 >= 0 && x0 <= run1 + 0.5 && !outline) run1 = Math.max(run1, x1);
      else { flush(); run0 = x0; run1 = x1; }
      ++drawn;
    }
    flush();
    return drawn;
  }

  // Overlaps need not end in start order; such lists are walked whole.
  function isSorted(list) {
    if (list.sorted === undefined) {
      list.sorted = true;
      for (var i = 1; i < list.length; ++i)
        if (list.ends[i] < list.ends[i - 1] || list.starts[i] < list.starts[i - 1]) { list.sorted = false; break; }
    }
    return list.sorted;
  }

  var tickSteps = [SECOND, 2 * SECOND, 5 * SECOND, 10 * SECOND, 15 * SECOND, 30 * SECOND, MINUTE, 2 * MINUTE,
    5 * MINUTE, 10 * MINUTE, 15 * MINUTE, 30 * MINUTE, HOUR, 2 * HOUR, 3 * HOUR, 6 * HOUR, 12 * HOUR, DAY,
    2 * DAY, 7 * DAY, 14 * DAY, 28 * DAY, 56 * DAY, 112 * DAY, 364 * DAY];

  // Ticks on local clock boundaries in the report's zone: [instant, label].
  function ticks() {
    var room = Math.max(1, Math.floor(width / 95));
    var step = tickSteps[tickSteps.length - 1];
    for (var i = 0; i < tickSteps.length; ++i)
      if ((v1 - v0) / tickSteps[i] <= room) { step = tickSteps[i]; break; }
    var out = [], last = -Infinity;
    var unit = step >= DAY ? DAY : step;
    var L = Math.floor((v0 + offsetAt(v0)) / unit) * unit;
    var end = v1 + offsetAt(v1);
    var dayIndex = Math.floor(L / DAY);
    for (; L <= end; L += unit, ++dayIndex) {
      if (step >= DAY && dayIndex % (step / DAY) !== 0) continue;
      var t = L - offsetAt(L - offsetAt(L));
      if (t < v0 || t > v1 || t - last < unit / 2) continue;
      last = t;
      var c = local(t), label;
      if (step >= DAY) label = pad(c.y, 4) + '-' + pad(c.mo) + '-' + pad(c.d);
      else if (step < MINUTE) label = pad(c.h) + ':' + pad(c.mi) + ':' + pad(c.s);
      else label = pad(c.h) + ':' + pad(c.mi);
      if (step < DAY && (out.length === 0 || (c.h === 0 && c.mi === 0 && c.s === 0)))
        label = pad(c.mo) + '-' + pad(c.d) + ' ' + label;
      out.push([t, label]);
    }
    return out;
  }

  function draw() {
    width = Math.max(100, box.clientWidth);
    var height = Math.max(ROW, rows.length * ROW);
    var dpr = window.devicePixelRatio || 1;
    if (canvas.width !== Math.round(width * dpr) || canvas.height !== Math.round(height * dpr)) {
      canvas.width = Math.round(width * dpr);
      canvas.height = Math.round(height * dpr);
      canvas.style.height = height + 'px';
    }
    ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
    ctx.clearRect(0, 0, width, height);
    ctx.lineWidth = 1;

    var tk = ticks();
    var w0 = Math.max(0, X(full0)), w1 = Math.min(width, X(full1));
    var counts = { spans: 0, gaps: 0, overlaps: 0, damaged: 0 };
    rows.forEach(function (r, i) {
      var y = i * ROW;
      if (i === current) { ctx.fillStyle = '#fff6d6'; ctx.fillRect(0, y, width, ROW); }
      ctx.fillStyle = OUTSIDE;
      if (w1 > w0) ctx.fillRect(w0, y + 3, w1 - w0, ROW - 6);
      counts.gaps += bars(r.gaps, y + 3, ROW - 6, 2, gapPattern, null);
      counts.spans += bars(r.spans, y + 3, ROW - 6, 1, RECORDED, null);
      // Damaged files over the bar: those that partly play, then those of
      // which nothing plays, in a pattern of their own.
      counts.damaged += bars(r.damaged, y + 2, ROW - 4, 4, damagedPattern, '#000');
      bars(r.none, y + 2, ROW - 4, 4, nonePattern, '#000');
      counts.overlaps += bars(r.overlaps, y + 1, 8, 4, OVERLAP, '#000');
      ctx.fillStyle = '#d0d0d0';
      ctx.fillRect(0, y + ROW - 1, width, 1);
    });
    ctx.fillStyle = 'rgba(0,0,0,0.18)';
    tk.forEach(function (k) { ctx.fillRect(Math.round(X(k[0])), 0, 1, height); });

    var axis = $('axis');
    axis.textContent = '';
    tk.forEach(function (k) {
      var s = el('span', k[1]);
      axis.appendChild(s);
      // Labels at the very edges stay whole inside the axis.
      var half = s.offsetWidth / 2 + 2;
      s.style.left = Math.min(Math.max(X(k[0]), half), width - half) + 'px';
    });
    canvas.dataset.spans = counts.spans;
    canvas.dataset.gaps = counts.gaps;
    canvas.dataset.overlaps = counts.overlaps;
    canvas.dataset.damaged = counts.damaged;
    canvas.dataset.view = v0 + ' ' + v1;
    var shown = formatTime(Math.round(v0)) + ' to ' + formatTime(Math.round(v1)) + ' (' +
      formatDuration(Math.round((v1 - v0) / SECOND) * SECOND) + ')';
    if ($('range').textContent !== shown) $('range').textContent = shown;
    canvas.setAttribute('aria-label', 'Timeline of ' + rows.length + ' streams, ' + shown +
      '; the tables below list the same spans, gaps and overlaps.');
    Array.prototype.forEach.call($('rows').children, function (d, i) {
      d.className = i === current ? 'current' : '';
    });
    syncDay();
  }

  // ---- what lies under the pointer -------------------------------------------

  var kinds = [
    { key: 'damaged', name: 'damaged file' },
    { key: 'overlaps', name: 'overlap' },
    { key: 'gaps', name: 'gap' },
    { key: 'spans', name: 'recorded' }
  ];

  function item(r, kind, i) {
    var list = r[kind.key];
    var it = { row: r, kind: kind.key, name: kind.name, index: i, start: list.starts[i], end: list.ends[i], files: [] };
    if (kind.key === 'overlaps' && r.s.overlap_files) it.files = r.s.overlap_files[i] || [];
    if (kind.key === 'damaged' && r.s.damaged_files) {
      var d = r.s.damaged_files[i];
      it.files = [d.path];
      it.reason = d.reason;
    }
    return it;
  }

  // The item of row `r` at instant t, within `tol` of it: damaged files and
  // overlaps first (they are the thin marks a person points at), then gaps,
  // then spans.
  function hit(r, t, tol) {
    for (var k = 0; k < kinds.length; ++k) {
      var list = r[kinds[k].key], best = -1, bestDist = Infinity;
      var from = isSorted(list) ? Math.max(0, firstEndingAfter(list, t - tol) - 1) : 0;
      for (var i = from; i < list.length; ++i) {
        if (list.starts[i] > t + tol) { if (list.sorted) break; continue; }
        var dist = t < list.starts[i] ? list.starts[i] - t : t > list.ends[i] ? t - list.ends[i] : 0;
        if (dist <= tol && dist < bestDist) { best = i; bestDist = dist; }
      }
      if (best >= 0) return item(r, kinds[k], best);
    }
    return null;
  }

  function describe(it, into) {
    into.textContent = '';
    into.appendChild(el('div', it.row.s.name + ' ' + it.name, 'what'));
    into.appendChild(el('div', 'start ' + formatTime(it.start)));
    into.appendChild(el('div', 'end ' + formatTime(it.end)));
    into.appendChild(el('div', 'duration ' + formatDuration(it.end - it.start)));
    if (it.reason) into.appendChild(el('div', 'problem: ' + it.reason));
    it.files.forEach(function (f) { into.appendChild(el('div', 'file ' + f)); });
  }

  function showTip(it, x, y) {
    if (!it) { tip.hidden = true; return; }
    describe(it, tip);
    tip.hidden = false;
    var left = Math.min(x + 14, Math.max(0, box.clientWidth - tip.offsetWidth - 4));
    tip.style.left = left + 'px';
    tip.style.top = (y + 18) + 'px';
  }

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
    current = rows.indexOf(it.row);
    var len = Math.max((it.end - it.start) * 3, MIN_VIEW);
    if (it.start < v0 || it.end > v1 || (it.end - it.start) < (v1 - v0) / width * 4)
      setView((it.start + it.end) / 2 - len / 2, (it.start + it.end) / 2 + len / 2);
    pick(it, select);
    schedule();
  }

  // The next (dir 1) or previous gap, overlap or damaged file of the current
  // row: after (before) the one shown, else from the start (end) of the view.
  function step(dir) {
    var r = rows[current];
    if (!r) return;
    var mid = picked && picked.row === r ? picked.start : dir > 0 ? v0 - 1 : v1 + 1;
    var best = null;
    kinds.slice(0, 3).forEach(function (kind) {
      var list = r[kind.key];
      for (var i = 0; i < list.length; ++i) {
        var s = list.starts[i];
        if (dir > 0 ? s <= mid : s >= mid) continue;
        if (!best || (dir > 0 ? s < best.start : s > best.start)) best = item(r, kind, i);
      }
    });
    if (best) focusItem(best, false);
    else $('details').textContent = 'No ' + (dir > 0 ? 'later' : 'earlier') + ' gap or overlap in ' + r.s.name + '.';
  }

  // ---- input -------------------------------------------------------------------

  var drag = null;

  function pointerAt(e) {
    var rect = canvas.getBoundingClientRect();
    return { x: e.clientX - rect.left, y: e.clientY - rect.top };
  }

  function itemAt(p) {
    var r = rows[Math.floor(p.y / ROW)];
    return r ? hit(r, T(p.x), 3 * (v1 - v0) / width) : null;
  }

  canvas.addEventListener('pointerdown', function (e) {
    var p = pointerAt(e);
    drag = { x: p.x, y: p.y, v0: v0, v1: v1, moved: false };
    canvas.setPointerCapture(e.pointerId);
    canvas.classList.add('dragging');
  });
  canvas.addEventListener('pointermove', function (e) {
    var p = pointerAt(e);
    if (drag) {
      if (Math.abs(p.x - drag.x) > 3) drag.moved = true;
      if (drag.moved) {
        var dt = (p.x - drag.x) / width * (drag.v1 - drag.v0);
        setView(drag.v0 - dt, drag.v1 - dt);
        showTip(null);
        return;
      }
    }
    showTip(itemAt(p), p.x, p.y);
  });
  function endDrag(e) {
    if (!drag) return;
    var p = pointerAt(e), moved = drag.moved;
    drag = null;
    canvas.classList.remove('dragging');
    if (moved) return;
    // A page built on this one (a bundle's players) follows the moment clicked.
    canvas.dispatchEvent(new CustomEvent('kwfs-moment', { detail: { t: T(p.x) } }));
    var it = itemAt(p);
    var row = Math.floor(p.y / ROW);
    if (row >= 0 && row < rows.length) current = row;
    pick(it, it && it.kind === 'gaps');
    schedule();
  }
  canvas.addEventListener('pointerup', endDrag);
  canvas.addEventListener('pointercancel', function () { drag = null; canvas.classList.remove('dragging'); });
  canvas.addEventListener('pointerleave', function () { if (!drag) showTip(null); });
  canvas.addEventListener('wheel', function (e) {
    e.preventDefault();
    var p = pointerAt(e);
    if (Math.abs(e.deltaX) > Math.abs(e.deltaY)) pan(e.deltaX / width);
    else zoom(Math.exp(e.deltaY * 0.0015), T(p.x));
  }, { passive: false });

  canvas.addEventListener('keydown', function (e) {
    if (e.ctrlKey || e.metaKey || e.altKey) return;
    var k = e.key, done = true;
    if (k === '+' || k === '=') zoom(0.5);
    else if (k === '-' || k === '_') zoom(2);
    else if (k === 'ArrowLeft') pan(-0.2);
    else if (k === 'ArrowRight') pan(0.2);
    else if (k === 'ArrowUp') { current = Math.max(0, current - 1); schedule(); announceRow(); }
    else if (k === 'ArrowDown') { current = Math.min(rows.length - 1, current + 1); schedule(); announceRow(); }
    else if (k === '0' || k === 'Home') wholeScan();
    else if (k === 'n' || k === ']') step(1);
    else if (k === 'p' || k === '[') step(-1);
    else if (k === 'Enter' && picked) pick(picked, true);
    else if (k === 'Escape') { pick(null); showTip(null); }
    else done = false;
    if (done) e.preventDefault();
  });

  function announceRow() {
    var s = rows[current].s;
    $('details').textContent = s.name + ': ' + s.spans.length / 2 + ' spans, ' + s.gaps.length / 2 + ' gaps, ' +
      s.overlaps.length / 2 + ' overlaps' + (s.damaged ? ', ' + s.damaged.length / 2 + ' damaged files' : '') + '.';
  }

  $('zoom-in').addEventListener('click', function () { zoom(0.5); });
  $('zoom-out').addEventListener('click', function () { zoom(2); });
  $('pan-left').addEventListener('click', function () { pan(-0.2); });
  $('pan-right').addEventListener('click', function () { pan(0.2); });
  $('zoom-all').addEventListener('click', wholeScan);
  window.addEventListener('resize', schedule);

  // The day picker, when the scan covers several local days.
  function syncDay() {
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
      setView(d.start, d.end);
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
        out.push(item(r, kinds.filter(function (k) { return k.key === key; })[0], i));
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
  paintKeys();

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
    rows.forEach(function (r) { $('rows').appendChild(el('div', r.s.name)); });
    wholeScan();
    pick(null);
    draw();
  }
})();

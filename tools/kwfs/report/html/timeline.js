// The kwfs timeline: a row per stream with its recorded spans, gaps,
// overlaps and damaged files, drawn on a canvas with a time axis; zoom, pan,
// the current row, and what lies under the pointer. The report page gives it
// the rows of its inline data block once; the serve page gives it new rows
// each time the walk and the check have found more.
//
//   var tl = KwfsTimeline.create({ canvas: ..., box: ..., tip: ..., axis: ..., names: ..., range: ...,
//     tz: { name, utc, offsets }, describe: function (it, p, tip) { ... } });
//   tl.setRows(rows, start, end);   // rows: [{ s: { name }, spans, gaps, overlaps, damaged, none }]
//
// The lists of a row are { starts, ends, length } (KwfsTimeline.decode,
// KwfsTimeline.list); a row may also have `typed`, a list per record type
// letter, drawn in the type's colour unless the type is hidden.
var KwfsTimeline = (function () {
  'use strict';

  var SECOND = 1000, MINUTE = 60 * SECOND, HOUR = 60 * MINUTE, DAY = 24 * HOUR;
  var ROW = 24;            // row height in CSS pixels, as --row in the styles
  var MIN_VIEW = 10 * SECOND;
  var TYPES = { T: 'timed', A: 'alarm', M: 'motion', H: 'manual', N: 'other' };
  var TYPE_COLORS = { T: '#0072b2', A: '#d55e00', M: '#e6a700', H: '#7b4fb0', N: '#6b6b6b' };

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

  // Times in a zone given as its offsets: [[from, offset], ...], the first
  // valid from any time before.
  function clock(tz) {
    var offsets = tz.offsets && tz.offsets.length ? tz.offsets : [[-8640000000000000, 0]];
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
    // "2020-03-05T14:07:09Z", or with the offset outside UTC; milliseconds
    // only when the instant has them.
    function formatTime(t) {
      var c = local(t);
      var s = pad(c.y, 4) + '-' + pad(c.mo) + '-' + pad(c.d) + 'T' + pad(c.h) + ':' + pad(c.mi) + ':' + pad(c.s);
      if (c.ms) s += '.' + pad(c.ms, 3);
      return s + (tz.utc ? 'Z' : offsetText(c.off));
    }
    return { offsetAt: offsetAt, local: local, formatTime: formatTime };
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

  // Flat [start - end before, length] pairs back into absolute starts and ends.
  function decode(pairs, base, unit) {
    var n = pairs.length >> 1, starts = new Float64Array(n), ends = new Float64Array(n);
    var prev = base;
    for (var i = 0; i < n; ++i) {
      starts[i] = prev + pairs[2 * i] * unit;
      ends[i] = starts[i] + pairs[2 * i + 1] * unit;
      prev = ends[i];
    }
    return { starts: starts, ends: ends, length: n };
  }

  // A list of [start, end] pairs, in the order given.
  function list(spans) {
    var n = spans.length, starts = new Float64Array(n), ends = new Float64Array(n);
    for (var i = 0; i < n; ++i) { starts[i] = spans[i][0]; ends[i] = spans[i][1]; }
    return { starts: starts, ends: ends, length: n };
  }

  // First index whose end lies after t, in lists sorted by start and end.
  function firstEndingAfter(l, t) {
    var lo = 0, hi = l.length;
    while (lo < hi) {
      var mid = (lo + hi) >> 1;
      if (l.ends[mid] <= t) lo = mid + 1; else hi = mid;
    }
    return lo;
  }

  // Overlaps need not end in start order; such lists are walked whole.
  function isSorted(l) {
    if (l.sorted === undefined) {
      l.sorted = true;
      for (var i = 1; i < l.length; ++i)
        if (l.ends[i] < l.ends[i - 1] || l.starts[i] < l.starts[i - 1]) { l.sorted = false; break; }
    }
    return l.sorted;
  }

  var tickSteps = [SECOND, 2 * SECOND, 5 * SECOND, 10 * SECOND, 15 * SECOND, 30 * SECOND, MINUTE, 2 * MINUTE,
    5 * MINUTE, 10 * MINUTE, 15 * MINUTE, 30 * MINUTE, HOUR, 2 * HOUR, 3 * HOUR, 6 * HOUR, 12 * HOUR, DAY,
    2 * DAY, 7 * DAY, 14 * DAY, 28 * DAY, 56 * DAY, 112 * DAY, 364 * DAY];

  var kinds = [
    { key: 'damaged', name: 'damaged file' },
    { key: 'overlaps', name: 'overlap' },
    { key: 'gaps', name: 'gap' },
    { key: 'spans', name: 'recorded' }
  ];

  function create(opt) {
    var canvas = opt.canvas, box = opt.box, tip = opt.tip;
    var ctx = canvas.getContext('2d');
    var time = clock(opt.tz || { utc: true, offsets: [] });
    var offsetAt = time.offsetAt, local = time.local, formatTime = time.formatTime;
    var rows = [];
    var full0 = 0, full1 = HOUR, lim0 = 0, lim1 = HOUR, v0 = 0, v1 = HOUR;
    var width = 0;          // canvas width in CSS pixels
    var seen = false;       // rows were given before
    var hidden = {};        // record types not drawn
    var marks = null;       // [in, out] of a window being marked, out may be null
    var tl = { rows: rows, current: 0, formatTime: formatTime, ROW: ROW, MIN_VIEW: MIN_VIEW };

    function X(t) { return (t - v0) / (v1 - v0) * width; }
    function T(x) { return v0 + x / width * (v1 - v0); }

    // The rows and the range they cover: [start, end] is the whole view; the
    // view may reach a little past it, and over `days` (first to last).
    function setRows(list, start, end, days) {
      rows = tl.rows = list;
      var first = !seen;
      seen = true;
      full0 = start; full1 = Math.max(end, start + 1);
      var margin = (full1 - full0) * 0.01;
      lim0 = full0 - margin; lim1 = full1 + margin;
      if (days && days.length) {
        lim0 = Math.min(lim0, days[0].start);
        lim1 = Math.max(lim1, days[days.length - 1].end);
      }
      if (tl.current >= rows.length) tl.current = Math.max(0, rows.length - 1);
      if (opt.names) {
        var names = opt.names;
        if (names.children.length !== rows.length ||
            rows.some(function (r, i) { return names.children[i].textContent !== r.s.name; })) {
          names.textContent = '';
          rows.forEach(function (r) { names.appendChild(el('div', r.s.name, opt.nameClass)); });
        }
      }
      if (first || !opt.keepView) setView(full0, full1);
      else setView(v0, v1);
    }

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

    function whole() { setView(full0, full1); }

    var pending = false;
    function schedule() {
      if (pending) return;
      pending = true;
      requestAnimationFrame(function () { pending = false; draw(); });
    }

    // ---- drawing ---------------------------------------------------------------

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
    Object.keys(TYPE_COLORS).forEach(function (k) { looks['type-' + k] = [[OUTSIDE, null], [TYPE_COLORS[k], null]]; });
    function paintKeys(root) {
      Array.prototype.forEach.call((root || document).querySelectorAll('canvas.key'), function (k) {
        var c = k.getContext('2d');
        c.clearRect(0, 0, k.width, k.height);
        (looks[k.dataset.key] || []).forEach(function (f) {
          c.fillStyle = f[0];
          c.fillRect(0, 0, k.width, k.height);
          if (f[1]) { c.strokeStyle = f[1]; c.lineWidth = 1; c.strokeRect(0.5, 0.5, k.width - 1, k.height - 1); }
        });
      });
    }

    // Draws the items of `l` that reach into the view as bars; bars that
    // fall into the same pixel are drawn once. Returns how many items it drew.
    function bars(l, y, h, minWidth, fill, outline) {
      var drawn = 0, run0 = -1, run1 = -1;
      function flush() {
        if (run1 < 0) return;
        ctx.fillStyle = fill;
        ctx.fillRect(run0, y, run1 - run0, h);
        if (outline) { ctx.strokeStyle = outline; ctx.strokeRect(run0 + 0.5, y + 0.5, run1 - run0 - 1, h - 1); }
      }
      var exact = l.length < 2 || isSorted(l);
      for (var i = exact ? firstEndingAfter(l, v0) : 0; i < l.length; ++i) {
        var a = l.starts[i], b = l.ends[i];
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

    // Ticks on local clock boundaries in the page's zone: [instant, label].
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
        if (i === tl.current && opt.showCurrent !== false) { ctx.fillStyle = '#fff6d6'; ctx.fillRect(0, y, width, ROW); }
        ctx.fillStyle = OUTSIDE;
        if (w1 > w0) ctx.fillRect(w0, y + 3, w1 - w0, ROW - 6);
        counts.gaps += bars(r.gaps, y + 3, ROW - 6, 2, gapPattern, null);
        if (r.typed) {
          Object.keys(r.typed).forEach(function (k) {
            if (!hidden[k]) counts.spans += bars(r.typed[k], y + 3, ROW - 6, 1, TYPE_COLORS[k] || TYPE_COLORS.N, null);
          });
        } else {
          counts.spans += bars(r.spans, y + 3, ROW - 6, 1, RECORDED, null);
        }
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
      if (marks) {
        var a = X(marks[0]), b = marks[1] === null ? a + 2 : X(marks[1]);
        ctx.fillStyle = 'rgba(0, 158, 115, 0.3)';
        ctx.fillRect(Math.min(a, b), 0, Math.max(2, Math.abs(b - a)), height);
      }

      if (opt.axis) {
        var axis = opt.axis;
        axis.textContent = '';
        tk.forEach(function (k) {
          var s = el('span', k[1]);
          axis.appendChild(s);
          // Labels at the very edges stay whole inside the axis.
          var half = s.offsetWidth / 2 + 2;
          s.style.left = Math.min(Math.max(X(k[0]), half), width - half) + 'px';
        });
      }
      canvas.dataset.spans = counts.spans;
      canvas.dataset.gaps = counts.gaps;
      canvas.dataset.overlaps = counts.overlaps;
      canvas.dataset.damaged = counts.damaged;
      canvas.dataset.view = v0 + ' ' + v1;
      var shown = formatTime(Math.round(v0)) + ' to ' + formatTime(Math.round(v1)) + ' (' +
        formatDuration(Math.round((v1 - v0) / SECOND) * SECOND) + ')';
      if (opt.range && opt.range.textContent !== shown) opt.range.textContent = shown;
      canvas.setAttribute('aria-label', 'Timeline of ' + rows.length + ' streams, ' + shown +
        (opt.label ? '; ' + opt.label : ''));
      if (opt.names)
        Array.prototype.forEach.call(opt.names.children, function (d, i) {
          d.classList.toggle('current', i === tl.current && opt.showCurrent !== false);
        });
      if (opt.onDraw) opt.onDraw(v0, v1);
    }

    // ---- what lies under the pointer ---------------------------------------------

    function item(r, kind, i) {
      var l = r[kind.key];
      var it = { row: r, kind: kind.key, name: kind.name, index: i, start: l.starts[i], end: l.ends[i], files: [] };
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
        var l = r[kinds[k].key], best = -1, bestDist = Infinity;
        var from = isSorted(l) ? Math.max(0, firstEndingAfter(l, t - tol) - 1) : 0;
        for (var i = from; i < l.length; ++i) {
          if (l.starts[i] > t + tol) { if (l.sorted) break; continue; }
          var dist = t < l.starts[i] ? l.starts[i] - t : t > l.ends[i] ? t - l.ends[i] : 0;
          if (dist <= tol && dist < bestDist) { best = i; bestDist = dist; }
        }
        if (best >= 0) return item(r, kinds[k], best);
      }
      return null;
    }

    // The pointer's place: canvas pixels, its instant and row.
    function pointerAt(e) {
      var rect = canvas.getBoundingClientRect();
      var x = e.clientX - rect.left, y = e.clientY - rect.top;
      return { x: x, y: y, t: T(x), row: Math.floor(y / ROW) };
    }

    function itemAt(p) {
      var r = rows[p.row];
      return r ? hit(r, p.t, 3 * (v1 - v0) / width) : null;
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

    // The tip at pointer `p` for item `it`: the page's own content, else
    // the item's times.
    function showTip(it, p) {
      if (!p || !(opt.describe ? opt.describe(it, p, tip) : it && (describe(it, tip), true))) {
        tip.hidden = true;
        return;
      }
      tip.hidden = false;
      var left = Math.min(p.x + 14, Math.max(0, box.clientWidth - tip.offsetWidth - 4));
      tip.style.left = left + 'px';
      tip.style.top = (p.y + 18) + 'px';
    }

    // ---- input -------------------------------------------------------------------

    var drag = null;

    canvas.addEventListener('pointerdown', function (e) {
      var p = pointerAt(e);
      // With Shift held and a page that marks windows, a drag marks one.
      var marking = e.shiftKey && !!opt.onMark;
      drag = { x: p.x, y: p.y, v0: v0, v1: v1, moved: false, mark: marking ? Math.round(p.t) : null };
      if (marking) { marks = [drag.mark, null]; schedule(); }
      canvas.setPointerCapture(e.pointerId);
      canvas.classList.add('dragging');
    });
    canvas.addEventListener('pointermove', function (e) {
      var p = pointerAt(e);
      if (drag && drag.mark !== null) {
        marks = [drag.mark, Math.round(p.t)];
        schedule();
        return;
      }
      if (drag) {
        if (Math.abs(p.x - drag.x) > 3) drag.moved = true;
        if (drag.moved) {
          var dt = (p.x - drag.x) / width * (drag.v1 - drag.v0);
          setView(drag.v0 - dt, drag.v1 - dt);
          showTip(null);
          return;
        }
      }
      showTip(itemAt(p), p);
    });
    function endDrag(e) {
      if (!drag) return;
      var p = pointerAt(e), moved = drag.moved, mark = drag.mark;
      drag = null;
      canvas.classList.remove('dragging');
      if (mark !== null) {
        marks = [mark, Math.round(p.t)];
        schedule();
        opt.onMark(mark, Math.round(p.t));
        return;
      }
      if (moved) return;
      if (p.row >= 0 && p.row < rows.length) tl.current = p.row;
      // A page built on this one (a bundle's players) follows the moment clicked.
      canvas.dispatchEvent(new CustomEvent('kwfs-moment', { detail: { t: p.t, row: p.row } }));
      if (opt.onClick) opt.onClick(itemAt(p), p);
      schedule();
    }
    canvas.addEventListener('pointerup', endDrag);
    canvas.addEventListener('pointercancel', function () { drag = null; canvas.classList.remove('dragging'); });
    canvas.addEventListener('pointerleave', function () { if (!drag) showTip(null); });
    canvas.addEventListener('wheel', function (e) {
      e.preventDefault();
      var p = pointerAt(e);
      if (Math.abs(e.deltaX) > Math.abs(e.deltaY)) pan(e.deltaX / width);
      else zoom(Math.exp(e.deltaY * 0.0015), p.t);
    }, { passive: false });

    // The view's keys; the page's own (opt.onKey) first.
    canvas.addEventListener('keydown', function (e) {
      if (e.ctrlKey || e.metaKey || e.altKey) return;
      if (opt.onKey && opt.onKey(e)) { e.preventDefault(); return; }
      var k = e.key, done = true;
      if (k === '+' || k === '=') zoom(0.5);
      else if (k === '-' || k === '_') zoom(2);
      else if (k === 'ArrowLeft') pan(-0.2);
      else if (k === 'ArrowRight') pan(0.2);
      else if (k === 'ArrowUp' && rows.length) { tl.current = Math.max(0, tl.current - 1); schedule(); if (opt.onRow) opt.onRow(); }
      else if (k === 'ArrowDown' && rows.length) { tl.current = Math.min(rows.length - 1, tl.current + 1); schedule(); if (opt.onRow) opt.onRow(); }
      else if (k === '0' || k === 'Home') whole();
      else done = false;
      if (done) e.preventDefault();
    });
    window.addEventListener('resize', schedule);

    tl.setRows = setRows;
    tl.setView = setView;
    tl.zoom = zoom;
    tl.pan = pan;
    tl.whole = whole;
    tl.schedule = schedule;
    tl.draw = draw;
    tl.X = X;
    tl.T = T;
    tl.view = function () { return [v0, v1]; };
    tl.width = function () { return width; };
    tl.hit = hit;
    tl.item = item;
    tl.kinds = kinds;
    tl.isSorted = isSorted;
    tl.paintKeys = paintKeys;
    tl.showTip = showTip;
    tl.local = local;
    // Hides (or shows again) the spans of a record type.
    tl.setHidden = function (type, on) { hidden[type] = !!on; schedule(); };
    tl.isHidden = function (type) { return !!hidden[type]; };
    // The window marked for an export, drawn over the rows; null for none.
    tl.setMarks = function (a, b) { marks = a === null ? null : [a, b]; schedule(); };
    return tl;
  }

  return { create: create, decode: decode, list: list, clock: clock, el: el, pad: pad,
    formatDuration: formatDuration, TYPES: TYPES, TYPE_COLORS: TYPE_COLORS, ROW: ROW, MIN_VIEW: MIN_VIEW };
})();

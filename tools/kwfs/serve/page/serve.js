// The kwfs serve page: the timeline of every stream, filled while the server
// walks and checks the trees; thumbnails where the pointer is; a grid of
// players, one per stream of a channel, driven together. Every text from the
// server is shown through textContent, never as markup.
(function () {
  'use strict';

  var ROW = 24, SECOND = 1000, MIN_VIEW = 10 * SECOND;
  var TYPES = { T: 'timed', A: 'alarm', M: 'motion', H: 'manual', N: 'other' };
  var COLORS = { T: '#4a78b5', A: '#c8372d', M: '#e08a1e', H: '#7b4fb0', N: '#7a7a7a' };
  var $ = function (id) { return document.getElementById(id); };
  var streams = [], byId = {}, hidden = {}, done = false;
  var markIn = null, markOut = null, lastT = null, shiftFrom = null;  // the export's window
  var v0 = 0, v1 = 1, full0 = 0, full1 = 1, width = 0, fitted = false;
  var canvas = $('canvas'), ctx = canvas.getContext('2d');

  function el(tag, text, cls) {
    var e = document.createElement(tag);
    if (text !== undefined && text !== null) e.textContent = String(text);
    if (cls) e.className = cls;
    return e;
  }
  function pad(n, w) { var s = String(n); while (s.length < (w || 2)) s = '0' + s; return s; }
  function formatTime(t) {
    var d = new Date(t);
    return pad(d.getUTCFullYear(), 4) + '-' + pad(d.getUTCMonth() + 1) + '-' + pad(d.getUTCDate()) + 'T' +
      pad(d.getUTCHours()) + ':' + pad(d.getUTCMinutes()) + ':' + pad(d.getUTCSeconds()) + '.' +
      pad(d.getUTCMilliseconds(), 3) + 'Z';
  }
  function file(row) {
    return { id: row[0], start: row[1], end: row[2], type: row[3], verdict: row[4], playable: row[5],
      codec: row[6], rebuilt: row[7] };
  }
  function damaged(f) { return f.verdict !== '' && f.verdict !== 'ok'; }

  // ---- data ---------------------------------------------------------------

  // While the walk runs only its count is asked for; then the streams, again
  // every two seconds while the check fills in the verdicts.
  var STREAMS_EVERY = 2000, lastStreams = 0;
  function progress(st, bad) {
    $('progress').textContent = st.phase === 'scan' ? 'Reading the trees: ' + st.found + ' recordings found' :
      st.phase === 'check' ? 'Checking: ' + st.checked + ' of ' + st.found + ' recordings' :
      st.found + ' recordings in ' + streams.length + ' streams, ' + bad + ' damaged';
  }
  function get(url) {
    return fetch(url, { credentials: 'same-origin' }).then(function (r) { return r.json(); });
  }
  function load() {
    get('/api/status').then(function (st) {
      if (st.phase === 'scan') {
        progress(st, 0);
        setTimeout(load, 300);
        return;
      }
      if (st.phase !== 'done' && Date.now() - lastStreams < STREAMS_EVERY) {
        progress(st, 0);
        setTimeout(load, 500);
        return;
      }
      return get('/api/streams').then(function (j) {
        lastStreams = Date.now();
        streams = j.streams.map(function (s) {
          return { name: s.name, channel: s.channel, stream: s.stream, files: s.files.map(file) };
        });
        byId = {};
        var bad = 0;
        streams.forEach(function (s) {
          s.files.forEach(function (f) { byId[f.id] = f; if (damaged(f)) bad++; });
        });
        done = j.status.phase === 'done';
        progress(j.status, bad);
        document.body.dataset.phase = j.status.phase;
        layout();
        if (!done) setTimeout(load, 500);
      });
    }).catch(function () { if (!done) setTimeout(load, 2000); });
  }

  // ---- timeline -----------------------------------------------------------

  function layout() {
    var rows = $('rows');
    rows.textContent = '';
    streams.forEach(function (s) { rows.appendChild(el('div', s.name, 'row-name')); });
    var lo = Infinity, hi = -Infinity;
    streams.forEach(function (s) {
      s.files.forEach(function (f) { lo = Math.min(lo, f.start); hi = Math.max(hi, f.end); });
    });
    if (lo < hi) {
      full0 = lo; full1 = hi;
      if (!fitted) { v0 = lo; v1 = hi; fitted = done; }
    }
    draw();
  }

  function X(t) { return (t - v0) / (v1 - v0) * width; }
  function T(x) { return v0 + x / width * (v1 - v0); }

  function draw() {
    var box = $('canvas-box');
    width = Math.max(200, box.clientWidth);
    var h = Math.max(ROW, streams.length * ROW), dpr = window.devicePixelRatio || 1;
    canvas.width = width * dpr; canvas.height = h * dpr;
    canvas.style.width = width + 'px'; canvas.style.height = h + 'px';
    ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
    ctx.clearRect(0, 0, width, h);
    streams.forEach(function (s, i) {
      var y = i * ROW + 3;
      s.files.forEach(function (f) {
        if (hidden[f.type] || f.end < v0 || f.start > v1) return;
        var a = X(f.start), b = Math.max(a + 1, X(f.end));
        ctx.fillStyle = COLORS[f.type] || COLORS.N;
        ctx.fillRect(a, y, b - a, ROW - 6);
        if (damaged(f)) {
          ctx.strokeStyle = '#000';
          ctx.lineWidth = 2;
          ctx.strokeRect(a + 1, y + 1, Math.max(1, b - a - 2), ROW - 8);
          ctx.beginPath(); ctx.moveTo(a, y); ctx.lineTo(b, y + ROW - 6); ctx.stroke();
        }
      });
    });
    if (markIn !== null) {
      ctx.fillStyle = 'rgba(40, 160, 90, 0.25)';
      var a = X(markIn), b = markOut === null ? a + 2 : X(markOut);
      ctx.fillRect(Math.min(a, b), 0, Math.max(2, Math.abs(b - a)), h);
    }
    $('range').textContent = formatTime(v0) + ' to ' + formatTime(v1);
    scheduleStrips();
  }

  // ---- filmstrip: a row of pictures per stream across the view -------------

  var STRIP = 8, stripsOn = false, stripTimer = 0, stripKey = '';
  function scheduleStrips() {
    if (!stripsOn) return;
    clearTimeout(stripTimer);
    stripTimer = setTimeout(strips, 250);  // once the view rests
  }
  function strips() {
    var key = v0 + '/' + v1 + '/' + streams.length;
    if (key === stripKey) return;
    stripKey = key;
    var box = $('strips');
    box.textContent = '';
    streams.forEach(function (s) {
      box.appendChild(el('div', s.name, 'strip-name'));
      var row = el('div', null, 'strip');
      for (var i = 0; i < STRIP; i++) {
        var t = v0 + (i + 0.5) * (v1 - v0) / STRIP, f = null;
        s.files.forEach(function (c) { if (!hidden[c.type] && c.start <= t && t < c.end) f = c; });
        if (f && f.verdict !== 'no-index') {
          var img = el('img');
          img.alt = s.name + ' ' + formatTime(Math.round(t));
          img.title = img.alt;
          img.src = '/thumb/' + f.id + '?t=' + Math.round(t - f.start);
          row.appendChild(img);
        } else {
          row.appendChild(el('span'));
        }
      }
      box.appendChild(row);
    });
  }
  function toggleStrips() {
    stripsOn = !stripsOn;
    $('filmstrip').setAttribute('aria-pressed', stripsOn ? 'true' : 'false');
    $('strips').hidden = !stripsOn;
    stripKey = '';
    scheduleStrips();
  }

  function setView(a, b) {
    var len = Math.max(MIN_VIEW, b - a), mid = (a + b) / 2;
    v0 = mid - len / 2; v1 = mid + len / 2;
    draw();
  }
  function zoom(f, at) { var t = at === undefined ? (v0 + v1) / 2 : at; setView(t - (t - v0) * f, t + (v1 - t) * f); }

  function legend() {
    var ul = $('legend');
    Object.keys(TYPES).forEach(function (k) {
      var li = el('li'), b = el('button', TYPES[k] + ' (' + k + ')');
      var key = el('span', '', 'key'); key.style.background = COLORS[k];
      b.type = 'button'; b.dataset.type = k; b.setAttribute('aria-pressed', 'true');
      b.insertBefore(key, b.firstChild);
      b.addEventListener('click', function () {
        hidden[k] = !hidden[k];
        b.setAttribute('aria-pressed', hidden[k] ? 'false' : 'true');
        draw();
      });
      li.appendChild(b); ul.appendChild(li);
    });
    var d = el('li', 'damaged (outlined, struck through)'); ul.appendChild(d);
  }

  function at(e) {
    var r = canvas.getBoundingClientRect();
    var row = Math.floor((e.clientY - r.top) / ROW), t = T(e.clientX - r.left);
    var s = streams[row];
    if (!s) return null;
    var f = null;
    s.files.forEach(function (c) { if (!hidden[c.type] && c.start <= t && t < c.end) f = c; });
    return { stream: s, t: Math.round(t), file: f, x: e.clientX - r.left, y: e.clientY - r.top };
  }

  var lastThumb = '';
  function tip(p) {
    var tipEl = $('tip');
    if (!p) { tipEl.hidden = true; return; }
    var text = p.stream.name + ' ' + formatTime(p.t);
    if (p.file) text += ' (' + TYPES[p.file.type] + (p.file.verdict ? ', ' + p.file.verdict : '') + ')';
    $('tip-text').textContent = text;
    var img = $('tip-img');
    if (p.file && p.file.verdict !== 'no-index') {
      var src = '/thumb/' + p.file.id + '?t=' + Math.max(0, p.t - p.file.start);
      if (src !== lastThumb) { img.src = src; lastThumb = src; }
      img.hidden = false;
    } else {
      img.hidden = true;
    }
    tipEl.style.left = Math.min(p.x + 12, width - 180) + 'px';
    tipEl.style.top = (p.y + 12) + 'px';
    tipEl.hidden = false;
  }

  var drag = null;
  canvas.addEventListener('pointerdown', function (e) {
    if (e.shiftKey) {
      var r = canvas.getBoundingClientRect();
      shiftFrom = Math.round(T(e.clientX - r.left));
      markIn = shiftFrom; markOut = null;
      return;
    }
    drag = { x: e.clientX, a: v0, b: v1, moved: false };
  });
  canvas.addEventListener('pointermove', function (e) {
    if (drag && e.buttons) {
      var dx = e.clientX - drag.x;
      if (Math.abs(dx) > 3) drag.moved = true;
      if (drag.moved) {
        var dt = dx / width * (drag.b - drag.a);
        v0 = drag.a - dt; v1 = drag.b - dt; draw();
      }
      return;
    }
    tip(at(e));
  });
  canvas.addEventListener('pointerleave', function () { tip(null); });
  canvas.addEventListener('pointerup', function (e) {
    if (shiftFrom !== null) {
      var r = canvas.getBoundingClientRect();
      markOut = Math.round(T(e.clientX - r.left));
      shiftFrom = null;
      showMarks();
      return;
    }
    var moved = drag && drag.moved;
    drag = null;
    if (moved) return;
    var p = at(e);
    if (p) openPlayers(p.stream.channel, p.t);
  });
  canvas.addEventListener('wheel', function (e) {
    e.preventDefault();
    var r = canvas.getBoundingClientRect();
    zoom(e.deltaY > 0 ? 1.25 : 0.8, T(e.clientX - r.left));
  }, { passive: false });
  canvas.addEventListener('keydown', function (e) {
    if (e.key === '+' || e.key === '=') zoom(0.8);
    else if (e.key === '-') zoom(1.25);
    else if (e.key === '0') setView(full0, full1);
    else if (e.key === 'f') toggleStrips();
  });
  $('zoom-in').addEventListener('click', function () { zoom(0.8); });
  $('zoom-out').addEventListener('click', function () { zoom(1.25); });
  $('zoom-all').addEventListener('click', function () { setView(full0, full1); });
  $('filmstrip').addEventListener('click', toggleStrips);
  window.addEventListener('resize', draw);

  // ---- players ------------------------------------------------------------

  var players = [];

  function fileFrom(s, t) {
    for (var i = 0; i < s.files.length; i++) if (s.files[i].end > t) return i;
    return -1;
  }

  function show(p, i, offset) {
    var f = p.stream.files[i];
    p.index = i;
    p.note.textContent = '';
    p.button.hidden = true;
    if (!f) { p.note.textContent = 'no more footage'; p.video.removeAttribute('src'); return; }
    if (f.codec === 'hevc') {
      p.note.textContent = 'H.265: this browser cannot play it (export works)';
      p.video.poster = '/thumb/' + f.id + '?t=' + Math.round(offset * 1000) + '&w=640';
      p.video.removeAttribute('src');
      return;
    }
    var id = f.id;
    if (f.verdict === 'no-index') {
      if (f.rebuilt < 0) {
        p.note.textContent = 'needs recover: this file has no index';
        p.button.hidden = false;
        p.video.removeAttribute('src');
        return;
      }
      id = f.rebuilt;
    } else if (f.verdict === 'truncated') {
      p.note.textContent = 'truncated: its first ' + f.playable.toFixed(1) + ' s play';
    }
    p.file = f;
    p.video.src = '/file/' + id;
    p.video.playbackRate = Number($('speed').value);
    p.video.addEventListener('loadedmetadata', function once() {
      p.video.removeEventListener('loadedmetadata', once);
      p.video.currentTime = Math.max(0, offset);
      if (p.playing) p.video.play().catch(function () {});
    });
  }

  function rebuild(p) {
    var f = p.stream.files[p.index];
    p.button.disabled = true;
    p.note.textContent = 'rebuilding into the output folder…';
    fetch('/api/recover/' + f.id, { method: 'POST', credentials: 'same-origin' })
      .then(function (r) { return r.json(); })
      .then(function (j) {
        p.button.disabled = false;
        if (j.id === undefined) { p.note.textContent = 'not rebuilt: ' + (j.error || 'unknown reason'); return; }
        f.rebuilt = j.id;
        show(p, p.index, 0);
      });
  }

  function openPlayers(channel, t) {
    var grid = $('grid');
    grid.textContent = '';
    players = [];
    streams.filter(function (s) { return s.channel === channel; }).forEach(function (s) {
      var box = el('figure', null, 'player');
      var cap = el('figcaption');
      var name = el('span', s.name, 'name'), clock = el('span', '', 'clock');
      cap.appendChild(name); cap.appendChild(clock);
      var video = el('video'); video.muted = true; video.preload = 'auto';
      var note = el('p', '', 'note'), button = el('button', 'Rebuild (recover) and play');
      button.type = 'button'; button.hidden = true;
      box.appendChild(cap); box.appendChild(video); box.appendChild(note); box.appendChild(button);
      grid.appendChild(box);
      var p = { stream: s, video: video, note: note, button: button, clock: clock, index: -1, playing: false };
      button.addEventListener('click', function () { rebuild(p); });
      video.addEventListener('timeupdate', function () {
        if (p.file) clock.textContent = formatTime(Math.round(p.file.start + video.currentTime * 1000));
      });
      video.addEventListener('ended', function () { show(p, p.index + 1, 0); });
      players.push(p);
      var i = fileFrom(s, t);
      show(p, i, i >= 0 ? Math.max(0, (t - s.files[i].start) / 1000) : 0);
    });
    $('players').hidden = false;
    $('now').textContent = 'from ' + formatTime(t);
  }

  $('play').addEventListener('click', function () {
    players.forEach(function (p) { p.playing = true; if (p.video.src) p.video.play().catch(function () {}); });
  });
  $('pause').addEventListener('click', function () {
    players.forEach(function (p) { p.playing = false; p.video.pause(); });
  });
  function step(d) {
    players.forEach(function (p) {
      p.playing = false; p.video.pause();
      if (p.video.src) p.video.currentTime = Math.max(0, p.video.currentTime + d);
    });
  }
  $('step').addEventListener('click', function () { step(0.04); });
  $('step-back').addEventListener('click', function () { step(-0.04); });
  $('speed').addEventListener('change', function () {
    players.forEach(function (p) { p.video.playbackRate = Number($('speed').value); });
  });

  // ---- export -------------------------------------------------------------

  function showMarks() {
    $('mark-in').textContent = markIn === null ? '–' : formatTime(markIn);
    $('mark-out').textContent = markOut === null ? '–' : formatTime(markOut);
    draw();
  }
  function exportStreams() {
    var box = $('export-streams');
    if (box.childNodes.length === streams.length) return;
    box.textContent = '';
    streams.forEach(function (s) {
      var l = el('label'), c = el('input');
      c.type = 'checkbox'; c.checked = true; c.dataset.channel = s.channel; c.dataset.stream = s.stream;
      l.appendChild(c); l.appendChild(document.createTextNode(' ' + s.name + ' '));
      box.appendChild(l);
    });
  }
  function pollExport() {
    fetch('/api/export', { credentials: 'same-origin' }).then(function (r) { return r.json(); }).then(function (j) {
      var bar = $('export-progress');
      bar.hidden = j.state !== 'running';
      bar.max = Math.max(1, j.total); bar.value = j.done;
      $('export-state').textContent = j.state === 'running' ? 'Writing (' + j.stage + ')…' :
        j.state === 'done' ? 'Written to ' + j.dir + ' (open its index.html to view it; kwfs verify checks it)' :
        j.state === 'failed' ? 'Not written: ' + j.error : '';
      var ul = $('export-files');
      ul.textContent = '';
      j.files.forEach(function (f) {
        var li = el('li'), a = el('a', f[1]);
        a.href = '/exported/' + f[0];
        li.appendChild(a); ul.appendChild(li);
      });
      if (j.state === 'running') setTimeout(pollExport, 500);
    });
  }
  $('export-go').addEventListener('click', function () {
    if (markIn === null || markOut === null) { $('export-state').textContent = 'Mark in and out first.'; return; }
    var chosen = [].slice.call($('export-streams').querySelectorAll('input:checked'));
    var channels = {}, streamsWanted = {};
    chosen.forEach(function (c) { channels[c.dataset.channel] = 1; streamsWanted[c.dataset.stream] = 1; });
    // Each ticked stream as a pair: the channel and stream lists alone
    // would also take the unticked ones among them.
    var pairs = chosen.map(function (c) { return [Number(c.dataset.channel), Number(c.dataset.stream)]; });
    var body = { channels: Object.keys(channels).map(Number), streams: Object.keys(streamsWanted).map(Number),
      pairs: pairs, from: Math.min(markIn, markOut), to: Math.max(markIn, markOut) };
    fetch('/api/export', { method: 'POST', credentials: 'same-origin', headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(body) }).then(function (r) { return r.json(); }).then(function (j) {
      if (j.error) { $('export-state').textContent = 'Not started: ' + j.error; return; }
      pollExport();
    });
  });
  // i and o mark where the pointer is on the timeline, whether or not the
  // timeline has the keyboard focus (a first visit has not clicked it yet);
  // never while a form field takes the keys.
  var pointing = false;
  canvas.addEventListener('pointermove', function (e) {
    var r = canvas.getBoundingClientRect();
    lastT = Math.round(T(e.clientX - r.left));
    pointing = true;
  });
  canvas.addEventListener('pointerleave', function () { pointing = false; });
  document.addEventListener('keydown', function (e) {
    if (lastT === null || e.ctrlKey || e.altKey || e.metaKey) return;
    if (!pointing && document.activeElement !== canvas) return;
    var a = document.activeElement;
    if (a && a !== canvas && (a.tagName === 'INPUT' || a.tagName === 'SELECT' || a.tagName === 'TEXTAREA')) return;
    if (e.key === 'i') { markIn = lastT; showMarks(); } else if (e.key === 'o') { markOut = lastT; showMarks(); }
  });
  fetch('/api/status', { credentials: 'same-origin' }).then(function (r) { return r.json(); }).then(function (j) {
    if (!j['export']) return;
    $('export').hidden = false;
    setInterval(exportStreams, 1000);
  });

  legend();
  load();
})();

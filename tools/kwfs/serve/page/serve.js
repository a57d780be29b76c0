// The kwfs serve page: the timeline of every stream (the report page's,
// timeline.js), filled while the server walks and checks the trees;
// thumbnails where the pointer is; a grid of players, one per stream of a
// channel, driven together. Every text from the server is shown through
// textContent, never as markup.
(function () {
  'use strict';

  var TYPES = KwfsTimeline.TYPES, el = KwfsTimeline.el;
  var $ = function (id) { return document.getElementById(id); };
  var streams = [], byId = {}, done = false, formatTime = null, zone = '';
  var markIn = null, markOut = null, lastT = null;  // the export's window
  var canvas = $('canvas');
  var tl = null;

  function file(row) {
    // A file not judged yet comes as its first four fields.
    return { id: row[0], start: row[1], end: row[2], type: row[3], verdict: row[4] || '', playable: row[5] || 0,
      codec: row[6] || '', rebuilt: row.length > 7 ? row[7] : -1, frame: row[8] || 0 };
  }
  function damaged(f) { return f.verdict !== '' && f.verdict !== 'ok'; }

  // ---- the timeline's rows ----------------------------------------------------

  // A stream's files as the timeline's lists: a list of spans per record
  // type, the time recorded merged, the gaps between, and the damaged files
  // (those of which nothing plays apart).
  function timelineRow(s) {
    var typed = {}, merged = [], gaps = [], bad = [], none = [];
    s.files.forEach(function (f) {
      (typed[f.type] = typed[f.type] || []).push([f.start, f.end]);
      var last = merged[merged.length - 1];
      if (last && f.start <= last[1]) last[1] = Math.max(last[1], f.end);
      else {
        if (last) gaps.push([last[1], f.start]);
        merged.push([f.start, f.end]);
      }
      // A damaged file of a type hidden goes with its type.
      if (damaged(f) && !tl.isHidden(f.type)) {
        bad.push([f.start, f.end]);
        if (!(f.playable > 0)) none.push([f.start, f.end]);
      }
    });
    var L = KwfsTimeline.list, lists = {};
    Object.keys(typed).forEach(function (k) { lists[k] = L(typed[k]); });
    return { s: s, typed: lists, spans: L(merged), gaps: L(gaps), overlaps: L([]), damaged: L(bad), none: L(none) };
  }

  // The file of stream `s` at instant t, of a type shown; null for none.
  function fileAt(s, t) {
    var f = null;
    s.files.forEach(function (c) { if (!tl.isHidden(c.type) && c.start <= t && t < c.end) f = c; });
    return f;
  }

  // ---- data ---------------------------------------------------------------

  function progress(st, bad) {
    $('progress').textContent = st.phase === 'scan' ? 'Reading the trees: ' + st.found + ' recordings found' :
      st.phase === 'check' ? 'Checking: ' + st.checked + ' of ' + st.found + ' recordings' :
      st.found + ' recordings in ' + streams.length + ' streams, ' + bad + ' damaged';
  }

  // A document of /api/streams (or of a "streams" event) onto the page.
  function take(j) {
    if (!tl) start(j.tz);
    zone = j.zone;
    streams = j.streams.map(function (s) {
      return { name: s.name, channel: s.channel, stream: s.stream, files: s.files.map(file) };
    });
    byId = {};
    var bad = 0, lo = Infinity, hi = -Infinity;
    streams.forEach(function (s) {
      s.files.forEach(function (f) {
        byId[f.id] = f;
        if (damaged(f)) bad++;
        lo = Math.min(lo, f.start); hi = Math.max(hi, f.end);
      });
    });
    done = j.status.phase === 'done';
    progress(j.status, bad);
    // The first rows given set the view: none are given before there are files.
    range = lo < hi ? [lo, hi] : null;
    if (range) rows();
    else if (done) tl.setRows([], Date.now(), Date.now() + 3600000);
    document.body.dataset.phase = j.status.phase;
  }
  var range = null;  // the first start and last end of the files
  function rows() { if (range) tl.setRows(streams.map(timelineRow), range[0], range[1]); }

  function get(url) {
    return fetch(url, { credentials: 'same-origin' }).then(function (r) { return r.json(); });
  }

  // The progress and the streams arrive as server-sent events; should the
  // stream end before the check has, the page asks by polling: while the
  // walk runs only its count, then the streams every two seconds while the
  // check fills in the verdicts.
  var STREAMS_EVERY = 2000, lastStreams = 0;
  function listen() {
    if (!window.EventSource) { poll(); return; }
    var es = new EventSource('/api/events'), ended = false;
    es.addEventListener('status', function (e) {
      var st = JSON.parse(e.data);
      if (!streams.length || st.phase === 'scan') progress(st, 0);
    });
    es.addEventListener('streams', function (e) { take(JSON.parse(e.data)); });
    es.addEventListener('done', function () { ended = true; es.close(); });
    es.addEventListener('error', function () {
      if (ended) return;
      es.close();
      document.body.dataset.events = 'lost';
      poll();
    });
  }
  function poll() {
    get('/api/status').then(function (st) {
      if (st.phase === 'scan' || (st.phase !== 'done' && Date.now() - lastStreams < STREAMS_EVERY)) {
        if (!streams.length || st.phase === 'scan') progress(st, 0);
        setTimeout(poll, st.phase === 'scan' ? 300 : 500);
        return;
      }
      return get('/api/streams').then(function (j) {
        lastStreams = Date.now();
        take(j);
        if (!done) setTimeout(poll, 500);
      });
    }).catch(function () { if (!done) setTimeout(poll, 2000); });
  }

  // ---- timeline -----------------------------------------------------------

  // The timeline, once the zone of its times is known.
  function start(tz) {
    tl = KwfsTimeline.create({
      canvas: canvas, box: $('canvas-box'), tip: $('tip'), axis: $('axis'), names: $('rows'), range: $('range'),
      tz: tz, nameClass: 'row-name', keepView: true, showCurrent: false,
      label: 'point at a row for its picture, click a moment to play its channel there.',
      describe: tip,
      onClick: function (it, p) {
        var s = streams[p.row];
        if (s) openPlayers(s.channel, Math.round(p.t));
      },
      onMark: function (a, b) { markIn = a; markOut = b; showMarks(); },
      onDraw: scheduleStrips,
      onKey: function (e) {
        if (e.key !== 'f') return false;
        toggleStrips();
        return true;
      }
    });
    formatTime = tl.formatTime;
    legend();
  }

  var lastThumb = '';
  // The tip at the pointer: the stream, the moment and its picture.
  function tip(it, p, into) {
    var s = streams[p.row];
    if (!s) return false;
    var t = Math.round(p.t), f = fileAt(s, t);
    var text = s.name + ' ' + formatTime(t);
    if (f) text += ' (' + TYPES[f.type] + (f.verdict ? ', ' + f.verdict : '') + ')';
    $('tip-text').textContent = text;
    var img = $('tip-img');
    if (f && f.verdict !== 'no-index') {
      var src = '/thumb/' + f.id + '?t=' + Math.max(0, t - f.start);
      if (src !== lastThumb) { img.src = src; lastThumb = src; }
      img.hidden = false;
    } else {
      img.hidden = true;
    }
    return true;
  }

  // ---- filmstrip: a row of pictures per stream across the view -------------

  var STRIP = 8, stripsOn = false, stripTimer = 0, stripKey = '';
  function scheduleStrips() {
    if (!stripsOn) return;
    clearTimeout(stripTimer);
    stripTimer = setTimeout(strips, 250);  // once the view rests
  }
  function strips() {
    var v = tl.view(), v0 = v[0], v1 = v[1];
    var key = v0 + '/' + v1 + '/' + streams.length;
    if (key === stripKey) return;
    stripKey = key;
    var box = $('strips');
    box.textContent = '';
    streams.forEach(function (s) {
      box.appendChild(el('div', s.name, 'strip-name'));
      var row = el('div', null, 'strip');
      for (var i = 0; i < STRIP; i++) {
        var t = v0 + (i + 0.5) * (v1 - v0) / STRIP, f = fileAt(s, t);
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

  // The record types, each a button that hides or shows its spans, with a
  // key painted as the timeline draws them.
  function legend() {
    var ul = $('legend');
    function key(name) {
      var k = el('canvas', null, 'key');
      k.width = 22; k.height = 12; k.dataset.key = name;
      return k;
    }
    Object.keys(TYPES).forEach(function (k) {
      var li = el('li'), b = el('button', TYPES[k] + ' (' + k + ')');
      b.type = 'button'; b.dataset.type = k; b.setAttribute('aria-pressed', 'true');
      b.insertBefore(key('type-' + k), b.firstChild);
      b.addEventListener('click', function () {
        tl.setHidden(k, !tl.isHidden(k));
        b.setAttribute('aria-pressed', tl.isHidden(k) ? 'false' : 'true');
        rows();
        stripKey = '';
        scheduleStrips();
      });
      li.appendChild(b); ul.appendChild(li);
    });
    [['gap', 'gap (hatched)'], ['damaged', 'damaged, part plays'], ['none', 'damaged, nothing plays']]
      .forEach(function (d) {
        var li = el('li');
        li.appendChild(key(d[0]));
        li.appendChild(document.createTextNode(d[1]));
        ul.appendChild(li);
      });
    tl.paintKeys(ul);
  }

  $('zoom-in').addEventListener('click', function () { if (tl) tl.zoom(0.5); });
  $('zoom-out').addEventListener('click', function () { if (tl) tl.zoom(2); });
  $('zoom-all').addEventListener('click', function () { if (tl) tl.whole(); });
  $('filmstrip').addEventListener('click', toggleStrips);

  // ---- players ------------------------------------------------------------

  var players = [];

  function fileFrom(s, t) {
    for (var i = 0; i < s.files.length; i++) if (s.files[i].end > t) return i;
    return -1;
  }

  function show(p, i, offset) {
    var f = p.stream.files[i];
    p.index = i;
    p.file = null;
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
      // Its first seconds play; past them the stream goes on with its next
      // file.
      if (offset >= f.playable) { show(p, i + 1, 0); return; }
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
        var f = p.file;
        if (!f) return;
        clock.textContent = formatTime(Math.round(f.start + video.currentTime * 1000));
        // A truncated file ends where its playable part does, whatever its
        // index says.
        if (f.verdict === 'truncated' && !video.paused && video.currentTime >= f.playable - frameOf(f) / 2000)
          next(p);
      });
      video.addEventListener('ended', function () { next(p); });
      // A file that stops decoding part way hands on to the next as its end would.
      video.addEventListener('error', function () { if (p.file && p.playing) next(p); });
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
  // One frame (of each player's own file) on or back.
  function frameOf(f) { return f && f.frame > 0 ? f.frame : 40; }
  function step(dir) {
    players.forEach(function (p) {
      p.playing = false; p.video.pause();
      if (p.file && p.video.src) p.video.currentTime = Math.max(0, p.video.currentTime + dir * frameOf(p.file) / 1000);
    });
  }
  function next(p) {
    if (p.moving) return;
    p.moving = true;
    show(p, p.index + 1, 0);
    p.moving = false;
  }
  $('step').addEventListener('click', function () { step(1); });
  $('step-back').addEventListener('click', function () { step(-1); });
  $('speed').addEventListener('change', function () {
    players.forEach(function (p) { p.video.playbackRate = Number($('speed').value); });
  });

  // ---- export -------------------------------------------------------------

  function showMarks() {
    $('mark-in').textContent = markIn === null ? '–' : formatTime(markIn);
    $('mark-out').textContent = markOut === null ? '–' : formatTime(markOut);
    tl.setMarks(markIn, markOut);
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
        j.state === 'done' ? 'Written to ' + j.dir + ' (kwfs verify checks it)' :
        j.state === 'failed' ? 'Not written: ' + j.error : '';
      // The bundle's files by their names within it, as its viewer names
      // them; the server looks each name up among the files it wrote.
      var base = '/bundle/' + j.bundle + '/';
      function href(name) { return base + name.split('/').map(encodeURIComponent).join('/'); }
      var viewer = $('export-viewer');
      viewer.hidden = !(j.state === 'done' && j.bundle >= 0 && j.files.some(function (f) { return f[1] === 'index.html'; }));
      if (!viewer.hidden) viewer.href = href('index.html');
      var ul = $('export-files');
      ul.textContent = '';
      if (j.state === 'done' && j.bundle >= 0)
        j.files.forEach(function (f) {
          var li = el('li'), a = el('a', f[1]);
          a.href = href(f[1]);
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
    if (!tl) return;
    var r = canvas.getBoundingClientRect();
    lastT = Math.round(tl.T(e.clientX - r.left));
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

  listen();
})();

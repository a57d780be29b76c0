// BundleViewer.cpp: the bundle's index.html. It is the check's timeline page
// of the window (report/TimelineHtml.h) with two sections more: a player per
// stream, which goes to the moment clicked on the timeline, and what the
// bundle holds and how to check it. Everything is inside the page but the
// footage, which the players read from playable/ beside it; it opens from
// a USB stick (file://) and asks no network for anything.
#include <string>

#include "bundle/BundleInternal.h"
#include "report/TimelineHtml.h"

namespace kwfs::bundle {
namespace {

// The ids here are the contract with kScript: it fills player-list with one figure per stream,
// writes the chosen time into moment and the bundle's details into about-summary. All three stay
// empty until the script runs. The literal ends at the first closing parenthesis followed directly
// by a double quote, so the text must not hold that pair.
const char* kSections = R"(  <section id="players" aria-labelledby="players-heading">
    <h2 id="players-heading">Footage</h2>
    <p class="hint">Click a moment on the timeline: every camera's player goes there. Each player plays the
      copies in <code>playable/</code>; the files as the recorder wrote them are in <code>originals/</code>.</p>
    <p id="moment" aria-live="polite"></p>
    <div id="player-list"></div>
  </section>
  <section id="about" aria-labelledby="about-heading">
    <h2 id="about-heading">What this folder holds, and how to check it</h2>
    <p id="about-summary"></p>
    <ul>
      <li><code>originals/</code>: every recording and picture of the chosen cameras that reaches into the time
        window, copied byte for byte from the recorder's disks, under the same folders (<code>disk1/video/...</code>),
        with their original modification times. Damaged files are copied too; they are marked on the timeline
        and listed under &ldquo;Damaged files&rdquo;.</li>
      <li><code>playable/</code>: per camera, the window as MP4 files that play anywhere, made from the originals
        without re-encoding (the pictures are the recorder's own).</li>
      <li><code>recovered/</code> (when present): recordings the recorder could not finish (a power cut), rebuilt
        from their own data with the settings of a healthy recording of the same camera.</li>
      <li><code>manifest.json</code>: who made this folder, when, with which program and command, and for every
        file its size, its SHA-256 fingerprint and which originals it was made from.</li>
      <li><code>SHA256SUMS</code>: the SHA-256 fingerprint of every file here; <code>SHA256SUMS.sig</code> (when
        present) its signature.</li>
    </ul>
    <p>To check that nothing here has changed since it was written, run in this folder
      <code>sha256sum -c SHA256SUMS</code> (every line must say OK), or <code>kwfs verify FOLDER</code>, which also
      checks the manifest against the files and the signature (<code>kwfs verify FOLDER --key PUBLIC.pem</code>
      with the signer's public key). A single changed byte in any file makes both fail and name the file.</p>
  </section>
)";

// Each player starts on its stream's first part. go() picks the part whose half-open range holds
// the moment, so a time equal to one part's end belongs to the next; if ranges overlap, the later
// in the list wins. show() turns the offset into file time: a part starting at 10000 with
// first_pts_ms 40, clicked at 12500, seeks to (40 + 2500) / 1000 = 2.54 s. Setting src resets
// readyState, so the seek then waits for the new file's metadata. Names and notes go in through
// textContent, so markup in them is shown as text.
const char* kScript = R"(
(function () {
  var data = JSON.parse(document.getElementById('kwfs-bundle-data').textContent);
  var $ = function (id) { return document.getElementById(id); };
  function el(tag, text, cls) {
    var e = document.createElement(tag);
    if (text !== undefined && text !== null) e.textContent = text;
    if (cls) e.className = cls;
    return e;
  }
  var s = data.summary, bits = [];
  if (s['case']) bits.push('Case ' + s['case'] + '.');
  if (s.operator) bits.push('Made by ' + s.operator + '.');
  bits.push('Written ' + s.created + ': ' + s.originals + ' original file(s), ' + s.playable +
    ' playable part(s)' + (s.recovered ? ', ' + s.recovered + ' rebuilt file(s)' : '') + '.');
  if (s.signed) bits.push('Signed; the key\'s SHA-256 fingerprint is ' + s.fingerprint + '.');
  if (s.note) bits.push('Note: ' + s.note);
  $('about-summary').textContent = bits.join(' ');
  document.title = 'kwfs bundle' + (s['case'] ? ': ' + s['case'] : '');
  $('title').textContent = document.title;

  var players = {};
  data.streams.forEach(function (st) {
    var box = el('figure', null, 'player');
    box.id = 'player-' + st.name;
    box.appendChild(el('figcaption', st.name));
    var v = document.createElement('video');
    v.controls = true;
    v.muted = true;
    v.preload = 'metadata';
    v.dataset.stream = st.name;
    box.appendChild(v);
    var info = el('p', st.parts.length ? '' : 'No playable footage in the window.', 'hint');
    box.appendChild(info);
    $('player-list').appendChild(box);
    players[st.name] = { parts: st.parts, video: v, info: info, part: null };
    if (st.parts.length) show(players[st.name], st.parts[0], 0);
  });

  function show(p, part, offset) {
    if (p.part !== part) {
      p.part = part;
      p.video.src = part.path;
    }
    var t = (part.first_pts_ms + offset) / 1000;
    var seek = function () { p.video.currentTime = t; };
    if (p.video.readyState >= 1) seek(); else p.video.addEventListener('loadedmetadata', seek, { once: true });
    p.info.textContent = part.path;
  }

  // The moment `t` (ms since 1970) on every stream.
  function go(t) {
    Object.keys(players).forEach(function (name) {
      var p = players[name], hit = null;
      p.parts.forEach(function (part) { if (t >= part.start && t < part.end) hit = part; });
      if (hit) show(p, hit, t - hit.start);
      else { p.video.pause(); p.info.textContent = 'No footage at this moment.'; }
    });
    $('moment').textContent = 'Showing ' + new Date(t).toISOString();
    $('moment').dataset.t = String(t);
  }
  document.getElementById('canvas').addEventListener('kwfs-moment', function (e) { go(e.detail.t); });
  window.kwfsBundleGo = go;
})();
)";

}  // namespace

// Works by text replacement on the finished timeline page, so the anchors below must match the
// markup WriteCheckHtml produces. Nothing is written to disk here; the caller stores and hashes
// the returned text.
std::string ViewerPage(const CheckOptions& opt, const CheckReport& r, const std::vector<ViewerPart>& parts,
                       const Json& summary) {
  std::string page = WriteCheckHtml(opt, r);
  Json streams = Json::array();
  // Every stream of the report gets an entry, even with no parts: its empty list makes the script
  // show a player with a message instead of footage.
  for (const CheckStream& cs : r.streams) {
    Json list = Json::array();
    // The order of parts is kept, and the script relies on it for the part shown first. The path
    // is relative to the bundle's folder, where the page also lies, so it serves as the video's
    // src unchanged.
    for (const ViewerPart& p : parts)
      if (p.channel == cs.channel && p.stream == cs.stream)
        list.push_back(Json{{"path", p.path}, {"start", p.start}, {"end", p.end}, {"first_pts_ms", p.first_pts_ms}});
    // The script keys its players by this name, so two streams with the same name would share one
    // entry.
    streams.push_back(Json{{"name", cs.Name()}, {"parts", list}});
  }
  // The script reads these keys by name. An empty case, operator or note in the summary counts as
  // false there, and its sentence is dropped.
  Json data{{"streams", streams}, {"summary", summary}};
  // The page's nonce admits this script and style too; the players read the
  // files beside the page.
  std::string nonce;
  size_t k = page.find("nonce=\"");
  // The value starts 7 characters after k, the length of the searched text. With k at 100 and the
  // closing quote at 123, it is the 16 characters from 107. If no nonce is found, the string stays
  // empty.
  if (k != std::string::npos) nonce = page.substr(k + 7, page.find('"', k + 7) - k - 7);
  // Changes the first occurrence only, and leaves the page as it is when the anchor is absent.
  // Each replacement text therefore repeats its anchor to keep the surrounding markup whole.
  auto replace = [&](const std::string& from, const std::string& to) {
    size_t at = page.find(from);
    if (at != std::string::npos) page.replace(at, from.size(), to);
  };
  // Without a media-src of its own, the footage would fall under the policy's default-src.
  replace("img-src data:;", "img-src data:; media-src 'self';");
  // After the timeline, before the tables.
  replace("<section aria-labelledby=\"streams-heading\">",
          std::string(kSections) + "  <section aria-labelledby=\"streams-heading\">");
  // The rules join the page's existing style block, so they need no nonce of their own.
  replace("</style>",
          ".player { display: inline-block; margin: 0 1em 1em 0; }\n"
          ".player video { width: 320px; background: #000; }\n</style>");
  // The script runs as soon as it is parsed, so it must follow the data, the canvas and the
  // sections it looks up. The data holds free text such as the note, where a raw closing script
  // tag would end the element early, hence ScriptSafeJson. Being the last replacement, it also
  // keeps that text from being searched for anchors.
  replace("</body>", "<script type=\"application/json\" id=\"kwfs-bundle-data\">" + ScriptSafeJson(data) +
                         "</script>\n<script nonce=\"" + nonce + "\">" + kScript + "</script>\n</body>");
  return page;
}

}  // namespace kwfs::bundle

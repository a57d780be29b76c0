// BundleVerify.cpp: `kwfs verify` (Bundle.h). Every file of the bundle is
// hashed once; SHA256SUMS, the manifest and the signature are each checked
// against those hashes, and every disagreement is a finding that names its
// file.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <set>

#include "bundle/Bundle.h"
#include "bundle/BundleCrypto.h"
#include "media/Sha256.h"
#include "bundle/BundleInternal.h"
#include "cli/Json.h"
#include "cli/TextEscape.h"

namespace kwfs {
namespace bundle {

// Writes what ParseSums reads back. A file named a\b gives a line that starts with a backslash and
// ends in a\\b; a plain name gives the hash, two spaces and the name unchanged.
std::string SumsLine(const std::string& sha, const std::string& path) {
  if (path.find_first_of("\\\n\r") == std::string::npos) return sha + "  " + path + "\n";
  std::string e;
  for (char c : path) {
    if (c == '\\')
      e += "\\\\";
    else if (c == '\n')
      e += "\\n";
    else if (c == '\r')
      e += "\\r";
    else
      e += c;
  }
  return "\\" + sha + "  " + e + "\n";
}

// Stops at the first bad line and names its number in `why`. The pairs read before it stay in
// `out`.
bool ParseSums(const std::string& text, std::vector<std::pair<std::string, std::string>>& out, std::string& why) {
  size_t pos = 0, line = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    // A last line without a line end is accepted; pos then lies past the text and ends the loop.
    if (end == std::string::npos) end = text.size();
    std::string l = text.substr(pos, end - pos);
    pos = end + 1;
    ++line;
    bool escaped = !l.empty() && l[0] == '\\';
    // The marker goes first, so that the hash starts at column 0 in both kinds of line and the
    // fixed positions below hold.
    if (escaped) l.erase(0, 1);
    // 64 hex digits, two spaces and at least one character of path make 67 or more. The length is
    // tested first because substr throws when its start lies past the end. Capital hex digits are
    // refused, as the hashes are later compared as plain text.
    bool hex = l.size() > 66 && l.substr(64, 2) == "  ";
    for (size_t i = 0; hex && i < 64; ++i) hex = isxdigit((unsigned char)l[i]) && !isupper((unsigned char)l[i]);
    if (!hex) {
      why = "line " + std::to_string(line) + " is not a checksum line";
      return false;
    }
    std::string path = l.substr(66), p;
    if (escaped) {
      for (size_t i = 0; i < path.size(); ++i) {
        if (path[i] != '\\' || i + 1 == path.size()) {
          p += path[i];
          continue;
        }
        char c = path[++i];
        p += c == 'n' ? '\n' : c == 'r' ? '\r' : c;
      }
    } else {
      p = path;
    }
    out.push_back({p, l.substr(0, 64)});
  }
  return true;
}

}  // namespace bundle

namespace {

// What Walk learned of one entry. The hash and size count only when `regular` is true and `why` is
// empty; VerifyBundle tests both before it relies on them.
struct Found {
  std::string sha256;
  uint64_t size = 0;
  bool regular = true;
  std::string why;  // when it could not be read
};

// Every entry below `dir`, by path relative to it (folders left out).
void Walk(int dirfd, const std::string& prefix, std::map<std::string, Found>& out, int depth) {
  // Folders are kept open while those inside them are walked, so the depth is bounded to bound the
  // open descriptors and the stack.
  if (depth > 64) return;
  // fdopendir takes over the descriptor it gets, and closedir closes it. The duplicate leaves
  // dirfd usable for the openat calls below and for the caller to close.
  int fd = dup(dirfd);
  DIR* d = fdopendir(fd);
  if (!d) {
    close(fd);
    return;
  }
  while (struct dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string rel = prefix.empty() ? name : prefix + "/" + name;
    struct stat st {};
    // Links are not followed: a symbolic link counts as an entry that is not a regular file, and
    // nothing outside the bundle is hashed in its place.
    if (fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      int sub = openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0) {
        Walk(sub, rel, out, depth + 1);
        close(sub);
      }
      continue;
    }
    Found f;
    // Recorded without being opened, so that VerifyBundle can report it as an extra.
    if (!S_ISREG(st.st_mode)) {
      f.regular = false;
      out[rel] = f;
      continue;
    }
    // The entry may have changed since fstatat looked at it: O_NOFOLLOW refuses a link now
    // standing there, and O_NONBLOCK keeps the open from waiting on a FIFO.
    int in = openat(dirfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (in < 0)
      f.why = strerror(errno);
    else {
      Sha256Fd(in, f.sha256, f.size, f.why);
      close(in);
    }
    out[rel] = f;
  }
  closedir(d);
}

// `present` tells a file that cannot be opened from an empty one, as both give an empty string.
std::string ReadAt(int dirfd, const char* name, bool& present) {
  std::string s;
  int fd = openat(dirfd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  present = fd >= 0;
  if (fd < 0) return s;
  char buf[65536];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, (size_t)n);
  close(fd);
  return s;
}

}  // namespace

// Reads the three control files, hashes the tree once through Walk, then compares the list, the
// manifest and the signature with those results. Findings pile up and do not stop the later
// checks, so one run reports them together.
int VerifyBundle(const std::string& dir, const std::string& public_key, VerifyResult& v) {
  v = VerifyResult{};
  auto find = [&](const char* kind, const std::string& path, const std::string& detail) {
    v.findings.push_back(VerifyFinding{kind, path, detail});
  };
  int dirfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirfd < 0) {
    find("missing", "", "cannot open " + dir + ": " + strerror(errno));
    return kExitFailed;
  }
  bool have_sums = false, have_manifest = false, have_sig = false;
  std::string sums_text = ReadAt(dirfd, "SHA256SUMS", have_sums);
  std::string manifest_text = ReadAt(dirfd, "manifest.json", have_manifest);
  std::string sig = ReadAt(dirfd, "SHA256SUMS.sig", have_sig);
  // Either file alone is enough to go on with, and the absence of the other becomes a finding.
  // Only when both are absent is the folder taken for no bundle.
  if (!have_sums && !have_manifest) {
    close(dirfd);
    find("missing", "", dir + " holds neither SHA256SUMS nor manifest.json: it is no bundle");
    return kExitFailed;
  }
  std::map<std::string, Found> files;
  Walk(dirfd, "", files, 0);
  close(dirfd);

  // SHA256SUMS against the files.
  std::vector<std::pair<std::string, std::string>> sums;
  std::string why;
  if (!have_sums)
    find("missing", "SHA256SUMS", "the list of checksums is missing");
  else if (!bundle::ParseSums(sums_text, sums, why))
    find("changed", "SHA256SUMS", why);
  // Sorted by path for lookup; a path listed twice becomes one entry. After a parse error it holds
  // the lines before the bad one.
  std::map<std::string, std::string> listed(sums.begin(), sums.end());

  Json m;
  bool manifest_ok = false;
  if (have_manifest) {
    // With exceptions turned off, broken JSON gives a discarded value, which is no object and so
    // fails the test on the next line.
    m = Json::parse(manifest_text, nullptr, false);
    manifest_ok = m.is_object() && m.value("schema", "") == "kwfs-bundle/1";
    if (!manifest_ok) find("manifest", "manifest.json", "not a kwfs-bundle/1 manifest");
  } else {
    find("missing", "manifest.json", "the manifest is missing");
  }
  // What the manifest says of each file.
  std::map<std::string, std::pair<std::string, uint64_t>> described;
  // The hashes of the originals alone, for checking below what each derived file says it was made
  // from.
  std::set<std::string> original_hashes;
  if (manifest_ok) {
    for (const char* list : {"originals", "derived"})
      if (m.contains(list) && m[list].is_array())
        for (const Json& e : m[list]) {
          if (!e.is_object() || !e.contains("path") || !e["path"].is_string()) continue;
          described[e["path"].get<std::string>()] = {e.value("sha256", ""), e.value("size", (uint64_t)0)};
          if (std::string(list) == "originals") original_hashes.insert(e.value("sha256", ""));
        }
    // The viewer's entry is read for its hash only. The 0 is no real size, and the size check
    // below leaves index.html out for that reason.
    if (m.contains("viewer") && m["viewer"].is_object()) described["index.html"] = {m["viewer"].value("sha256", ""), 0};
  }

  for (const auto& [path, f] : files) {
    // The list cannot hold its own hash, and the signature is made over the finished list, so
    // neither is expected in it. They are not counted as checked files either.
    if (path == "SHA256SUMS" || path == "SHA256SUMS.sig") continue;
    ++v.files;
    if (!f.regular) {
      find("extra", path, "not a regular file");
      continue;
    }
    if (!f.why.empty()) {
      find("changed", path, "cannot be read: " + f.why);
      continue;
    }
    auto it = listed.find(path);
    if (it == listed.end()) {
      // When there is no list at all, that has been reported once already, and each file is not
      // called an extra as well.
      if (have_sums) find("extra", path, "not in SHA256SUMS");
      continue;
    }
    if (it->second != f.sha256) {
      // Two against one decides which file is named. If the file and the manifest both have hash A
      // and the list has B, the list's line is at fault; otherwise the finding names the file
      // itself.
      auto d = described.find(path);
      if (d != described.end() && d->second.first == f.sha256)
        find("changed", "SHA256SUMS", "its line for " + path + " does not match that file, which the manifest does");
      else
        find("changed", path,
             "SHA-256 " + f.sha256 + ", listed as " + it->second +
                 (path == "manifest.json" ? " (the file or its line in SHA256SUMS has changed)" : ""));
    }
  }
  // The other direction: names in the list for which the walk found no entry.
  for (const auto& [path, sha] : listed)
    if (!files.count(path)) find("missing", path, "listed in SHA256SUMS");

  // The manifest against the files.
  if (manifest_ok) {
    for (const auto& [path, e] : described) {
      auto f = files.find(path);
      if (f == files.end()) {
        // A listed file that is gone was reported by the loop above, so only one known to the
        // manifest alone is reported here.
        if (!listed.count(path)) find("missing", path, "named in the manifest");
        continue;
      }
      // A hash that differs from the manifest's is reported here only when the list agrees with
      // the file, which makes the manifest the odd one out. A file that disagrees with its listed
      // hash already has its finding.
      if (f->second.regular && f->second.why.empty()) {
        if (path != "index.html" && f->second.size != e.second)
          find("size", path, std::to_string(f->second.size) + " bytes, the manifest says " + std::to_string(e.second));
        else if (f->second.sha256 != e.first && listed.count(path) && listed[path] == f->second.sha256)
          find("manifest", path, "the manifest's SHA-256 differs from the file's and SHA256SUMS'");
      }
    }
    // The manifest does not describe itself, so its own line in the list is left out of this
    // comparison.
    for (const auto& [path, sha] : listed)
      if (path != "manifest.json" && !described.count(path))
        find("manifest", path, "in SHA256SUMS but not in the manifest");
    // Each hash in derived_from must be that of an original named in the manifest. An entry that
    // is not a string is a finding too, and is shown as its JSON text.
    if (m.contains("derived") && m["derived"].is_array())
      for (const Json& e : m["derived"]) {
        if (!e.is_object()) continue;
        std::string path = e.value("path", "");
        if (e.contains("derived_from") && e["derived_from"].is_array())
          for (const Json& h : e["derived_from"])
            if (!h.is_string() || !original_hashes.count(h.get<std::string>()))
              find("manifest", path, "made from an original that is not in the bundle (" + h.dump() + ")");
        // The reference must match an entry of the manifest in both path and hash; naming an
        // existing path with another hash is a finding.
        if (e.contains("reference") && e["reference"].is_object()) {
          std::string rp = e["reference"].value("path", ""), rs = e["reference"].value("sha256", "");
          auto d = described.find(rp);
          if (d == described.end() || d->second.first != rs)
            find("manifest", path, "its reference " + rp + " is not in the bundle as the manifest says");
        }
      }
  }

  // The signature.
  const Json* s = manifest_ok && m.contains("signature") && m["signature"].is_object() ? &m["signature"] : nullptr;
  // Either trace of a signature makes the bundle a signed one, so removing only the .sig file
  // shows up as a missing signature and does not pass for an unsigned bundle.
  v.signed_bundle = have_sig || s;
  // A key given by the caller asks for a signature: with one, an unsigned bundle gets a finding;
  // without one, it passes this part.
  if (have_sig || s || !public_key.empty()) {
    std::string pem = s ? s->value("public_key", "") : "";
    if (!have_sig) {
      find("signature", "SHA256SUMS.sig",
           s ? "the manifest says the bundle is signed; the signature is missing" : "the bundle is not signed");
    } else if (public_key.empty() && pem.empty()) {
      find("signature", "SHA256SUMS.sig", "no key to check the signature with (--key PUBLIC.pem)");
    } else {
      bool good = false;
      std::string fp;
      // The caller's key wins: the empty text makes VerifyEd25519 read the key file, and the
      // manifest's key is used only when no file is named. The signature covers the bytes of
      // SHA256SUMS parsed above, and reaches the other files through the hashes in it.
      if (!bundle::VerifyEd25519(public_key, public_key.empty() ? pem : "", sums_text, sig, good, fp, why)) {
        find("signature", "SHA256SUMS.sig", why);
      } else if (!good) {
        find("signature", "SHA256SUMS.sig",
             public_key.empty() ? "bad signature: SHA256SUMS is not what was signed"
                                : "bad signature: SHA256SUMS was not signed by this key, or has changed since");
      } else {
        v.signature_ok = true;
        v.fingerprint = fp;
        // Matters most with a key from the caller, which can verify the signature while the
        // manifest names another. signature_ok stays true then, but the finding still changes the
        // exit status.
        if (s && s->value("public_key_sha256", "") != fp)
          find("manifest", "manifest.json", "names another signing key than the one that signed");
      }
    }
  }
  return v.findings.empty() ? kExitOk : kExitFindings;
}

// One line when there are no findings, else a count and a line for each. The signer is named only
// in the first form. Paths and details pass through TerminalText, since file names in a bundle can
// hold control characters.
std::string VerifyText(const std::string& dir, const VerifyResult& v) {
  std::string t;
  if (v.findings.empty()) {
    t = TerminalText(dir) + ": " + std::to_string(v.files) + " files, every one as written";
    if (v.signature_ok) t += "; signed by the key with SHA-256 fingerprint " + v.fingerprint;
    return t + "\n";
  }
  t = TerminalText(dir) + ": " + std::to_string(v.findings.size()) + " finding(s) in " + std::to_string(v.files) +
      " files\n";
  for (const VerifyFinding& f : v.findings)
    t += "  " + f.kind + (f.path.empty() ? "" : " " + TerminalText(f.path)) + ": " + TerminalText(f.detail) + "\n";
  return t;
}

// Unlike the text, this tells the signature's state even when there are findings. The fingerprint
// is null unless a signature was verified, and paths are given unescaped.
std::string VerifyJson(const std::string& dir, const VerifyResult& v) {
  Json findings = Json::array();
  for (const VerifyFinding& f : v.findings)
    findings.push_back(Json{{"kind", f.kind}, {"path", f.path}, {"detail", f.detail}});
  Json j{{"schema", "kwfs-verify/1"},
         {"bundle", dir},
         {"ok", v.findings.empty()},
         {"files", v.files},
         {"signed", v.signed_bundle},
         {"signature_ok", v.signature_ok},
         {"fingerprint", v.fingerprint.empty() ? Json() : Json(v.fingerprint)},
         {"findings", findings}};
  return JsonText(j);
}

}  // namespace kwfs

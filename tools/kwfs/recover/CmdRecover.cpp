// kwfs recover FILE... | ROOT...: rebuilds the recordings that a power cut
// left without an index, with the codec parameters of a healthy recording
// of the same stream (the nearest one, or --reference FILE).
//
// The inputs are only read. Outputs go to -o DIR (never into a tree that is
// read, never beside an input) under the input's own name, each written to a
// temporary name and renamed when complete.
#include "cli/Commands.h"
#include "cli/Diagnostics.h"
#include "cli/Selection.h"
#include "cli/TermColor.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include <zeravure/zeravure.h>

#include "fs/AtomicFile.h"
#include "fs/Interrupt.h"
#include "fs/Outputs.h"
#include "check/CheckReport.h"
#include "cli/Json.h"
#include "media/MediaCheck.h"
#include "media/MediaLog.h"
#include "decode/RecordingName.h"
#include "recover/Recover.h"
#include "scan/ScanCollector.h"
#include "cli/TextEscape.h"
#include "fs/Walk.h"
#include "time/Zone.h"

namespace kwfs {
namespace {

namespace fs = std::filesystem;
using namespace kwfs::recover;

// A video recording found by its name.
struct Video {
  std::string path;
  std::string name;
  int channel = 0, stream = 0;
  Ms start = 0, end = 0;
  int type = 0;
};

bool ParseVideo(const std::string& folder, const std::string& name, Video* v) {
  CKWFSMp4File f;
  RecordingName rn;
  if (!ParseRecordingName(name.c_str(), name.size(), 0, 1, f, rn) || !rn.video) return false;
  v->path = folder.empty() ? name : JoinPath(folder, name);
  v->name = name;
  v->channel = rn.channel;
  v->stream = rn.stream;
  v->start = rn.start;
  v->end = rn.end;
  v->type = f.GetRecType();
  return true;
}

// Every video recording below `root`, in the walk's order (names sorted,
// depth first, links to folders not followed).
bool CollectVideos(const std::string& root, std::vector<Video>* out, std::vector<std::string>* warnings,
                   std::string* why) {
  auto take = [&](const std::string& folder, const char* name, uint64_t) {
    Video v;
    if (ParseVideo(folder, name, &v)) out->push_back(v);
  };
  std::string reason;
  if (ForEachFile(root, take, *warnings, reason)) return true;
  *why = "cannot read folder " + root + ": " + reason;
  return false;
}

bool AllDigits(const std::string& s, size_t n) {
  return s.size() == n && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The recording tree a file belongs to, by the naming layout: the disk root
// above video/YYYYMMDD/HH (or the folder above YYYYMMDD/HH when it is not
// called video). Empty for a file outside the layout (a copy in a case
// folder): then the tree read is the file itself.
fs::path RecordingTree(const std::string& file) {
  // The path as given where it names the folders, so that reports show it so.
  for (fs::path p : {fs::path(file).lexically_normal(), fs::absolute(fs::path(file)).lexically_normal()}) {
    fs::path hour = p.parent_path(), day = hour.parent_path();
    if (!AllDigits(hour.filename().string(), 2) || !AllDigits(day.filename().string(), 8) || !day.has_parent_path())
      continue;
    fs::path video = day.parent_path();
    if (video.filename() == "video" && video.has_parent_path()) return video.parent_path();
    return video;
  }
  return {};
}

// The folder searched for a healthy sibling: the recording tree, or the
// file's own folder.
fs::path SiblingFolder(const std::string& file) {
  fs::path tree = RecordingTree(file);
  if (!tree.empty()) return tree;
  fs::path own = fs::path(file).parent_path();
  return own.empty() ? fs::path(".") : own;
}

bool SameFolder(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

fs::path Canonical(const std::string& p) {
  std::error_code ec;
  fs::path c = fs::weakly_canonical(fs::absolute(fs::path(p)), ec);
  return ec ? fs::absolute(fs::path(p)).lexically_normal() : c;
}

// The status of a file whose --reference turned out not to decode: never
// reported, the command fails instead.
constexpr const char* kReferenceFailed = "reference-failed";

struct Entry {
  std::string path, output, status, reference, walk_end, reason;
  std::string input_sha256, output_sha256, reference_sha256;
  double named_s = 0, recovered_s = 0;
  uint64_t frames = 0, keyframes = 0, skipped = 0, skips = 0, dropped = 0;
  uint64_t audio_frames = 0, audio_runs = 0, audio_runs_taken = 0;
  bool audio_left_out = false, estimated_times = false;
};

struct Recover : Command {
  Selection sel;
  std::string out_dir = "recovered", reference;
  bool force = false, json = false;

  // Verdicts already judged, by path.
  std::map<std::string, media::MediaFacts> judged;
  // Loaded references, by path (null: it could not be used).
  std::map<std::string, std::shared_ptr<Reference>> refs;

  explicit Recover(CLI::App& parent) {
    app = parent.add_subcommand("recover", kAboutRecover);
    SelectionSpec takes;
    takes.roots_name = "PATH";
    takes.roots_help = "damaged recordings (FILE...) or disk roots (ROOT...) to recover every no-index file of";
    takes.roots_required = true;
    takes.type_option = false;
    takes.min_gap_option = false;
    takes.prefix = "ROOTs: ";
    takes.tz_help = "time zone of --from and --to: a name (Europe/Berlin), UTC, or +08:00";
    sel.Add(app, takes);
    app->add_option("-o,--output", out_dir,
                    "folder for the rebuilt files, outside every tree read (default: recovered)");
    app->add_option("--reference", reference,
                    "a healthy recording of the same stream to take the codec parameters "
                    "from (default: the nearest ok one)");
    app->add_flag("--force", force, "replace rebuilt files that exist already");
    app->add_flag("--json", json, "one JSON document (schema kwfs-recover/1)");
  }

  const media::MediaFacts& Judge(const Video& v) {
    auto it = judged.find(v.path);
    if (it != judged.end()) return it->second;
    media::JudgeOptions opt;
    return judged[v.path] = media::JudgeFile(v.path, (double)(v.end - v.start) / kSecond, opt);
  }

  std::shared_ptr<Reference> Load(const std::string& path, std::string* err) {
    auto it = refs.find(path);
    if (it != refs.end()) return it->second;
    auto r = std::make_shared<Reference>();
    if (!LoadReference(path, r.get(), err)) r.reset();
    return refs[path] = r;
  }

  // The nearest ok recording of the same channel and stream, before or after.
  std::shared_ptr<Reference> Nearest(const Video& v, const std::vector<Video>& all, std::string* why) {
    std::vector<const Video*> cands;
    for (const Video& c : all)
      if (c.channel == v.channel && c.stream == v.stream && c.path != v.path) cands.push_back(&c);
    std::stable_sort(cands.begin(), cands.end(), [&](const Video* a, const Video* b) {
      return std::llabs(a->start - v.start) < std::llabs(b->start - v.start);
    });
    constexpr size_t kMaxJudged = 64;  // a stream whose nearest 64 files are all damaged has none near
    size_t judged_n = 0;
    for (const Video* c : cands) {
      if (judged_n++ == kMaxJudged) break;
      const media::MediaFacts& f = Judge(*c);
      if (f.verdict != media::Verdict::kOk || (f.codec != "h264" && f.codec != "hevc")) continue;
      std::string err;
      if (auto r = Load(c->path, &err)) return r;
    }
    char stream_name[16];
    snprintf(stream_name, sizeof stream_name, "C%02dS%02d", v.channel, v.stream);
    *why = std::string("no healthy recording (verdict ok, H.264 or H.265) of ") + stream_name +
           " to take the codec parameters from";
    if (!cands.empty())
      *why += " among the " + std::to_string(std::min(judged_n, kMaxJudged)) + " nearest of its stream";
    return nullptr;
  }

  Entry RecoverOne(const Video& v, const std::vector<Video>& all, const std::shared_ptr<Reference>& fixed) {
    Entry e;
    e.path = v.path;
    e.named_s = (double)(v.end - v.start) / kSecond;
    if (access(v.path.c_str(), R_OK) != 0) {
      e.status = "unreadable";
      e.reason = std::string("cannot read it: ") + strerror(errno);
      return e;
    }
    const media::MediaFacts& f = Judge(v);
    if (f.verdict != media::Verdict::kNoIndex) {
      e.status = "refused";
      e.reason =
          f.verdict == media::Verdict::kUnreadable || f.verdict == media::Verdict::kEmpty
              ? std::string("not a recording whose index was lost (") + media::VerdictName(f.verdict) +
                    (f.reason.empty() ? "" : ": " + f.reason) + ")"
              : std::string("its index is there (verdict ") + media::VerdictName(f.verdict) + "): nothing to recover";
      return e;
    }
    // The reference's first frames are decoded beside the rebuild; one that
    // does not decode rebuilds nothing and the next nearest is tried (a
    // --reference that does not decode fails the command).
    std::shared_ptr<Reference> ref = fixed;
    RecoverResult r;
    bool made_dir = false;
    for (;;) {
      if (!ref) ref = Nearest(v, all, &e.reason);
      if (!ref) {
        if (made_dir) rmdir(out_dir.c_str());  // only when empty: nothing went into it
        e.reference.clear();
        e.status = "refused";
        return e;
      }
      e.reference = ref->path;
      // The output folder is made when the first file is to go into it.
      std::error_code ec;
      made_dir = fs::create_directories(out_dir, ec) || made_dir;
      if (ec || !fs::is_directory(out_dir)) {
        e.status = "unwritable";
        e.reason = "cannot make the output folder " + out_dir + ": " + (ec ? ec.message() : "not a folder");
        return e;
      }
      const std::string output = JoinPath(out_dir, v.name);
      RecoverOptions options;
      options.start_ms = v.start;
      options.force = force;
      r = RecoverFile(v.path, *ref, output, options);
      if (r.reference_error.empty()) break;
      if (fixed) {
        if (made_dir) rmdir(out_dir.c_str());
        e.status = kReferenceFailed;
        e.reason = r.reference_error;
        return e;
      }
      refs[ref->path] = nullptr;  // no longer a candidate
      ref = nullptr;
    }
    const std::string output = JoinPath(out_dir, v.name);
    e.reference_sha256 = ref->Sha256();
    e.input_sha256 = r.input_sha256;
    e.output_sha256 = r.output_sha256;
    e.estimated_times = r.estimated_times;
    e.dropped = r.walk.dropped;
    e.frames = r.frames;
    e.keyframes = r.keyframes;
    e.recovered_s = r.seconds;
    e.reason = r.reason;
    e.skipped = r.walk.skipped_bytes;
    e.skips = r.walk.skips;
    e.audio_frames = r.audio_frames;
    e.audio_runs = r.audio.runs;
    e.audio_runs_taken = r.audio.told_apart;
    e.audio_left_out = ref->audio && r.audio_frames == 0;
    if (r.outcome == Outcome::kRecovered) e.walk_end = WalkEndName(r.walk.end);
    switch (r.outcome) {
      case Outcome::kRecovered:
        e.status = "recovered";
        e.output = output;
        break;
      case Outcome::kRefused: e.status = "refused"; break;
      case Outcome::kUnreadable: e.status = "unreadable"; break;
      case Outcome::kUnwritable: e.status = "unwritable"; break;
      case Outcome::kInterrupted: e.status = "interrupted"; break;
    }
    return e;
  }

  // What the command reads, and what it is to do.
  struct Plan {
    std::vector<std::string> files, roots;
    std::vector<std::string> trees;  // every tree read: nothing is written inside one
    std::vector<Video> all;          // recordings among which a reference is looked for
    std::vector<Video> targets;      // the files to rebuild
    std::shared_ptr<Reference> fixed;
  };

  int Run() override {
    media::InstallMediaLog();
    InterruptScope interrupts;
    Plan plan;
    if (int rc = SortPaths(plan); rc != kExitOk) return rc;
    if (int rc = ReadTrees(plan); rc != kExitOk) return rc;
    GuardOutputs(plan);
    if (int rc = LoadFixedReference(plan); rc != kExitOk) return rc;
    // A check of ROOTs takes long: the reference's answer comes first.
    if (!plan.roots.empty())
      if (int rc = CheckFixedReference(plan); rc != kExitOk) return rc;
    if (int rc = FindTargets(plan); rc != kExitOk) return rc;
    if (int rc = CheckOneOutputEach(plan); rc != kExitOk) return rc;
    std::vector<Entry> entries;
    for (const Video& v : plan.targets) {
      if (Interrupted()) break;
      entries.push_back(RecoverOne(v, plan.all, plan.fixed));
      if (entries.back().status == kReferenceFailed) break;
    }
    if (int rc = CheckFixedReference(plan); rc != kExitOk) return rc;
    if (Interrupted()) {
      Error("interrupted");
      return kExitFailed;
    }
    return Report(entries, !plan.roots.empty());
  }

  // FILEs or ROOTs, never both; selection options only with ROOTs.
  int SortPaths(Plan& plan) {
    for (const std::string& p : sel.roots) {
      struct stat st;
      if (stat(p.c_str(), &st) != 0) {
        Error("cannot read %s: %s", p.c_str(), strerror(errno));
        return kExitFailed;
      }
      (S_ISDIR(st.st_mode) ? plan.roots : plan.files).push_back(p);
    }
    if (!plan.files.empty() && !plan.roots.empty())
      throw UsageError{"give either recordings (FILE...) or disk roots (ROOT...), not both", app};
    if (!plan.files.empty() && sel.NarrowsFiles())
      throw UsageError{"--channel, --stream, --from and --to select files of ROOTs; name FILEs alone", app};
    return kExitOk;
  }

  void AddTree(Plan& plan, const fs::path& tree) {
    const std::string t = Canonical(tree.string()).string();
    if (std::find(plan.trees.begin(), plan.trees.end(), t) == plan.trees.end()) plan.trees.push_back(t);
  }

  // The trees read: each ROOT; for a FILE the recording tree it belongs to
  // (or, outside the naming layout, the file itself); the reference's too.
  // Without --reference, the recordings beside each file are candidates.
  int ReadTrees(Plan& plan) {
    std::string err;
    std::vector<std::string> warnings;
    for (const std::string& r : plan.roots) {
      AddTree(plan, r);
      if (!CollectVideos(r, &plan.all, &warnings, &err)) {
        Error("cannot read %s", err.c_str());
        return kExitFailed;
      }
    }
    std::vector<std::string> searched;
    for (const std::string& f : plan.files) {
      Video v;
      std::string name = fs::path(f).filename().string();
      if (!ParseVideo("", name, &v))
        throw UsageError{"'" + name + "' is not a recording name such as C01S01-20200305T140000Z0060S-T.mp4", app};
      v.path = f;
      plan.targets.push_back(v);
      fs::path tree = RecordingTree(f);
      AddTree(plan, tree.empty() ? fs::path(f) : tree);
      if (!reference.empty()) continue;
      const std::string folder = SiblingFolder(f).string();
      if (std::find(searched.begin(), searched.end(), Canonical(folder).string()) != searched.end()) continue;
      searched.push_back(Canonical(folder).string());
      CollectVideos(folder, &plan.all, &warnings, &err);
    }
    if (!reference.empty()) {
      fs::path tree = RecordingTree(reference);
      AddTree(plan, tree.empty() ? fs::path(reference) : tree);
    }
    for (const std::string& w : warnings) WarningText(w);
    return kExitOk;
  }

  // Refuses an output folder inside a tree that is read, or the folder of
  // an input (the rebuilt file takes the input's name).
  void GuardOutputs(const Plan& plan) {
    CheckOutputs(app, plan.trees, {{"-o", out_dir, OutputKind::kFolder}});
    for (const std::string& f : plan.files) {
      const std::string folder = fs::path(f).parent_path().empty() ? "." : fs::path(f).parent_path().string();
      if (SameFolder(out_dir, folder) || Canonical(out_dir) == Canonical(folder))
        throw UsageError{InsideTreeMessage("-o", out_dir, f), app};
    }
  }

  // Two inputs of one name (a disk and its copy) would be rebuilt into one
  // output: refused before any work, naming both.
  int CheckOneOutputEach(const Plan& plan) {
    std::map<std::string, const Video*> by_name;
    for (const Video& v : plan.targets) {
      auto [it, fresh] = by_name.emplace(v.name, &v);
      if (!fresh && Canonical(it->second->path) != Canonical(v.path)) {
        if (int rc = CheckFixedReference(plan); rc != kExitOk) return rc;
        throw UsageError{"'" + it->second->path + "' and '" + v.path + "' would both be rebuilt into " +
                             JoinPath(out_dir, v.name) + "; recover them into different folders (-o)",
                         app};
      }
    }
    return kExitOk;
  }

  // A --reference whose first frames do not decode fails the command.
  int CheckFixedReference(const Plan& plan) {
    std::string err;
    if (!plan.fixed || plan.fixed->Decodes(&err)) return kExitOk;
    Error("--reference %s cannot be used: it %s", reference.c_str(), err.c_str());
    return kExitFailed;
  }

  int LoadFixedReference(Plan& plan) {
    if (reference.empty()) return kExitOk;
    std::string err;
    if (!(plan.fixed = Load(reference, &err))) {
      Error("--reference %s cannot be used: it %s", reference.c_str(), err.c_str());
      return kExitFailed;
    }
    return kExitOk;
  }

  // With ROOTs: every no-index file the check finds in the selection. Its
  // verdicts also serve the search for references; files outside the
  // selection are judged when a reference is looked for among them.
  int FindTargets(Plan& plan) {
    if (plan.roots.empty()) return kExitOk;
    ScanOptions selected;
    sel.Apply(selected, app);
    CheckOptions co;
    co.scan = selected;
    co.scan.roots = plan.roots;
    co.scan.min_gap = 0;
    co.progress = !json;
    CheckReport checked;
    std::string err;
    if (!RunCheck(co, checked, err)) {
      ErrorText(err);
      return kExitFailed;
    }
    for (const CheckedFile& f : checked.files) {
      if (f.file.picture) continue;
      judged[f.file.path] = f.facts;
      if (f.facts.verdict != media::Verdict::kNoIndex) continue;
      Video v;
      if (!ParseVideo("", fs::path(f.file.path).filename().string(), &v)) continue;
      v.path = f.file.path;
      plan.targets.push_back(v);
    }
    return kExitOk;
  }

  int Report(const std::vector<Entry>& entries, bool from_roots) const {
    std::string text = json ? Json(entries) : Text(entries, from_roots);
    fwrite(text.data(), 1, text.size(), stdout);
    int rc = kExitOk;
    for (const Entry& e : entries) {
      if (e.status == "unreadable" || e.status == "unwritable") return kExitFailed;
      if (e.status != "recovered") rc = kExitFindings;
    }
    return rc;
  }

  std::string Json(const std::vector<Entry>& entries) const {
    kwfs::Json doc;
    doc["schema"] = "kwfs-recover/1";
    doc["output"] = out_dir;
    doc["files"] = kwfs::Json::array();
    size_t done = 0;
    for (const Entry& e : entries) {
      kwfs::Json j;
      j["path"] = e.path;
      j["status"] = e.status;
      j["output"] = e.output.empty() ? kwfs::Json() : kwfs::Json(e.output);
      j["named_s"] = e.named_s;
      j["recovered_s"] = std::round(e.recovered_s * 1000) / 1000;
      j["frames"] = e.frames;
      j["keyframes"] = e.keyframes;
      j["reference"] = e.reference.empty() ? kwfs::Json() : kwfs::Json(e.reference);
      j["walk_end"] = e.walk_end.empty() ? kwfs::Json() : kwfs::Json(e.walk_end);
      j["reason"] = e.reason;
      j["audio"] = e.reference.empty() ? kwfs::Json()
                   : e.audio_frames    ? kwfs::Json("recovered")
                   : e.audio_left_out  ? kwfs::Json("left out")
                                       : kwfs::Json("none");
      j["audio_frames"] = e.reference.empty() ? kwfs::Json() : kwfs::Json(e.audio_frames);
      j["skipped_bytes"] = e.skipped;
      j["dropped_frames"] = e.dropped;
      j["frame_times"] = e.status == "recovered" ? kwfs::Json(e.estimated_times ? "estimated" : "exact") : kwfs::Json();
      auto hash = [](const std::string& h) { return h.empty() ? kwfs::Json() : kwfs::Json(h); };
      j["sha256"] = hash(e.input_sha256);
      j["output_sha256"] = hash(e.output_sha256);
      j["reference_sha256"] = hash(e.reference_sha256);
      doc["files"].push_back(j);
      done += e.status == "recovered";
    }
    doc["recovered"] = done;
    doc["not_recovered"] = entries.size() - done;
    return JsonText(doc);
  }

  static std::string Seconds(double s) {
    char buf[32];
    snprintf(buf, sizeof buf, s == std::floor(s) ? "%.0f s" : "%.1f s", s);
    return buf;
  }

  // Paths and the libraries' lines are bytes of the files: shown escaped.
  std::string Text(const std::vector<Entry>& entries, bool from_roots) const {
    std::string t;
    size_t done = 0;
    for (const Entry& e : entries) {
      const std::string path = TerminalText(e.path);
      if (e.status == "recovered") {
        ++done;
        t += path + ": recovered " + Seconds(e.recovered_s) + " of " + Seconds(e.named_s) + " (" +
             std::to_string(e.frames) + " frames, " + std::to_string(e.keyframes) + " keyframes) into " +
             TerminalText(e.output) + "\n";
        t += "  reference: " + TerminalText(e.reference) + "\n";
        t += "  " + TerminalText(e.reason) + "\n";
        if (e.dropped)
          t += "  left out: " + std::to_string(e.dropped) +
               " frames (not whole, or referring to pictures that are lost)\n";
        if (e.estimated_times)
          t += "  frame times: estimated (the reference's frame rate varies; the order is exact)\n";
        if (e.audio_frames) {
          t += "  audio: " + std::to_string(e.audio_frames) + " frames recovered as a second track";
          if (e.audio_runs_taken < e.audio_runs)
            t += " (" + std::to_string(e.audio_runs - e.audio_runs_taken) + " of " + std::to_string(e.audio_runs) +
                 " interleaved runs could not be told apart and are left out)";
          t += "\n";
        } else if (e.audio_left_out) {
          t += "  audio: left out (" + std::to_string(e.skipped) + " interleaved bytes in " + std::to_string(e.skips) +
               " runs stepped over)\n";
        }
      } else {
        size_t at = t.size();
        t += path + ": not recovered (" + e.status + "): " + TerminalText(e.reason) + "\n";
        Paint(t, at, Hue::kDamaged);
      }
    }
    if (entries.empty())
      t += from_roots ? "no file without an index in the selection\n" : "";
    else
      t += std::to_string(done) + " of " + std::to_string(entries.size()) + " files recovered into " +
           TerminalText(out_dir) + "\n";
    return t;
  }
};

}  // namespace

Command* AddRecover(CLI::App& parent) { return new Recover(parent); }

}  // namespace kwfs

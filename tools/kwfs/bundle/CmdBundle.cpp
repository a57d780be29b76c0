// kwfs bundle ROOT... --channel LIST --from T --to T -o DIR: the window of
// several cameras as one folder that proves itself; kwfs verify DIR: the
// proof (Bundle.h).
#include <cstdio>

#include "bundle/Bundle.h"
#include "cli/Commands.h"
#include "cli/Diagnostics.h"
#include "cli/Progress.h"
#include "cli/Selection.h"
#include "fs/AtomicFile.h"
#include "fs/Interrupt.h"
#include "media/MediaLog.h"
#include "scan/ScanReport.h"

namespace kwfs {
namespace {

// Registers the bundle and verify subcommands and turns their parsed options into calls to
// WriteBundle and VerifyBundle. Each constructor binds options to the object's own fields, so
// parsing must finish before Run reads them. Run then fills an options or result struct, hands it
// to the library call, and passes that call's status back as its own result, whichever way the
// output is printed.
struct Bundle : Command {
  Selection sel;
  std::string out, case_id, operator_name, note, key;
  bool recover = false;
  // The command line as given, copied into the options as `command`; no option is bound to it.
  std::vector<std::string> args;

  Bundle(CLI::App& parent, std::vector<std::string> argv) : args(std::move(argv)) {
    app = parent.add_subcommand("bundle", kAboutBundle);
    SelectionSpec takes;
    takes.roots_help = "a disk's root folder (several: the footage of every disk)";
    takes.roots_required = true;
    takes.channel_required = true;
    takes.window_required = true;
    takes.type_option = false;
    takes.tz_help = "time zone of --from, --to and the times shown: a name, UTC, or +08:00";
    sel.Add(app, takes);
    app->add_option("-o,--out", out, "the bundle folder to write (it must not exist)")->required();
    app->add_option("--case", case_id, "the case this bundle is for, recorded in the manifest");
    app->add_option("--operator", operator_name, "who makes the bundle, recorded in the manifest");
    app->add_option("--note", note, "a note recorded in the manifest");
    app->add_flag("--recover", recover, "also rebuild the window's recordings left without an index");
    app->add_option("--sign", key, "sign SHA256SUMS with this Ed25519 private key (PEM)");
  }

  int Run() override {
    BundleOptions o;
    Window w;
    sel.ApplyWindow(o.zone, w, app);
    o.from = w.from, o.to = w.to;
    o.channels = sel.ChannelSet(app);
    o.streams = sel.StreamSet(app);
    o.min_gap = sel.MinGap(app);
    // Both the final folder and its ".part" sibling are tested against every root before
    // WriteBundle is called. With root /disk1, -o /disk1/b ends in a usage error.
    for (const std::string& p : {out, out + ".part"})
      if (const std::string* root = TreeHolding(p, sel.roots)) throw UsageError{InsideTreeMessage("-o", p, *root), app};
    o.roots = sel.roots;
    o.out = out;
    o.case_id = case_id, o.operator_name = operator_name, o.note = note;
    o.recover = recover;
    o.sign_key = key;
    o.command = args;
    media::InstallMediaLog();
    // Stays in force until Run returns, so it spans the whole of WriteBundle.
    InterruptScope scope;
    BundleResult r;
    int status;
    {
      // Bytes copied and written against an estimate that grows as the
      // derived files become known; the writer calls this under its lock.
      ProgressLine line("bundling", ProgressLine::kBytes, 0, true);
      // The total is set before the count on each call, because the estimate can grow between
      // calls. The lambda holds `line` by reference, so the line must outlive the write.
      status = WriteBundle(o, r, [&](const BundleProgress& p) {
        line.SetTotal(p.total);
        line.Update(p.done);
      });
      line.Done();
    }
    // Only kExitFailed stops here; any other status still prints the notes and the summary, then
    // is returned unchanged.
    if (status == kExitFailed) {
      ErrorText(r.error);
      return status;
    }
    for (const std::string& n : r.notes) WarningText(n);
    // The strings behind these c_str() calls are temporaries that live until printf returns, so
    // the pointers must not be stored in variables first.
    printf("%s: %zu original(s), %zu playable part(s), %zu rebuilt, %s%s\n", out.c_str(), r.originals, r.playable,
           r.recovered, HumanBytes(r.bytes).c_str(),
           r.fingerprint.empty() ? "" : (", signed by key " + r.fingerprint).c_str());
    return status;
  }
};

struct Verify : Command {
  std::string dir, key;
  bool json = false;

  explicit Verify(CLI::App& parent) {
    app = parent.add_subcommand("verify", kAboutVerify);
    app->add_option("DIR", dir, "a bundle folder written by kwfs bundle")->required();
    app->add_option("--key", key, "the signer's Ed25519 public key (PEM): the signature must be by it");
    app->add_flag("--json", json, "the result as JSON (schema kwfs-verify/1)");
  }

  int Run() override {
    VerifyResult v;
    int status = VerifyBundle(dir, key, v);
    // With --json a failure falls through, so a JSON reader still gets a result on standard
    // output; in text mode the findings go out as errors instead.
    if (status == kExitFailed && !json) {
      for (const VerifyFinding& f : v.findings) ErrorText(f.detail);
      return status;
    }
    std::string text = json ? VerifyJson(dir, v) : VerifyText(dir, v);
    // Written by length, so a percent sign in a path is not taken as a format.
    fwrite(text.data(), 1, text.size(), stdout);
    return status;
  }
};

}  // namespace

// The options point into the new object, so the caller must keep it alive until parsing and Run
// are over.
Command* AddBundle(CLI::App& parent, const std::vector<std::string>& args) { return new Bundle(parent, args); }
Command* AddVerify(CLI::App& parent) { return new Verify(parent); }

}  // namespace kwfs

// kwfs serve ROOT... [--bind ADDR] [--port N] [--out DIR] [--open]: the
// trees' footage in a local web page (Serve.h).
#include <thread>

#include "cli/Commands.h"
#include "cli/Diagnostics.h"
#include "cli/Selection.h"
#include "cli/TextEscape.h"
#include "fs/AtomicFile.h"
#include "scan/ScanCollector.h"
#include "serve/Serve.h"

namespace kwfs {
namespace {

// Turns the command line into ServeOptions and hands them to RunServe. The constructor registers
// the options, writing most of them straight into `o` as they are parsed; Run then fills in what
// needs work first: the zone, roots and number sets from `sel`, the cache size in bytes and the
// thread count. Run refuses a bad --out before the server starts.
struct ServeCmd : Command {
  Selection sel;
  ServeOptions o;
  size_t cache_mb = 64;

  explicit ServeCmd(CLI::App& parent) {
    app = parent.add_subcommand("serve", kAboutServe);
    SelectionSpec takes;
    takes.roots_help = "a disk's root folder (several: every disk's footage)";
    takes.roots_required = true;
    takes.window_option = false;
    takes.type_option = false;
    takes.min_gap_option = false;
    takes.tz_help = "time zone of the times shown: a name (Europe/Berlin), UTC, or +08:00";
    sel.Add(app, takes);
    app->add_option("--bind", o.bind, "address to listen on (default 127.0.0.1; any other than loopback is warned of)");
    app->add_option("--port", o.port, "port to listen on (default: a free one)")->check(CLI::Range(0, 65535));
    app->add_option("--out", o.out, "folder for rebuilt files and exports, outside every ROOT (default kwfs-exports)");
    app->add_option("--cache-mb", cache_mb, "memory for thumbnails, in MiB (default 64)")->check(CLI::Range(1, 4096));
    app->add_flag("--open", o.open, "open the address in the desktop's browser (xdg-open)");
  }

  int Run() override {
    Window w;
    // Called for the zone: the window option is switched off above, so `w` is not used further.
    sel.ApplyWindow(o.zone, w, app);
    o.roots = sel.roots;
    o.channels = sel.ChannelSet(app);
    o.streams = sel.StreamSet(app);
    if (o.out.empty()) throw UsageError{"--out: name a folder", app};
    // Exports and rebuilt files are written under --out, so a folder inside a ROOT would change
    // the footage tree.
    if (const std::string* root = TreeHolding(o.out, o.roots))
      throw UsageError{InsideTreeMessage("--out", o.out, *root), app};
    // An address beyond loopback is warned of but still served.
    if (!IsLoopback(o.bind))
      Warning("listening on %s: anyone who can reach it and has the token sees the footage", o.bind.c_str());
    // MiB to bytes: 64 becomes 67108864.
    o.thumb_cache_bytes = cache_mb << 20;
    o.threads = std::max(1u, Cores());
    return RunServe(o);
  }
};

}  // namespace

Command* AddServe(CLI::App& parent) { return new ServeCmd(parent); }

}  // namespace kwfs

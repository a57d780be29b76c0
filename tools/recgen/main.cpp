// kwfs-recgen: a shell front for the recording generator.
//
//   kwfs-recgen write OUT.mp4 [--start 2020-03-05T14:00:00Z] [--duration 60] [--fps 5[/1]]
//                             [--size 160x90] [--gop 10] [--bframes] [--audio]
//                             [--layout end|front|frag] [--timescale N]
//   kwfs-recgen stamps FILE          one line per frame: pts_ms stamp_ms key
//   kwfs-recgen picture OUT.jpg [--start TIME] [--size 32x32]
//   kwfs-recgen cut FILE BYTES | zero FILE KEEP | empty FILE | random FILE BYTES SEED | kill FILE BYTES
//   kwfs-recgen name CHANNEL STREAM START NAMED_S [TYPE]
#include "Recgen.h"

#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <string>

extern "C" {
#include <libavutil/log.h>
}

namespace {

// The result becomes the exit status: 1 for a bad command line, 2 for an operation that failed,
// and 3, from Stamps, for a file that was read with errors.
int Usage() {
  std::fprintf(
      stderr,
      "usage: kwfs-recgen write OUT.mp4 [--start TIME] [--duration S] [--fps N[/D]] [--size WxH]\n"
      "                   [--gop N] [--bframes] [--audio] [--layout end|front|frag] [--timescale N]\n"
      "       kwfs-recgen stamps FILE\n"
      "       kwfs-recgen picture OUT.jpg [--start TIME] [--size WxH]\n"
      "       kwfs-recgen cut FILE BYTES | zero FILE KEEP | empty FILE | random FILE BYTES SEED | kill FILE BYTES\n"
      "       kwfs-recgen name CHANNEL STREAM TIME NAMED_S [TYPE]\n"
      "TIME: YYYY-MM-DDTHH:MM:SS[Z] (UTC)\n");
  return 1;
}

// All six fields must be present. Whatever follows the seconds, such as the optional Z, is not
// looked at, and `ms` is left alone on failure.
bool ParseTime(const char* s, int64_t* ms) {
  int y, mo, d, h, mi, se;
  if (std::sscanf(s, "%4d-%2d-%2dT%2d:%2d:%2d", &y, &mo, &d, &h, &mi, &se) != 6) return false;
  *ms = recgen::UtcMs(y, mo, d, h, mi, se);
  return true;
}

// Takes the whole string or nothing, so "12k" is turned down.
bool ParseU64(const char* s, uint64_t* v) {
  char* end = nullptr;
  // strtoull reports overflow only through errno and never clears it, so an old value would look
  // like a failure.
  errno = 0;
  *v = std::strtoull(s, &end, 10);
  // `end != s` catches text without digits. The minus sign needs its own test, because strtoull
  // accepts it and wraps the value round to a huge one.
  return end != s && *end == '\0' && errno == 0 && s[0] != '-';
}

// main passes its arguments from the third on, so argv[0] here is the output path and the options
// start at 1.
int Write(int argc, char** argv) {
  if (argc < 1) return Usage();
  recgen::Recording r;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    // The two flags without a value are handled before the check on `v`, so either can stand last
    // on the line.
    if (a == "--bframes") {
      r.bframes = true;
      continue;
    }
    if (a == "--audio") {
      r.audio = true;
      continue;
    }
    if (!v) return Usage();
    // Steps over the value, so the loop does not read it as an option.
    ++i;
    if (a == "--start") {
      if (!ParseTime(v, &r.start_ms)) return Usage();
    } else if (a == "--duration") {
      r.duration_s = std::atof(v);
    } else if (a == "--fps") {
      // One number is enough: "5" leaves `fps_den` at its default of 1, while "30000/1001" sets
      // both.
      if (std::sscanf(v, "%d/%d", &r.fps_num, &r.fps_den) < 1) return Usage();
    } else if (a == "--size") {
      if (std::sscanf(v, "%dx%d", &r.width, &r.height) != 2) return Usage();
    } else if (a == "--gop") {
      // Text that is not a number gives 0, which WriteRecording refuses; that ends with status 2
      // instead of the usage text.
      r.gop = std::atoi(v);
    } else if (a == "--timescale") {
      r.track_timescale = std::atoi(v);
    } else if (a == "--layout") {
      const std::string l = v;
      if (l == "end")
        r.layout = recgen::Layout::kIndexAtEnd;
      else if (l == "front")
        r.layout = recgen::Layout::kIndexAtFront;
      else if (l == "frag")
        r.layout = recgen::Layout::kFragmented;
      else
        return Usage();
    } else {
      return Usage();
    }
  }
  std::string err;
  if (!recgen::WriteRecording(argv[0], r, &err)) {
    std::fprintf(stderr, "kwfs-recgen: %s\n", err.c_str());
    return 2;
  }
  return 0;
}

// Frames go to stdout and complaints to stderr, so a script can read the list even from a damaged
// file and learn of the damage from the status.
int Stamps(const char* path) {
  const recgen::Stamps s = recgen::ReadStamps(path);
  if (!s.opened) {
    std::fprintf(stderr, "kwfs-recgen: %s: %s\n", path, s.error.c_str());
    return 2;
  }
  for (const recgen::Frame& f : s.frames)
    std::printf("%lld %lld %d\n", static_cast<long long>(f.pts_ms), static_cast<long long>(f.stamp_ms), f.key ? 1 : 0);
  if (s.decode_errors)
    std::fprintf(stderr, "kwfs-recgen: %s: %d decode errors: %s\n", path, s.decode_errors, s.error.c_str());
  return s.decode_errors ? 3 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Runs before any generator call. QuietLibraryLog then finds a level other than the default and
  // changes nothing.
  av_log_set_level(AV_LOG_QUIET);
  if (argc < 3) return Usage();
  const std::string cmd = argv[1];
  const char* file = argv[2];
  std::string err;
  bool ok = false;
  uint64_t n = 0, seed = 0;
  if (cmd == "write") return Write(argc - 2, argv + 2);
  // With a wrong number of arguments the command matches no branch further down either, and ends
  // in the usage text.
  if (cmd == "stamps" && argc == 3) return Stamps(file);
  if (cmd == "picture") {
    int64_t at = 0;
    int w = 32, h = 32;
    // Options come in pairs from index 3. An unknown name or a value that does not parse skips
    // both `continue` lines and reaches Usage.
    for (int i = 3; i + 1 < argc; i += 2) {
      const std::string a = argv[i];
      if (a == "--start" && ParseTime(argv[i + 1], &at)) continue;
      if (a == "--size" && std::sscanf(argv[i + 1], "%dx%d", &w, &h) == 2) continue;
      return Usage();
    }
    // Complete pairs make argc odd (3, 5, 7). An even count means the last option has no value,
    // which the loop above passes over without noticing.
    if (argc % 2 == 0) return Usage();
    ok = recgen::WritePicture(file, w, h, at, &err);
  } else if (cmd == "cut" && argc == 4 && ParseU64(argv[3], &n))
    ok = recgen::CutAt(file, n, &err);
  else if (cmd == "zero" && argc == 4 && ParseU64(argv[3], &n))
    ok = recgen::ZeroTail(file, n, &err);
  else if (cmd == "empty" && argc == 3)
    ok = recgen::MakeEmpty(file, &err);
  else if (cmd == "random" && argc == 5 && ParseU64(argv[3], &n) && ParseU64(argv[4], &seed))
    ok = recgen::WriteRandom(file, n, static_cast<uint32_t>(seed), &err);
  else if (cmd == "kill" && argc == 4 && ParseU64(argv[3], &n))
    ok = recgen::KillWriter(file, n, &err);
  else if (cmd == "name" && (argc == 6 || argc == 7)) {
    int64_t ms;
    if (!ParseTime(argv[4], &ms)) return Usage();
    // Prints the name with its folders: "name 1 2 2020-03-05T14:00:00Z 60" gives
    // video/20200305/14/C01S02-20200305T140000Z0060S-T.mp4. Only the first letter of TYPE is used.
    std::printf("%s\n", recgen::RecordingName(std::atoi(argv[2]), std::atoi(argv[3]), ms, std::atoi(argv[5]),
                                              argc == 7 ? argv[6][0] : 'T', true)
                            .c_str());
    return 0;
  } else
    return Usage();
  if (!ok) {
    std::fprintf(stderr, "kwfs-recgen: %s\n", err.c_str());
    return 2;
  }
  return 0;
}

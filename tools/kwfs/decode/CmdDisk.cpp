// kwfs disk NAME | kwfs disk --build TYPE PATH: disk names both ways.
// kwfs uri URI: the CUID and the file id of a kwfs URI.
#include <cstdio>
#include <cstring>

#include <zeravure/zeravure.h>

#include "cli/Commands.h"
#include "cli/Diagnostics.h"
#include "cli/Json.h"

namespace kwfs {
namespace {

// Used for messages and output alike, so a value outside the three types shows as "?" and does not
// fail.
const char* TypeName(uint32_t t) {
  switch (t) {
    case KWFS_DISK_STD: return "STD";
    case KWFS_DISK_ATA: return "ATA";
    case KWFS_DISK_FAT: return "FAT";
    default: return "?";
  }
}

// The parser reports the path of ATA and FAT disks on the console as well;
// the command prints its own lines instead.
void Quiet(const char*, void*) {}

// Turns a null string into "", since both printf's %s and the JSON values need a real pointer. The
// result points into `s` and lasts no longer than it does.
const char* Text(const CKWString& s) { return s.GetString() ? s.GetString() : ""; }

// One command for both directions: Run checks which of NAME and --build was given and hands over
// to Build or Parse.
struct Disk : Command {
  std::string name;
  std::vector<std::string> build;
  bool json = false;

  explicit Disk(CLI::App& parent) {
    app = parent.add_subcommand("disk", "Decode a disk name, or build one with --build TYPE PATH");
    app->add_option("NAME", name, "a disk name, such as /disk=STD\"/srv/rec\" or /disk=ATA3");
    // expected(2) makes CLI11 refuse any other count, so `build` is either empty or holds exactly
    // the two values Build indexes.
    app->add_option("--build", build, "TYPE (STD, ATA, FAT or 1, 2, 5) and the host PATH")->expected(2);
    app->add_flag("--json", json, "one JSON object");
  }

  static bool TypeOf(const std::string& s, uint32_t& t) {
    if (s == "STD" || s == "1")
      t = KWFS_DISK_STD;
    else if (s == "ATA" || s == "2")
      t = KWFS_DISK_ATA;
    else if (s == "FAT" || s == "5")
      t = KWFS_DISK_FAT;
    else
      return false;
    return true;
  }

  int Build() {
    uint32_t type = 0;
    if (!TypeOf(build[0], type)) throw UsageError{"--build: TYPE must be STD, ATA or FAT (1, 2 or 5)", app};
    CKWString out;
    int rc = KWFSDiskNameBuild("kwfs", &out, build[1].c_str(), type);
    if (rc != 0) {
      // The hint about drive paths is added for ATA and FAT only; an STD disk is named by a
      // folder.
      Error("cannot build the %s disk name of '%s' (%d)%s", TypeName(type), build[1].c_str(), rc,
            type == KWFS_DISK_STD ? "" : ": the path must be a drive path such as \\\\.\\PhysicalDrive3");
      return kExitFailed;
    }
    if (json)
      fputs(JsonText(Json{{"type", TypeName(type)}, {"type_value", type}, {"name", Text(out)}}).c_str(), stdout);
    else
      printf("%s\n", Text(out));
    return kExitOk;
  }

  int Parse() {
    CKWString out;
    uint32_t type = 0;
    KWSetPrintSink(Quiet, nullptr);
    int rc = KWFSDiskNameParse("kwfs", name.c_str(), &out, &type);
    // The sink is set for the whole process, so it is taken out right after the call, before
    // either error below can return.
    KWSetPrintSink(nullptr, nullptr);
    if (rc != 0) {
      Error("'%s' is a malformed disk name (%d)", name.c_str(), rc);
      return kExitFailed;
    }
    // A return code of 0 is not enough: text that is no disk name at all parses without error but
    // leaves the type at 0. It gets its own message, apart from a malformed name.
    if (type == 0) {
      Error("'%s' is not a disk name (they begin /disk=STD\", /disk=ATA or /disk=FAT32_)", name.c_str());
      return kExitFailed;
    }
    if (json)
      fputs(JsonText(Json{{"name", name}, {"type", TypeName(type)}, {"type_value", type}, {"path", Text(out)}}).c_str(),
            stdout);
    else
      printf("type  %s (%u)\npath  %s\n", TypeName(type), type, Text(out));
    return kExitOk;
  }

  int Run() override {
    // NAME cannot be marked required, because --build stands without it. The two refusals here
    // take the place of that check.
    if (!build.empty() && !name.empty()) throw UsageError{"give either NAME or --build TYPE PATH", app};
    if (!build.empty()) return Build();
    if (name.empty()) throw UsageError{"give a disk NAME or --build TYPE PATH", app};
    return Parse();
  }
};

// "YYYYMMDDTHHMMSSZ" of a descriptor's file name, as "2020-03-05T14:00:00Z".
bool FileTime(const char* p, std::string& out) {
  // Stops at the first character that does not fit, the terminating zero included, so a short
  // string is not read past its end. Only the shape is checked, not whether month or hour exist.
  for (int i = 0; i < 16; ++i) {
    const bool digit = p[i] >= '0' && p[i] <= '9';
    if ((i == 8 ? p[i] != 'T' : i == 15 ? p[i] != 'Z' : !digit)) return false;
  }
  char buf[32];
  // The precisions cut fixed fields out of `p`, and the offsets step over the T at index 8:
  // "20200305T140000Z" gives 2020, 03, 05, then 14, 00, 00 from index 9 on.
  snprintf(buf, sizeof buf, "%.4s-%.2s-%.2sT%.2s:%.2s:%.2sZ", p, p + 4, p + 6, p + 9, p + 11, p + 13);
  out = buf;
  return true;
}

// The parts of a kwfs URI, in either form the library builds:
//   kwfs://HOST/cuid=CUID&file-id=ID          (CKWFileDesc::GetKWFSUri)
//   BASE&filename=ID-START-STOP, BASE&filename=ID
//                                               (CKWFileDesc::Setup with a base)
struct UriParts {
  // `start` and `stop` are filled only by the &filename= form with times, `cuid` only by the
  // &file-id= form.
  std::string host, cuid, start, stop, form;
  bool have_cuid = false;
  tag_KWFILEAVID id{};
};

// Reads `uri` into `parts`; false with the refused part named in `err`.
bool ReadUri(const std::string& uri, UriParts& parts, std::string& err) {
  if (strncmp(uri.c_str(), "kwfs://", 7) != 0 && strncmp(uri.c_str(), "KWFS://", 7) != 0) {
    err = "'" + uri + "' is not a kwfs URI: it does not begin with kwfs://";
    return false;
  }
  CKWUrl url(uri.c_str());
  parts.host = url.m_host ? url.m_host : "";
  const size_t after_host = uri.find('/', 7);
  const std::string rest = after_host == std::string::npos ? "" : uri.substr(after_host + 1);
  const char* expect =
      "after the host it needs cuid=CUID&file-id=DD_PP_BBBB_CC_SS_FFFF or &filename=DD_PP_BBBB_CC_SS_FFFF";
  const size_t file_id = rest.find("&file-id="), file_name = rest.find("&filename=");
  // This form is tried first, so a URI with both keys is read by its file id. The id comes from
  // `url`; `text`, cut after the 9 characters of "&file-id=", serves the message only.
  if (file_id != std::string::npos) {
    parts.form = "file-id";
    const std::string text = rest.substr(file_id + 9);
    if (CKWFileDesc::GetKWFSFileID(url, parts.id) != 0) {
      err = "'" + uri + "': the file id '" + text + "' after &file-id= is not six numbers DD_PP_BBBB_CC_SS_FFFF";
      return false;
    }
    CKWString cuid;
    if (CKWFileDesc::GetCUID(url, cuid) != 0) {
      err = "'" + uri + "': no cuid= before &file-id= (" + expect + ")";
      return false;
    }
    parts.have_cuid = true;
    parts.cuid = Text(cuid);
    return true;
  }
  if (file_name != std::string::npos) {
    parts.form = "filename";
    const std::string text = rest.substr(file_name + 10);
    // On success `end` points into `text` behind the parsed id, so `text` has to outlive the
    // checks below.
    const char* end = nullptr;
    if (!KWFSFileIDParse(text.c_str(), parts.id, &end)) {
      err = "'" + uri + "': the file id '" + text + "' after &filename= is not six numbers DD_PP_BBBB_CC_SS_FFFF";
      return false;
    }
    if (*end == 0) return true;  // a picture: the file id alone
    // The tail is 34 characters: a dash, 16 for the start (1 to 16), a dash at 17, 16 for the stop
    // (18 to 33), then the end. The order of the tests matters: each FileTime proves its 16
    // characters exist before the next index is read.
    if (!(end[0] == '-' && FileTime(end + 1, parts.start) && end[17] == '-' && FileTime(end + 18, parts.stop) &&
          end[34] == 0)) {
      err = "'" + uri + "': '" + end + "' after the file id of &filename= is not -YYYYMMDDTHHMMSSZ-YYYYMMDDTHHMMSSZ";
      return false;
    }
    return true;
  }
  err = "'" + uri + "' is no kwfs file URI: " + expect;
  return false;
}

// Run lets ReadUri do all the checking, then prints the parts as one JSON object or as text lines.
struct Uri : Command {
  std::string uri;
  bool json = false;

  explicit Uri(CLI::App& parent) {
    app = parent.add_subcommand("uri", "Show the CUID and the file id of a kwfs URI");
    app->add_option("URI", uri, "such as kwfs://localhost/cuid=ab12&file-id=01_00_0012_03_00_0100")->required();
    app->add_flag("--json", json, "one JSON object");
  }

  int Run() override {
    UriParts u;
    std::string err;
    if (!ReadUri(uri, u, err)) {
      ErrorText(err);
      return kExitFailed;
    }
    char text[KWFS_FILEID_TEXT_SIZE + 8] = "";
    KWFSFileIDFormat(u.id, text, sizeof text);
    const tag_KWFILEAVID& id = u.id;
    if (json) {
      // A missing CUID is written as null, so a reader can tell it from an empty one.
      Json j{{"uri", uri}, {"host", u.host}, {"cuid", u.have_cuid ? Json(u.cuid) : Json(nullptr)}};
      j["file_id"] = Json{{"text", text},      {"disk", id.IDD},   {"idp", id.IDP}, {"block", id.IDB},
                          {"channel", id.IDC}, {"stream", id.IDS}, {"file", id.IDF}};
      // After a successful ReadUri both times are set or neither is, so testing `start` covers
      // `stop` as well.
      if (!u.start.empty()) {
        j["start"] = u.start;
        j["stop"] = u.stop;
      }
      fputs(JsonText(j).c_str(), stdout);
    } else {
      printf("host     %s\n", u.host.c_str());
      printf("cuid     %s\n", u.have_cuid ? u.cuid.c_str() : "(none: a descriptor's &filename= URI has no CUID)");
      printf("file id  %s\n", text);
      // The id counts channels and streams from 0, the names from 1: 01_00_0012_03_00_0100 prints
      // channel 3 (C04 in names) and stream 0 (S01). The JSON form gives only the numbers from 0.
      printf("  disk %u, IDP %u, block %u, channel %u (C%02u in names), stream %u (S%02u), file %u\n", id.IDD, id.IDP,
             id.IDB, id.IDC, id.IDC + 1u, id.IDS, id.IDS + 1u, id.IDF);
      if (!u.start.empty()) printf("times    %s to %s\n", u.start.c_str(), u.stop.c_str());
    }
    return kExitOk;
  }
};

}  // namespace

// The options registered on the parser refer to fields of this object, so it must live until
// parsing and Run are over; nothing here deletes it.
Command* AddDisk(CLI::App& parent) { return new Disk(parent); }
Command* AddUri(CLI::App& parent) { return new Uri(parent); }

}  // namespace kwfs

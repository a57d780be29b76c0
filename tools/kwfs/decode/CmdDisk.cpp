// kwfs disk NAME | kwfs disk --build TYPE PATH: disk names both ways.
// kwfs uri URI: the CUID and the file id of a kwfs URI.
#include <cstdio>
#include <cstring>

#include <zeravure/zeravure.h>

#include "cli/Commands.h"
#include "cli/Json.h"

namespace kwfs {
namespace {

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

const char* Text(const CKWString& s) { return s.GetString() ? s.GetString() : ""; }

struct Disk : Command {
  std::string name;
  std::vector<std::string> build;
  bool json = false;

  explicit Disk(CLI::App& parent) {
    app = parent.add_subcommand("disk", "Decode a disk name, or build one with --build TYPE PATH");
    app->add_option("NAME", name, "a disk name, such as /disk=STD\"/srv/rec\" or /disk=ATA3");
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
      fprintf(stderr, "kwfs: cannot build the %s disk name of '%s' (%d)%s\n", TypeName(type), build[1].c_str(), rc,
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
    KWSetPrintSink(nullptr, nullptr);
    if (rc != 0) {
      fprintf(stderr, "kwfs: '%s' is a malformed disk name (%d)\n", name.c_str(), rc);
      return kExitFailed;
    }
    if (type == 0) {
      fprintf(stderr, "kwfs: '%s' is not a disk name (they begin /disk=STD\", /disk=ATA or /disk=FAT32_)\n",
              name.c_str());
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
    if (!build.empty() && !name.empty()) throw UsageError{"give either NAME or --build TYPE PATH", app};
    if (!build.empty()) return Build();
    if (name.empty()) throw UsageError{"give a disk NAME or --build TYPE PATH", app};
    return Parse();
  }
};

struct Uri : Command {
  std::string uri;
  bool json = false;

  explicit Uri(CLI::App& parent) {
    app = parent.add_subcommand("uri", "Show the CUID and the file id of a kwfs URI");
    app->add_option("URI", uri, "such as kwfs://localhost/cuid=ab12&file-id=01_00_0012_03_00_0100")->required();
    app->add_flag("--json", json, "one JSON object");
  }

  int Run() override {
    if (strncmp(uri.c_str(), "kwfs://", 7) != 0 && strncmp(uri.c_str(), "KWFS://", 7) != 0) {
      fprintf(stderr, "kwfs: '%s' is not a kwfs URI (kwfs://HOST/cuid=...&file-id=...)\n", uri.c_str());
      return kExitFailed;
    }
    CKWUrl url(uri.c_str());
    CKWString cuid;
    tag_KWFILEAVID id;
    memset(&id, 0, sizeof id);
    int rc_cuid = CKWFileDesc::GetCUID(url, cuid);
    int rc_id = CKWFileDesc::GetKWFSFileID(url, id);
    if (rc_cuid != 0 && rc_id != 0) {
      fprintf(stderr,
              "kwfs: '%s' is no kwfs file URI: after the host it needs cuid=CUID&file-id=DD_PP_BBBB_CC_SS_FFFF\n",
              uri.c_str());
      return kExitFailed;
    }
    char text[KWFS_FILEID_TEXT_SIZE + 8] = "";
    if (rc_id == 0) KWFSFileIDFormat(id, text, sizeof text);
    if (json) {
      Json j{{"uri", uri}, {"host", url.m_host}, {"cuid", rc_cuid == 0 ? Json(Text(cuid)) : Json(nullptr)}};
      if (rc_id == 0)
        j["file_id"] = Json{{"text", text},      {"disk", id.IDD},   {"idp", id.IDP}, {"block", id.IDB},
                            {"channel", id.IDC}, {"stream", id.IDS}, {"file", id.IDF}};
      else
        j["file_id"] = nullptr;
      fputs(JsonText(j).c_str(), stdout);
    } else {
      printf("host     %s\n", url.m_host);
      printf("cuid     %s\n", rc_cuid == 0 ? Text(cuid) : "(none: no cuid= followed by &file-id=)");
      if (rc_id == 0) {
        printf("file id  %s\n", text);
        printf("  disk %u, IDP %u, block %u, channel %u (C%02u in names), stream %u (S%02u), file %u\n", id.IDD, id.IDP,
               id.IDB, id.IDC, id.IDC + 1u, id.IDS, id.IDS + 1u, id.IDF);
      } else {
        printf("file id  (none: no &file-id= with six numbers)\n");
      }
    }
    return rc_cuid == 0 && rc_id == 0 ? kExitOk : kExitFailed;
  }
};

}  // namespace

Command* AddDisk(CLI::App& parent) { return new Disk(parent); }
Command* AddUri(CLI::App& parent) { return new Uri(parent); }

}  // namespace kwfs

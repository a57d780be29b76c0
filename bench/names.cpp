// Recording file names: building video and picture path names and parsing
// bare names back, against a plain snprintf / sscanf loop of the same
// patterns (the peer), measured in the same run. Both sides take the
// duration from the same time arithmetic, so the figures compare the names.
//
// Compare BM_<x> with BM_<x>_Peer: ns per name is the time per iteration.
#include <zeravure/KWFSMp4File.h>

#include <benchmark/benchmark.h>

#include "foundation/PackedTime.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Both sides of a pair step through these records with i++ % kRecords, so the names vary while the
// inputs stay in memory.
constexpr int kRecords = 256;

// Builds the records by arithmetic on the index alone, so the library and its peer get identical
// input in any run.
std::vector<tag_KWFILEAVINFO> Videos() {
  std::vector<tag_KWFILEAVINFO> v(kRecords);
  for (int i = 0; i < kRecords; ++i) {
    tag_KWFILEAVINFO& r = v[i];
    r = {};
    r.id.IDC = (uint8_t)(i % 32);
    r.id.IDS = (uint8_t)(i % 2);
    // The day stays within 1 to 28, valid in any month. Record 5 starts 2025-06-06 05:05:35 and
    // stops at 05:10:15, 280 seconds later.
    r.TimeStart = KWMakePKTime(2020 + i % 8, 1 + i % 12, 1 + i % 28, i % 24, i % 60, (i * 7) % 60);
    r.TimeStop = KWMakePKTime(2020 + i % 8, 1 + i % 12, 1 + i % 28, i % 24, (i + 5) % 60, (i * 3) % 60);
    // Cycles through the single bits 1, 2, 4, 8 and 16, so all the branches of Suffix get used.
    r.Type = (uint16_t)(1u << (i % 5));
  }
  return v;
}

// Picture i takes its id, time and type from video i, so the two kinds of name differ in pattern,
// not in data.
std::vector<tag_KWPIC> Pictures() {
  std::vector<tag_KWPIC> v(kRecords);
  const std::vector<tag_KWFILEAVINFO> videos = Videos();
  for (int i = 0; i < kRecords; ++i) {
    v[i] = {};
    v[i].id = videos[i].id;
    v[i].Time = videos[i].TimeStart;
    v[i].Type = videos[i].Type;
  }
  return v;
}

// Returns 512 names, 256 videos followed by 256 pictures. The false argument leaves out the
// folders, since the parsers expect a name that begins with C. Copying into std::string lets s be
// reused.
std::vector<std::string> Names() {
  std::vector<std::string> names;
  CKWString s;
  for (tag_KWFILEAVINFO& r : Videos()) {
    CKWFSMp4File::BuildMp4AVFileName(s, &r, false);
    names.push_back(s.GetString());
  }
  for (tag_KWPIC& r : Pictures()) {
    CKWFSMp4File::BuildMp4JpgFilename(s, &r, false);
    names.push_back(s.GetString());
  }
  return names;
}

// These helpers unpack the whole packed time on each call and keep one field.
int Year(PKTIME v) { return kwpt::Unpack(v).year; }
int Month(PKTIME v) { return kwpt::Unpack(v).month; }
int Day(PKTIME v) { return kwpt::Unpack(v).day; }
int Hour(PKTIME v) { return kwpt::Unpack(v).hour; }
int Minute(PKTIME v) { return kwpt::Unpack(v).minute; }
int Second(PKTIME v) { return kwpt::Unpack(v).second; }

const char* Suffix(uint16_t type, bool video) {
  switch (type) {
    case 1: return video ? "T.mp4" : "T.jpg";
    case 2: return video ? "A.mp4" : "A.jpg";
    case 4: return video ? "M.mp4" : "M.jpg";
    case 16: return video ? "H.mp4" : "H.jpg";
    // Matching is by exact value, not by bit: 8 lands here, and so would a combination such as 3.
    default: return video ? "N.mp4" : "N.jpg";
  }
}

void BM_BuildVideoPath(benchmark::State& state) {
  std::vector<tag_KWFILEAVINFO> records = Videos();
  CKWString out;
  size_t i = 0;
  for (auto _ : state) {
    CKWFSMp4File::BuildMp4AVFileName(out, &records[i++ % kRecords], true);
    benchmark::DoNotOptimize(out.GetString());
  }
  // One iteration handles one name, so the reported items per second are names per second.
  state.SetItemsProcessed(state.iterations());
}

void BM_BuildVideoPath_Peer(benchmark::State& state) {
  std::vector<tag_KWFILEAVINFO> records = Videos();
  char out[128];
  size_t i = 0;
  for (auto _ : state) {
    const tag_KWFILEAVINFO& r = records[i++ % kRecords];
    const CKWTime from(&r.TimeStart, 0), to(&r.TimeStop, 0);
    const int duration = (int)(to - from);
    const PKTIME t = r.TimeStart;
    // Ids count from 0 and names from 1, so IDC 31 prints as C32. A path with a four-digit
    // duration takes 53 characters, well within the buffer.
    std::snprintf(out, sizeof out, "/video/%04d%02d%02d/%02d/C%02dS%02d-%04d%02d%02dT%02d%02d%02dZ%04dS-%s", Year(t),
                  Month(t), Day(t), Hour(t), r.id.IDC + 1, r.id.IDS + 1, Year(t), Month(t), Day(t), Hour(t), Minute(t),
                  Second(t), duration, Suffix(r.Type, true));
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_BuildPicturePath(benchmark::State& state) {
  std::vector<tag_KWPIC> records = Pictures();
  CKWString out;
  size_t i = 0;
  for (auto _ : state) {
    CKWFSMp4File::BuildMp4JpgFilename(out, &records[i++ % kRecords], true);
    benchmark::DoNotOptimize(out.GetString());
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_BuildPicturePath_Peer(benchmark::State& state) {
  std::vector<tag_KWPIC> records = Pictures();
  char out[128];
  size_t i = 0;
  for (auto _ : state) {
    const tag_KWPIC& r = records[i++ % kRecords];
    const PKTIME t = r.Time;
    // Record 0 gives /pic/20200101/00/C01S01-20200101T000000Z-T.jpg; there is no duration field.
    std::snprintf(out, sizeof out, "/pic/%04d%02d%02d/%02d/C%02dS%02d-%04d%02d%02dT%02d%02d%02dZ-%s", Year(t), Month(t),
                  Day(t), Hour(t), r.id.IDC + 1, r.id.IDS + 1, Year(t), Month(t), Day(t), Hour(t), Minute(t), Second(t),
                  Suffix(r.Type, false));
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations());
}

// Half video names, half picture names (which try the video pattern first).
void BM_ParseName(benchmark::State& state) {
  const std::vector<std::string> names = Names();
  // One parser object takes all the names in turn, which keeps its construction out of the timing.
  CKWFSMp4File f;
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(f.Init(names[i++ % names.size()].c_str()));
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_ParseName_Peer(benchmark::State& state) {
  const std::vector<std::string> names = Names();
  size_t i = 0;
  for (auto _ : state) {
    const char* name = names[i++ % names.size()].c_str();
    // The picture pattern never sets duration, yet the sum below reads it, hence the 0.
    int chn, stream, year, month, day, hour, minute, second, duration = 0;
    char letter;
    // Room for the four characters that %4s may store and the terminator.
    char ext[5];
    int n = std::sscanf(name, "C%02dS%02d-%04d%02d%02dT%02d%02d%02dZ%04dS-%c.%4s", &chn, &stream, &year, &month, &day,
                        &hour, &minute, &second, &duration, &letter, ext);
    // A picture name has a dash after Z where the video pattern wants digits, so the first scan
    // stops at 8 fields and the second fills 10.
    if (n != 11)
      n = std::sscanf(name, "C%02dS%02d-%04d%02d%02dT%02d%02d%02dZ-%c.%4s", &chn, &stream, &year, &month, &day, &hour,
                      &minute, &second, &letter, ext);
    benchmark::DoNotOptimize(n);
    // Summing the fields keeps the parsed values in use, so the compiler cannot drop them.
    benchmark::DoNotOptimize(chn + stream + year + month + day + hour + minute + second + duration + letter + ext[0]);
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_BuildVideoPath);
BENCHMARK(BM_BuildVideoPath_Peer);
BENCHMARK(BM_BuildPicturePath);
BENCHMARK(BM_BuildPicturePath_Peer);
BENCHMARK(BM_ParseName);
BENCHMARK(BM_ParseName_Peer);

}  // namespace

// Defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();

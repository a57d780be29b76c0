// Catalogue.h
//
// What `kwfs serve` may serve: the recordings found by the walk of its
// ROOTs, each known by an id (its place in the catalogue), never by a path
// a request names. The walk and then the check of every file run in the
// background; the page asks for what is known so far.
//
//   Catalogue cat(roots, channels, streams);
//   cat.Start();                   // walk, then judge, on threads of its own
//   CatFile f;
//   if (cat.Get(id, f)) Serve(f.path);
//   cat.Stop();                    // before the catalogue goes
//
// Files rebuilt from the page (into --out) join the catalogue with ids of
// their own (`derived`), beside the file they were rebuilt from.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cli/Json.h"
#include "cli/NumberSet.h"
#include "scan/RecordingWalk.h"
#include "time/Zone.h"

namespace kwfs {

struct CatFile {
  std::string path;
  int channel = 0, stream = 0;
  Ms start = 0, end = 0;
  char type = 'N';  // record type letter: T, A, M, H or N
  uint64_t bytes = 0;
  std::string verdict;  // empty until judged
  double playable_s = 0;
  std::string codec;
  double frame_ms = 0;   // one frame's duration, 0 when unknown
  bool derived = false;  // rebuilt from the page into --out
  int64_t rebuilt = -1;  // the id of its rebuilt copy, once there is one
};

class Catalogue {
 public:
  Catalogue(std::vector<std::string> roots, NumberSet channels, NumberSet streams);
  ~Catalogue();
  Catalogue(const Catalogue&) = delete;
  Catalogue& operator=(const Catalogue&) = delete;

  // Starts the walk and then the check (on up to `threads` threads); the
  // walk is taken from `ahead` when that is a walk of the same roots.
  void Start(unsigned threads, WalkAhead ahead = {});
  // Stops the background work and waits for it.
  void Stop();
  // Waits until the walk and the check are done or Stop was called.
  void WaitDone();

  // A copy of file `id`; false for an id that is no file of the catalogue.
  bool Get(int64_t id, CatFile& out) const;
  // Adds a rebuilt copy of `of` and returns its id.
  int64_t AddRebuilt(int64_t of, CatFile f);

  // {"phase": "scan" | "check" | "done", "found", "checked", "warnings",
  // "walk": "ahead" | "here" once the walk is done (scan/RecordingWalk.h)}.
  Json Status() const;
  // A number that grows with every change of the catalogue (files found,
  // judged or rebuilt, a new phase).
  uint64_t Version() const;
  // Waits up to `ms` milliseconds for a version other than `seen`; the
  // version then.
  uint64_t WaitChange(uint64_t seen, int ms) const;
  // Waits up to `ms` milliseconds for a phase other than `phase`.
  void WaitPhaseChange(const std::string& phase, int ms) const;
  // The first start and last end of the files found; false for none.
  bool Range(Ms& first, Ms& last) const;
  // Every stream with its files, as JSON text: [{"name", "channel",
  // "stream", "files": [[id, start, end, type, verdict, playable_s, codec,
  // rebuilt id, frame ms], ...]}, ...]; a file not judged yet has the
  // first four only.
  std::string Streams() const;
  // The same, written onto the end of `out`.
  void AppendStreams(std::string& out) const;

 private:
  void Walk();
  void Judge(unsigned threads);

  // A file as the catalogue keeps it: its place as the walk left it
  // (scan/RecordingWalk.h, in walked_), and what the check and the page
  // added (in judged_, at the same index); the texts among the catalogue's
  // few. A walk taken whole is moved in, never copied.
  struct Judged {
    double playable_s = 0, frame_ms = 0;
    int64_t rebuilt = -1;
    uint16_t verdict = 0, codec = 0;  // 0: none yet; else 1 + their place in texts_
    bool derived = false;
  };
  void Take(WalkBatch& batch);
  std::string PathOf(const WalkedFile& e) const;
  CatFile FileOf(size_t i) const;
  uint16_t Text(const std::string& s);  // with m_ held
  const char* TextOf(uint16_t t) const { return t ? texts_[t - 1].c_str() : ""; }

  std::vector<std::string> roots_;
  NumberSet channels_, streams_;
  mutable std::mutex m_;
  std::vector<WalkedFile> walked_;
  std::vector<Judged> judged_;
  WalkStore store_;
  WalkAhead ahead_;
  std::vector<std::string> texts_;
  std::vector<std::string> warnings_;
  std::string phase_ = "scan";
  std::string walk_;  // "ahead": taken from the walk done beside the start; "here"
  size_t checked_ = 0;
  std::atomic<bool> stop_{false};
  std::thread worker_;
  bool done_ = false;
  uint64_t version_ = 0;
  mutable std::condition_variable done_cv_, change_cv_;
  void Changed() { ++version_, change_cv_.notify_all(); }  // with m_ held
};

}  // namespace kwfs

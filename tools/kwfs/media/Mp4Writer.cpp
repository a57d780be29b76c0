/*
 * Drives libavformat's MP4 muxer through the life of one file, held in a single format context.
 * Open makes the context and its metadata, AddStream adds tracks, Start opens the file and writes
 * the header, Write hands over packets, and Finish writes the trailer, closes and frees. Tracks
 * can be added, and Start called, only while a context exists and the started flag is clear; the
 * flag in turn gates Write and Finish. A failed Start or Write leaves the context in place until
 * Abandon or the next Open.
 */
#include "media/Mp4Writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
}

#include "media/MediaLog.h"

namespace kwfs::media {

// Returns false in every case, so a caller can set the reason and fail in one statement; an rc of
// 0 means there is no library error to append.
bool Mp4Writer::Fail(std::string& why, const std::string& what, int rc) {
  why = what;
  if (rc < 0) why += ": " + AvError(rc);
  return false;
}

namespace {

// "WHAT (the library's lines)" when the library said something.
std::string WithLog(const std::string& what, const LogCapture& log) {
  std::string lines = log.Summary();
  return lines.empty() ? what : what + " (" + lines + ")";
}

}  // namespace

bool Mp4Writer::Open(const std::string& path, const Mp4Options& options, std::string& why) {
  Abandon();
  path_ = path;
  options_ = options;
  AVFormatContext* oc = nullptr;
  int rc = avformat_alloc_output_context2(&oc, nullptr, "mp4", path.c_str());
  if (rc < 0 || !oc) return Fail(why, "cannot make an MP4 writer", rc < 0 ? rc : AVERROR(ENOMEM));
  oc_.reset(oc);
  if (options.has_creation_time)
    av_dict_set(&oc_->metadata, "creation_time", CreationTime(options.creation_ms).c_str(), 0);
  for (const auto& [key, value] : options.tags) av_dict_set(&oc_->metadata, key.c_str(), value.c_str(), 0);
  return true;
}

AVStream* Mp4Writer::AddStream(const AVCodecParameters* par, AVRational time_base, std::string& why) {
  if (!oc_ || started_) {
    Fail(why, "cannot add a track now", 0);
    return nullptr;
  }
  AVStream* st = avformat_new_stream(oc_.get(), nullptr);
  if (!st || avcodec_parameters_copy(st->codecpar, par) < 0) {
    Fail(why, "cannot set up a track", AVERROR(ENOMEM));
    return nullptr;
  }
  st->codecpar->codec_tag = 0;
  st->time_base = time_base;
  return st;
}

bool Mp4Writer::Start(std::string& why) {
  if (!oc_ || started_) return Fail(why, "cannot write " + path_ + ": the writer is not ready", 0);
  LogCapture log;
  AVIOInterruptCB cb{options_.interrupted, options_.interrupted_arg};
  int rc = avio_open2(&oc_->pb, path_.c_str(), AVIO_FLAG_WRITE, options_.interrupted ? &cb : nullptr, nullptr);
  if (rc < 0) return Fail(why, "cannot write " + path_, rc);
  // The muxer's own reopening of the file (to move the index to the front)
  // polls the same callback.
  if (options_.interrupted) oc_->interrupt_callback = cb;
  AVDictionary* raw = nullptr;
  std::string flags;
  if (options_.layout == Mp4Layout::kIndexAtFront) flags += "+faststart";
  if (options_.layout == Mp4Layout::kFragmented) flags += "+frag_keyframe+empty_moov+default_base_moof";
  // Without this flag the muxer drops metadata keys it does not know.
  if (!options_.tags.empty()) flags += "+use_metadata_tags";
  if (!flags.empty()) av_dict_set(&raw, "movflags", flags.c_str(), 0);
  if (options_.video_track_timescale > 0)
    av_dict_set_int(&raw, "video_track_timescale", options_.video_track_timescale, 0);
  rc = avformat_write_header(oc_.get(), &raw);
  // The call leaves in raw the options it did not use; taking ownership before the check frees
  // them on both paths.
  DictPtr left(raw);
  if (rc < 0) return Fail(why, WithLog("cannot write the header of " + path_, log), rc);
  started_ = true;
  return true;
}

bool Mp4Writer::Write(AVPacket* packet, std::string& why) {
  if (!started_) return Fail(why, "cannot write " + path_ + ": no header written", 0);
  LogCapture log;
  // A position in the source file means nothing in this one; -1 marks it unknown.
  packet->pos = -1;
  int rc = av_interleaved_write_frame(oc_.get(), packet);
  if (rc < 0) return Fail(why, WithLog("cannot write " + path_, log), rc);
  return true;
}

bool Mp4Writer::Finish(std::string& why) {
  if (!started_) return Fail(why, "cannot write " + path_ + ": no header written", 0);
  LogCapture log;
  int rc = av_write_trailer(oc_.get());
  // Closing flushes buffered bytes, so a full disk may show only here; the result is kept apart
  // from the trailer's.
  int closed = avio_closep(&oc_->pb);
  // Cleared before the results are looked at, so after a failure too the writer needs a new Open.
  started_ = false;
  oc_.reset();
  if (rc < 0) return Fail(why, WithLog("cannot finish " + path_, log), rc);
  if (closed < 0) return Fail(why, "cannot write " + path_, closed);
  return true;
}

void Mp4Writer::Abandon() {
  oc_.reset();  // closes the file when open
  started_ = false;
}

}  // namespace kwfs::media

// kwfs-remux IN OUT: copies every track of IN into a new MP4 file OUT with
// its index at the front, packet by packet, with libavformat alone. The
// peer that bench/recover.sh measures a recovery against.
#include <cstdio>

extern "C" {
#include <libavformat/avformat.h>
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: kwfs-remux IN OUT\n");
    return 1;
  }
  av_log_set_level(AV_LOG_ERROR);
  AVFormatContext* in = nullptr;
  if (avformat_open_input(&in, argv[1], nullptr, nullptr) < 0) return 2;
  AVFormatContext* out = nullptr;
  if (avformat_alloc_output_context2(&out, nullptr, "mp4", argv[2]) < 0) return 2;
  for (unsigned i = 0; i < in->nb_streams; ++i) {
    AVStream* s = avformat_new_stream(out, nullptr);
    if (!s || avcodec_parameters_copy(s->codecpar, in->streams[i]->codecpar) < 0) return 2;
    s->codecpar->codec_tag = 0;
    s->time_base = in->streams[i]->time_base;
  }
  if (avio_open(&out->pb, argv[2], AVIO_FLAG_WRITE) < 0) return 2;
  AVDictionary* opts = nullptr;
  av_dict_set(&opts, "movflags", "+faststart", 0);
  if (avformat_write_header(out, &opts) < 0) return 2;
  av_dict_free(&opts);
  AVPacket* pkt = av_packet_alloc();
  while (av_read_frame(in, pkt) >= 0) {
    av_packet_rescale_ts(pkt, in->streams[pkt->stream_index]->time_base, out->streams[pkt->stream_index]->time_base);
    pkt->pos = -1;
    if (av_interleaved_write_frame(out, pkt) < 0) return 2;
  }
  av_packet_free(&pkt);
  if (av_write_trailer(out) < 0) return 2;
  avio_closep(&out->pb);
  avformat_free_context(out);
  avformat_close_input(&in);
  return 0;
}

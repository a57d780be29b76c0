// StreamKey.h
//
// One number per channel and stream, for maps and thread lanes: ordering by
// it orders by channel, then stream, as every report lists them. Channels
// and streams are counted from 1, as the recording names show them.
#pragma once

namespace kwfs {

constexpr int StreamKey(int channel, int stream) { return channel * 1000 + stream; }

}  // namespace kwfs

// Helpers of the smart frame tests: frames that release themselves, output
// capture, and I420 pictures with a known pattern.
#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <zeravure/zeravure.h>

#include "smart/PayloadWriter.h"
#include "support/PrintCapture.h"

namespace kwtest {

struct FrameRelease {
  void operator()(IKWSmartFrame* f) const { f->Release(); }
};
using FramePtr = std::unique_ptr<IKWSmartFrame, FrameRelease>;

// Parses `payload` as the frame data of a smart packet; the frame holds the
// only reference on the packet afterwards.
inline FramePtr Parse(const Bytes& payload) {
  CPacket* packet = SmartPacket(payload);
  FramePtr frame(IKWSmartFrame::CreateSmartFrame(packet));
  packet->Release();
  return frame;
}

inline uint8_t Pattern(int plane, int x, int y) { return static_cast<uint8_t>(x * 7 + y * 13 + plane * 50); }

// An I420 picture whose sample (x, y) of plane p is Pattern(p, x, y).
inline CKWPacketPIC* PatternPicture(int w, int h, int format = 5) {
  CKWPacketPIC* pic = CKWPacketPIC::Acquire(w, h, format, 0);
  if (!pic || format != 5) return pic;
  for (int p = 0; p < 3; ++p) {
    const int pw = p ? (w + 1) / 2 : w;
    for (int y = 0; y < pic->GetLines(p); ++y) {
      uint8_t* line = pic->GetLine(p, y);
      for (int x = 0; x < pw; ++x) line[x] = Pattern(p, x, y);
    }
  }
  return pic;
}

// Gives `frame` a w x h scene of `format`; the frame holds the only reference.
inline void SetScene(IKWSmartFrame& frame, int w, int h, int format = 5) {
  CKWPacketPIC* scene = PatternPicture(w, h, format);
  ASSERT_NE(scene, nullptr);
  frame.SetPicture(scene);
  scene->Release();
}

}  // namespace kwtest

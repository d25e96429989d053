// Decoded frames turned into what cairo draws (BGRx) at the size they are shown at.
#pragma once

#include <gst/video/video.h>

#include <memory>

#include "plugins/webrtc/gst/gst_ptr.h"

struct SwsContext;

namespace quilo_webrtc {

// Converting and scaling in one pass at the shown size costs a fraction of converting the whole
// decoded picture and leaving cairo to shrink it on every draw. libswscale does it in one SIMD
// pass; formats it does not take go through GStreamer's converter. Used from one thread at a time.
class FrameScaler {
 public:
  FrameScaler();
  ~FrameScaler();
  FrameScaler(const FrameScaler&) = delete;
  FrameScaler& operator=(const FrameScaler&) = delete;

  // `sample`'s picture in BGRx, fitted into `maxWidth` x `maxHeight` device pixels (never enlarged;
  // 0 means no bound); the sample itself when it is that already. Empty when it is not video.
  GstSamplePtr convert(GstSample* sample, int maxWidth, int maxHeight);

 private:
  bool prepare(const GstVideoInfo& in, int width, int height);
  bool run(const GstVideoFrame& in, GstVideoFrame& out);

  struct SwsFree {
    void operator()(SwsContext* context) const;
  };
  std::unique_ptr<SwsContext, SwsFree> sws_;
  GstVideoConverterPtr converter_;  // when libswscale takes no such input
  GstVideoInfo in_{};
  GstVideoInfo out_{};
};

// The size a `width` x `height` picture is drawn at inside the bound, aspect kept, never enlarged.
void fittedSize(int width, int height, int maxWidth, int maxHeight, int* outWidth, int* outHeight);

}  // namespace quilo_webrtc

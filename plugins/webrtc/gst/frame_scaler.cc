#include "plugins/webrtc/gst/frame_scaler.h"

#include <algorithm>
#include <cmath>

namespace quilo_webrtc {

namespace {

struct BufferUnref {
  void operator()(GstBuffer* buffer) const { gst_buffer_unref(buffer); }
};
struct CapsUnref {
  void operator()(GstCaps* caps) const { gst_caps_unref(caps); }
};

GstVideoInfo bgrxAt(const GstVideoInfo& in, int width, int height) {
  GstVideoInfo out;
  gst_video_info_set_format(&out, GST_VIDEO_FORMAT_BGRx, width, height);
  GST_VIDEO_INFO_FPS_N(&out) = GST_VIDEO_INFO_FPS_N(&in);
  GST_VIDEO_INFO_FPS_D(&out) = GST_VIDEO_INFO_FPS_D(&in);
  return out;
}

// Two-tap bilinear scaling, as cairo's own, and no dithering: the default filters cost several
// times as much, with four babies' pictures scaled thirty times a second.
GstStructure* converterOptions() {
  return gst_structure_new("options", GST_VIDEO_CONVERTER_OPT_RESAMPLER_METHOD, GST_TYPE_VIDEO_RESAMPLER_METHOD,
                           GST_VIDEO_RESAMPLER_METHOD_LINEAR, GST_VIDEO_CONVERTER_OPT_RESAMPLER_TAPS, G_TYPE_UINT, 2u,
                           GST_VIDEO_CONVERTER_OPT_CHROMA_RESAMPLER_METHOD,
                           GST_TYPE_VIDEO_RESAMPLER_METHOD, GST_VIDEO_RESAMPLER_METHOD_LINEAR,
                           GST_VIDEO_CONVERTER_OPT_DITHER_METHOD, GST_TYPE_VIDEO_DITHER_METHOD,
                           GST_VIDEO_DITHER_NONE, nullptr);
}

}  // namespace

void fittedSize(int width, int height, int maxWidth, int maxHeight, int* outWidth, int* outHeight) {
  *outWidth = width;
  *outHeight = height;
  if (maxWidth <= 0 || maxHeight <= 0 || width <= 0 || height <= 0) return;
  const double scale = std::min(double(maxWidth) / width, double(maxHeight) / height);
  if (scale >= 1.0) return;
  // Even sizes keep the chroma planes exact.
  *outWidth = std::max(2, static_cast<int>(std::lround(width * scale / 2.0)) * 2);
  *outHeight = std::max(2, static_cast<int>(std::lround(height * scale / 2.0)) * 2);
}

SamplePtr FrameScaler::convert(GstSample* sample, int maxWidth, int maxHeight) {
  GstVideoInfo in;
  GstCaps* inCaps = gst_sample_get_caps(sample);
  if (!inCaps || !gst_video_info_from_caps(&in, inCaps)) return nullptr;
  int width = 0, height = 0;
  fittedSize(GST_VIDEO_INFO_WIDTH(&in), GST_VIDEO_INFO_HEIGHT(&in), maxWidth, maxHeight, &width, &height);
  if (GST_VIDEO_INFO_FORMAT(&in) == GST_VIDEO_FORMAT_BGRx && width == GST_VIDEO_INFO_WIDTH(&in) &&
      height == GST_VIDEO_INFO_HEIGHT(&in))
    return SamplePtr(gst_sample_ref(sample));
  if (!converter_ || !gst_video_info_is_equal(&in, &in_) || GST_VIDEO_INFO_WIDTH(&out_) != width ||
      GST_VIDEO_INFO_HEIGHT(&out_) != height) {
    in_ = in;
    out_ = bgrxAt(in, width, height);
    converter_.reset(gst_video_converter_new(&in_, &out_, converterOptions()));
    if (!converter_) return nullptr;
  }
  std::unique_ptr<GstBuffer, BufferUnref> out(gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&out_), nullptr));
  GstVideoFrame inFrame, outFrame;
  if (!gst_video_frame_map(&inFrame, &in_, gst_sample_get_buffer(sample), GST_MAP_READ)) return nullptr;
  const bool mapped = gst_video_frame_map(&outFrame, &out_, out.get(), GST_MAP_WRITE);
  if (mapped) {
    gst_video_converter_frame(converter_.get(), &inFrame, &outFrame);
    gst_video_frame_unmap(&outFrame);
  }
  gst_video_frame_unmap(&inFrame);
  if (!mapped) return nullptr;
  std::unique_ptr<GstCaps, CapsUnref> caps(gst_video_info_to_caps(&out_));
  return SamplePtr(gst_sample_new(out.get(), caps.get(), nullptr, nullptr));
}

}  // namespace quilo_webrtc

/*
 * Turns a decoded video sample into a BGRx sample of the size it is shown at. convert() reads the
 * format from the caps, has fittedSize() choose the size and prepare() set up a scaler for that
 * pair, then maps both buffers and lets run() fill the new one. After a successful prepare()
 * exactly one scaler is set: libswscale's, or GStreamer's converter when the first cannot be had.
 * It is kept between frames, so a stream of constant format and size pays for the setup once.
 */
#include "plugins/webrtc/gst/frame_scaler.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>

namespace quilo_webrtc {

namespace {

GstVideoInfo bgrxAt(const GstVideoInfo& in, int width, int height) {
  GstVideoInfo out;
  gst_video_info_set_format(&out, GST_VIDEO_FORMAT_BGRx, width, height);
  // Copied after the format is set, which fills the whole structure anew. The rates must agree, as
  // GStreamer's converter does not convert between frame rates.
  GST_VIDEO_INFO_FPS_N(&out) = GST_VIDEO_INFO_FPS_N(&in);
  GST_VIDEO_INFO_FPS_D(&out) = GST_VIDEO_INFO_FPS_D(&in);
  return out;
}

// What decoders and cameras hand over, as libswscale names it.
AVPixelFormat swsFormat(GstVideoFormat format) {
  switch (format) {
    case GST_VIDEO_FORMAT_I420: return AV_PIX_FMT_YUV420P;
    case GST_VIDEO_FORMAT_Y42B: return AV_PIX_FMT_YUV422P;
    case GST_VIDEO_FORMAT_Y444: return AV_PIX_FMT_YUV444P;
    case GST_VIDEO_FORMAT_NV12: return AV_PIX_FMT_NV12;
    case GST_VIDEO_FORMAT_YUY2: return AV_PIX_FMT_YUYV422;
    case GST_VIDEO_FORMAT_BGRx: return AV_PIX_FMT_BGR0;
    case GST_VIDEO_FORMAT_RGBx: return AV_PIX_FMT_RGB0;
    // Not an error: prepare() takes this as the sign to use GStreamer's converter.
    default: return AV_PIX_FMT_NONE;
  }
}

// The stream's own matrix and range, as GStreamer's converter would read them.
void setColourspace(SwsContext* context, const GstVideoInfo& in) {
  if (!GST_VIDEO_INFO_IS_YUV(&in)) return;
  const GstVideoColorimetry& c = GST_VIDEO_INFO_COLORIMETRY(&in);
  // Everything that is not marked BT.709 is read as BT.601, and a range not marked full as
  // limited.
  const int space = c.matrix == GST_VIDEO_COLOR_MATRIX_BT709 ? SWS_CS_ITU709 : SWS_CS_ITU601;
  const int fullRange = c.range == GST_VIDEO_COLOR_RANGE_0_255 ? 1 : 0;
  // The output is full range RGB with brightness 0; contrast and saturation are 16.16 fixed point,
  // where 1 << 16 means 1.0, unchanged.
  sws_setColorspaceDetails(context, sws_getCoefficients(space), fullRange, sws_getCoefficients(SWS_CS_DEFAULT), 1, 0,
                           1 << 16, 1 << 16);
}

// For what libswscale does not take: bilinear, no dithering.
GstStructure* converterOptions() {
  // The converter takes ownership of this structure, so the caller does not free it.
  return gst_structure_new("options", GST_VIDEO_CONVERTER_OPT_RESAMPLER_METHOD, GST_TYPE_VIDEO_RESAMPLER_METHOD,
                           GST_VIDEO_RESAMPLER_METHOD_LINEAR, GST_VIDEO_CONVERTER_OPT_RESAMPLER_TAPS, G_TYPE_UINT, 2u,
                           GST_VIDEO_CONVERTER_OPT_DITHER_METHOD, GST_TYPE_VIDEO_DITHER_METHOD, GST_VIDEO_DITHER_NONE,
                           nullptr);
}

}  // namespace

void FrameScaler::SwsFree::operator()(SwsContext* context) const { sws_freeContext(context); }

FrameScaler::FrameScaler() = default;
FrameScaler::~FrameScaler() = default;

// A bound or size of zero or less leaves the size unchanged, as does a picture that already fits.
void fittedSize(int width, int height, int maxWidth, int maxHeight, int* outWidth, int* outHeight) {
  *outWidth = width;
  *outHeight = height;
  if (maxWidth <= 0 || maxHeight <= 0 || width <= 0 || height <= 0) return;
  // The tighter side decides: 1280x720 into 500x500 gives min(0.39, 0.69), so the width becomes
  // 500 and the height 281.25, rounded to the even 282. The floor of 2 keeps a very flat picture
  // from losing all its rows.
  const double scale = std::min(double(maxWidth) / width, double(maxHeight) / height);
  if (scale >= 1.0) return;
  // Even sizes keep the chroma planes exact.
  *outWidth = std::max(2, static_cast<int>(std::lround(width * scale / 2.0)) * 2);
  *outHeight = std::max(2, static_cast<int>(std::lround(height * scale / 2.0)) * 2);
}

bool FrameScaler::prepare(const GstVideoInfo& in, int width, int height) {
  // A failed setup leaves both scalers empty, so the next frame tries again even with the same
  // format.
  if ((sws_ || converter_) && gst_video_info_is_equal(&in, &in_) && GST_VIDEO_INFO_WIDTH(&out_) == width &&
      GST_VIDEO_INFO_HEIGHT(&out_) == height)
    return true;
  // Both go, because run() prefers `sws_`: one left from the previous format would be used in
  // place of a new converter.
  sws_.reset();
  converter_.reset();
  in_ = in;
  out_ = bgrxAt(in, width, height);
  if (const AVPixelFormat format = swsFormat(GST_VIDEO_INFO_FORMAT(&in)); format != AV_PIX_FMT_NONE) {
    // Two taps read every source pixel while shrinking by at most half and most of them up to a
    // third (a grid cell of a 720p picture), so the fast bilinear scaler, a third cheaper, shows no
    // difference there, as a GPU's linear sampling shows none; below a third only the full filter
    // avoids aliasing.
    const bool gentle = width * 3 > GST_VIDEO_INFO_WIDTH(&in) && height * 3 > GST_VIDEO_INFO_HEIGHT(&in);
    // Both sides must stay above a third. From 1280x720, 640x360 takes the fast scaler, while
    // 426x240 takes the full filter, since 240 * 3 is not more than 720.
    sws_.reset(sws_getContext(GST_VIDEO_INFO_WIDTH(&in), GST_VIDEO_INFO_HEIGHT(&in), format, width, height,
                              AV_PIX_FMT_BGR0, gentle ? SWS_FAST_BILINEAR : SWS_BILINEAR, nullptr, nullptr, nullptr));
    // A new context starts with default colours, so this belongs to every creation.
    if (sws_) setColourspace(sws_.get(), in);
  }
  if (!sws_) converter_.reset(gst_video_converter_new(&in_, &out_, converterOptions()));
  return sws_ || converter_;
}

// Needs a prepare() that returned true, and frames mapped with `in_` and `out_`.
bool FrameScaler::run(const GstVideoFrame& in, GstVideoFrame& out) {
  if (!sws_) {
    gst_video_converter_frame(converter_.get(), &in, &out);
    return true;
  }
  // Planes the format lacks stay null with stride 0; NV12 fills two entries, I420 three.
  const uint8_t* source[GST_VIDEO_MAX_PLANES] = {};
  int sourceStrides[GST_VIDEO_MAX_PLANES] = {};
  for (guint plane = 0; plane < GST_VIDEO_FRAME_N_PLANES(&in); ++plane) {
    source[plane] = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&in, plane));
    sourceStrides[plane] = GST_VIDEO_FRAME_PLANE_STRIDE(&in, plane);
  }
  uint8_t* target[1] = {static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&out, 0))};
  const int targetStrides[1] = {GST_VIDEO_FRAME_PLANE_STRIDE(&out, 0)};
  return sws_scale(sws_.get(), source, sourceStrides, 0, GST_VIDEO_FRAME_HEIGHT(&in), target, targetStrides) > 0;
}

GstSamplePtr FrameScaler::convert(GstSample* sample, int maxWidth, int maxHeight) {
  GstVideoInfo in;
  GstCaps* inCaps = gst_sample_get_caps(sample);
  if (!inCaps || !gst_video_info_from_caps(&in, inCaps)) return nullptr;
  int width = 0, height = 0;
  fittedSize(GST_VIDEO_INFO_WIDTH(&in), GST_VIDEO_INFO_HEIGHT(&in), maxWidth, maxHeight, &width, &height);
  // Nothing to convert or shrink: the caller gets another reference to the same sample, without a
  // copy of the pixels.
  if (GST_VIDEO_INFO_FORMAT(&in) == GST_VIDEO_FORMAT_BGRx && width == GST_VIDEO_INFO_WIDTH(&in) &&
      height == GST_VIDEO_INFO_HEIGHT(&in))
    return GstSamplePtr(gst_sample_ref(sample));
  if (!prepare(in, width, height)) return nullptr;
  GstBufferPtr out(gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&out_), nullptr));
  GstVideoFrame inFrame, outFrame;
  if (!gst_video_frame_map(&inFrame, &in_, gst_sample_get_buffer(sample), GST_MAP_READ)) return nullptr;
  bool done = false;
  if (gst_video_frame_map(&outFrame, &out_, out.get(), GST_MAP_WRITE)) {
    done = run(inFrame, outFrame);
    gst_video_frame_unmap(&outFrame);
  }
  // Reached whether or not the output could be mapped, so the input is unmapped on both paths.
  gst_video_frame_unmap(&inFrame);
  if (!done) return nullptr;
  GstCapsPtr caps(gst_video_info_to_caps(&out_));
  // The sample takes its own references to buffer and caps; `out` and `caps` drop theirs on
  // return. Timestamps and segment of the input are not carried over.
  return GstSamplePtr(gst_sample_new(out.get(), caps.get(), nullptr, nullptr));
}

}  // namespace quilo_webrtc

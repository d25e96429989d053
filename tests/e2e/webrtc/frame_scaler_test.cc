// Received pictures are converted at the size they are shown at: fitted, never enlarged, colours kept.
#include "plugins/webrtc/gst/frame_scaler.h"

#include <gtest/gtest.h>

#include <cstring>

namespace quilo_webrtc {
namespace {

class FrameScaling : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { gst_init(nullptr, nullptr); }
};

struct FitCase {
  int width, height, maxWidth, maxHeight, expectedWidth, expectedHeight;
};

TEST_F(FrameScaling, PicturesAreFittedIntoTheDrawnSizeAndNeverEnlarged) {
  const FitCase cases[] = {
      {1280, 720, 640, 360, 640, 360},   // a grid cell of the same shape
      {1280, 720, 640, 600, 640, 360},   // a taller cell: the width bounds it
      {1280, 720, 1000, 300, 534, 300},  // a wider cell: the height bounds it, even sizes
      {640, 480, 1920, 1080, 640, 480},  // full screen: shown as decoded, the display scales up
      {1280, 720, 0, 0, 1280, 720},      // not drawn yet
      {1280, 720, 3, 1, 2, 2},           // a sliver still gets a picture
  };
  for (const auto& c : cases) {
    int w = 0, h = 0;
    fittedSize(c.width, c.height, c.maxWidth, c.maxHeight, &w, &h);
    EXPECT_EQ(w, c.expectedWidth) << c.width << "x" << c.height << " in " << c.maxWidth << "x" << c.maxHeight;
    EXPECT_EQ(h, c.expectedHeight) << c.width << "x" << c.height << " in " << c.maxWidth << "x" << c.maxHeight;
  }
}

// A uniform I420 picture of one colour (Y, U, V). `padded`: laid out as a decoder writing into its
// own padded pictures does, described by a video meta, so the planes do not sit where the caps
// alone would put them.
GstSamplePtr i420Picture(int width, int height, guint8 y, guint8 u, guint8 v, bool padded = false) {
  GstVideoInfo info;
  gst_video_info_set_format(&info, GST_VIDEO_FORMAT_I420, width, height);
  GstVideoInfo layout = info;
  if (padded) {
    GstVideoAlignment align;
    gst_video_alignment_reset(&align);
    align.padding_right = 64;
    align.padding_bottom = 32;
    EXPECT_TRUE(gst_video_info_align(&layout, &align));
  }
  GstBufferPtr buffer(gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&layout), nullptr));
  if (padded) {
    gst_buffer_memset(buffer.get(), 0, 0, GST_VIDEO_INFO_SIZE(&layout));  // padding and gaps read as green
    gst_buffer_add_video_meta_full(buffer.get(), GST_VIDEO_FRAME_FLAG_NONE, GST_VIDEO_FORMAT_I420, width, height, 3,
                                   layout.offset, layout.stride);
  }
  GstVideoFrame frame;
  EXPECT_TRUE(gst_video_frame_map(&frame, &info, buffer.get(), GST_MAP_WRITE));
  const guint8 values[] = {y, u, v};
  for (int plane = 0; plane < 3; ++plane)
    for (int row = 0; row < GST_VIDEO_FRAME_COMP_HEIGHT(&frame, plane); ++row)
      std::memset(static_cast<guint8*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, plane)) +
                      row * GST_VIDEO_FRAME_PLANE_STRIDE(&frame, plane),
                  values[plane], GST_VIDEO_FRAME_COMP_WIDTH(&frame, plane));
  gst_video_frame_unmap(&frame);
  GstCapsPtr caps(gst_video_info_to_caps(&info));
  return GstSamplePtr(gst_sample_new(buffer.get(), caps.get(), nullptr, nullptr));
}

TEST_F(FrameScaling, ADecodedPictureBecomesBgrxAtTheDrawnSizeWithItsColour) {
  FrameScaler scaler;
  // Pure red in limited-range BT.601.
  auto red = i420Picture(1280, 720, 81, 90, 240);
  for (int pass = 0; pass < 2; ++pass) {  // the second reuses the converter
    auto shown = scaler.convert(red.get(), 640, 360);
    ASSERT_TRUE(shown);
    GstVideoInfo info;
    ASSERT_TRUE(gst_video_info_from_caps(&info, gst_sample_get_caps(shown.get())));
    EXPECT_EQ(GST_VIDEO_INFO_FORMAT(&info), GST_VIDEO_FORMAT_BGRx);
    EXPECT_EQ(GST_VIDEO_INFO_WIDTH(&info), 640);
    EXPECT_EQ(GST_VIDEO_INFO_HEIGHT(&info), 360);
    GstVideoFrame frame;
    ASSERT_TRUE(gst_video_frame_map(&frame, &info, gst_sample_get_buffer(shown.get()), GST_MAP_READ));
    const auto* centre = static_cast<const guint8*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)) +
                         180 * GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0) + 320 * 4;
    EXPECT_LT(centre[0], 30);   // blue
    EXPECT_LT(centre[1], 30);   // green
    EXPECT_GT(centre[2], 220);  // red
    gst_video_frame_unmap(&frame);
  }
  // Resized: a new size on the next picture.
  auto smaller = scaler.convert(red.get(), 320, 180);
  GstVideoInfo info;
  ASSERT_TRUE(gst_video_info_from_caps(&info, gst_sample_get_caps(smaller.get())));
  EXPECT_EQ(GST_VIDEO_INFO_WIDTH(&info), 320);
}

TEST_F(FrameScaling, ADecodersPaddedPictureIsReadThroughItsLayout) {
  FrameScaler scaler;
  auto red = i420Picture(1280, 720, 81, 90, 240, true);
  struct Size {
    int width, height;
  };
  for (const Size size : {Size{900, 506}, Size{1280, 720}, Size{320, 180}}) {  // shrunk a little, not, a lot
    auto shown = scaler.convert(red.get(), size.width, size.height);
    ASSERT_TRUE(shown);
    GstVideoInfo info;
    ASSERT_TRUE(gst_video_info_from_caps(&info, gst_sample_get_caps(shown.get())));
    GstVideoFrame frame;
    ASSERT_TRUE(gst_video_frame_map(&frame, &info, gst_sample_get_buffer(shown.get()), GST_MAP_READ));
    for (const int row : {0, GST_VIDEO_INFO_HEIGHT(&info) / 2, GST_VIDEO_INFO_HEIGHT(&info) - 1}) {
      const auto* pixel = static_cast<const guint8*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)) +
                          row * GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0) + (GST_VIDEO_INFO_WIDTH(&info) - 1) * 4;
      EXPECT_LT(pixel[1], 30) << size.width << "x" << size.height << " row " << row;   // green
      EXPECT_GT(pixel[2], 220) << size.width << "x" << size.height << " row " << row;  // red
    }
    gst_video_frame_unmap(&frame);
  }
}

TEST_F(FrameScaling, APictureAlreadyInShapeIsPassedOnAsItIs) {
  GstVideoInfo info;
  gst_video_info_set_format(&info, GST_VIDEO_FORMAT_BGRx, 320, 240);
  GstBufferPtr buffer(gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&info), nullptr));
  GstCapsPtr caps(gst_video_info_to_caps(&info));
  GstSamplePtr sample(gst_sample_new(buffer.get(), caps.get(), nullptr, nullptr));
  FrameScaler scaler;
  EXPECT_EQ(scaler.convert(sample.get(), 1280, 720).get(), sample.get());
  auto notVideo = GstSamplePtr(gst_sample_new(nullptr, nullptr, nullptr, nullptr));
  EXPECT_FALSE(scaler.convert(notVideo.get(), 1280, 720));
}

}  // namespace
}  // namespace quilo_webrtc

/*
 * Renders numbered MP4 clips with GStreamer and returns their paths. makeSampleVideos has encode
 * run a pipeline to its end of stream for a clip not yet on disk, writing to a ".part" name that
 * is renamed afterwards. A file under its final name is therefore a finished one, and later calls
 * reuse it. The unique_ptr aliases release the GStreamer objects whether encode returns or throws.
 */
#include "sample_videos.h"

#include <gst/gst.h>

#include <memory>
#include <stdexcept>

namespace sandbox {
namespace {

struct GstUnref {
  void operator()(gpointer object) const { gst_object_unref(object); }
};
using ElementPtr = std::unique_ptr<GstElement, GstUnref>;
using BusPtr = std::unique_ptr<GstBus, GstUnref>;
struct MessageUnref {
  void operator()(GstMessage* message) const { gst_message_unref(message); }
};
using MessagePtr = std::unique_ptr<GstMessage, MessageUnref>;
struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

// Distinct pictures, so that a player showing one can be told from one showing black.
const char* const kPatterns[] = {"smpte", "checkers-8", "pinwheel", "smpte75"};

// Twenty seconds, the picture scrolling: long enough, and moving enough, for a person or a test on a
// busy machine to see one playing.
void encode(const std::string& path, const char* pattern, int tone) {
  // Both branches feed the muxer and last about equally long: 500 frames at 25 per second are 20
  // s, 862 buffers of 1024 samples at 44100 per second about 20.02 s.
  const std::string description =
      "videotestsrc num-buffers=500 horizontal-speed=4 pattern=" + std::string(pattern) +
      " ! video/x-raw,width=320,height=240,framerate=25/1 ! x264enc speed-preset=ultrafast key-int-max=25"
      " ! h264parse ! mp4mux name=mux ! filesink location=\"" +
      path +
      "\""
      " audiotestsrc num-buffers=862 samplesperbuffer=1024 freq=" +
      std::to_string(tone) + " ! audio/x-raw,rate=44100,channels=1 ! voaacenc ! aacparse ! mux.";
  GError* raw = nullptr;
  ElementPtr pipeline(gst_parse_launch(description.c_str(), &raw));
  ErrorPtr error(raw);
  // gst_parse_launch can return a pipeline and still set an error, so both are checked.
  if (!pipeline || error)
    throw std::runtime_error("sample video: " + std::string(error ? error->message : "no pipeline"));
  gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
  BusPtr bus(gst_element_get_bus(pipeline.get()));
  // Blocks until end of stream, an error or 60 seconds; a timeout gives null, which counts as a
  // failure below.
  MessagePtr message(gst_bus_timed_pop_filtered(bus.get(), 60 * GST_SECOND,
                                                static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)));
  // Must precede the check that may throw, as a pipeline has to be in the NULL state before its
  // last reference goes.
  gst_element_set_state(pipeline.get(), GST_STATE_NULL);
  if (!message || GST_MESSAGE_TYPE(message.get()) != GST_MESSAGE_EOS) {
    throw std::runtime_error("sample video: encoding " + path + " failed");
  }
}

}  // namespace

std::vector<std::string> makeSampleVideos(const std::filesystem::path& dir, int count) {
  gst_init(nullptr, nullptr);
  std::filesystem::create_directories(dir);
  std::vector<std::string> paths;
  for (int i = 0; i < count; ++i) {
    const auto path = (dir / ("sample-" + std::to_string(i) + ".mp4")).string();
    if (!std::filesystem::exists(path)) {
      const auto partial = path + ".part";
      // Clip 0 is smpte at 330 Hz and clip 1 checkers-8 at 440 Hz; clip 4 repeats the picture of
      // clip 0 but sounds at 770 Hz.
      encode(partial, kPatterns[i % std::size(kPatterns)], 330 + 110 * i);
      std::filesystem::rename(partial, path);
    }
    paths.push_back(path);
  }
  return paths;
}

}  // namespace sandbox

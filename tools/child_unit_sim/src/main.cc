// child_unit_sim: a simulated child unit for tests, benchmarks and the demo.
#include "child_unit.h"
#include "events.h"
#include "options.h"

#include <glib-unix.h>
#include <gst/gst.h>

#include <csignal>

namespace {

// A phone's camera app is up before anyone calls: load the media plugins and make the process's
// DTLS certificate (a 2048-bit RSA key, made once per process on the first DTLS element) now, so
// that the first call is answered as fast as the next.
void warmUp() {
  for (const char* name : {"webrtcbin", "dtlsdec", "videotestsrc", "vp8enc", "x264enc", "rtpvp8pay", "rtph264pay",
                           "audiotestsrc", "opusenc", "rtpopuspay", "nicesrc", "vp8dec", "avdec_h264"}) {
    if (GstElement* element = gst_element_factory_make(name, nullptr)) gst_object_unref(gst_object_ref_sink(element));
  }
}

}  // namespace

int main(int argc, char** argv) {
  auto options = sim::parseOptions(argc, argv);
  if (!options) return 2;
  gst_init(nullptr, nullptr);
  warmUp();
  std::signal(SIGPIPE, SIG_IGN);

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  int status = 0;
  {
    sim::ChildUnit unit(*options, loop);
    if (!unit.start()) {
      g_main_loop_unref(loop);
      return 1;
    }
    auto onSignal = [](gpointer data) -> gboolean {
      static_cast<sim::ChildUnit*>(data)->quit();
      return G_SOURCE_CONTINUE;
    };
    g_unix_signal_add(SIGINT, onSignal, &unit);
    g_unix_signal_add(SIGTERM, onSignal, &unit);

    // Test hooks, one command per line. End of input only stops reading.
    GIOChannel* input = g_io_channel_unix_new(0);
    g_io_add_watch(
        input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
        [](GIOChannel* channel, GIOCondition, gpointer data) -> gboolean {
          gchar* line = nullptr;
          gsize length = 0;
          const GIOStatus s = g_io_channel_read_line(channel, &line, &length, nullptr, nullptr);
          if (s == G_IO_STATUS_NORMAL && line) {
            std::string text(line, length);
            g_free(line);
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
            static_cast<sim::ChildUnit*>(data)->command(text);
            return TRUE;
          }
          g_free(line);
          return s == G_IO_STATUS_AGAIN;
        },
        &unit);
    g_io_channel_unref(input);

    g_main_loop_run(loop);
  }
  g_main_loop_unref(loop);
  return status;
}

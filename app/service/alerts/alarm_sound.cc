/*
 * Plays the alarm through a GStreamer pipeline that start builds from a text description and stop
 * tears down. Holding pipeline_ is what counts as playing, so a repeated start or stop does
 * nothing. A probe on the sink's pad counts the buffers arriving there, on GStreamer's streaming
 * thread, hence the atomic counter.
 */
#include "service/alerts/alarm_sound.h"

#include <gst/gst.h>

#include "service/logger/logger.h"

namespace quilo {

namespace {

constexpr const char* kSinkName = "alarm_output";
constexpr double kBeepHz = 988;  // B5: cuts through a room without being shrill
constexpr guint64 kBeepEveryNs = 400'000'000;
constexpr double kBeepSeconds = 0.15;

using Counter = std::shared_ptr<std::atomic<std::uint64_t>>;

// The argument is a heap-allocated shared_ptr: the first dereference gives the shared_ptr, the
// second the atomic.
GstPadProbeReturn countBuffer(GstPad*, GstPadProbeInfo*, gpointer counter) {
  ++**static_cast<Counter*>(counter);
  return GST_PAD_PROBE_OK;
}

bool hasProperty(GstElement* element, const char* name) {
  return g_object_class_find_property(G_OBJECT_GET_CLASS(element), name) != nullptr;
}

}  // namespace

GstAlarmSound::GstAlarmSound(Options options) : options_(std::move(options)) {}

GstAlarmSound::~GstAlarmSound() { stop(); }

// Short beeps on a steady beat ("ticks"); a plain tone where the source lacks them.
void GstAlarmSound::shapeBeeps(GstElement* source) const {
  if (!hasProperty(source, "tick-interval")) return;
  gst_util_set_object_arg(G_OBJECT(source), "wave", "ticks");
  // The call is variadic, so each value must have the property's exact type: a guint64 interval
  // and a guint count. 988 Hz for 0.15 s gives 148.2, cut to 148 periods per beep, one beep every
  // 0.4 s.
  g_object_set(source, "tick-interval", kBeepEveryNs, "sine-periods-per-tick",
               static_cast<guint>(kBeepHz * kBeepSeconds), nullptr);
  if (hasProperty(source, "apply-tick-ramp")) g_object_set(source, "apply-tick-ramp", TRUE, nullptr);
}

void GstAlarmSound::start() {
  if (pipeline_) return;
  // The checking form reports failure, where gst_init would end the program.
  if (!gst_is_initialized() && !gst_init_check(nullptr, nullptr, nullptr)) {
    Logger::error(LogType::flow, "Alarm sound: GStreamer is not available");
    return;
  }
  // The name comes last so that it lands on the sink after its own properties, as in "fakesink
  // sync=true name=alarm_output".
  const std::string description = "audiotestsrc name=alarm_source is-live=true freq=" + std::to_string(kBeepHz) +
                                  " ! volume volume=" + std::to_string(options_.volume) +
                                  " ! audioconvert ! audioresample ! " + options_.sink + " name=" + kSinkName;
  GError* raw = nullptr;
  GstElement* parsed = gst_parse_launch(description.c_str(), &raw);
  // The parser returns a floating reference; sinking it makes it one that we own.
  GObjectPtr<GstElement> made = parsed ? adopt(GST_ELEMENT(gst_object_ref_sink(parsed))) : nullptr;
  GErrorPtr error(raw);
  // The parser can return a pipeline and still set an error; that counts as failure too.
  if (!made || error) {
    Logger::error(LogType::flow,
                  "Alarm sound: cannot build the output: " + std::string(error ? error->message : "unknown"));
    return;
  }
  pipeline_ = std::move(made);
  if (GObjectPtr<GstElement> source = adopt(gst_bin_get_by_name(GST_BIN(pipeline_.get()), "alarm_source"))) {
    shapeBeeps(source.get());
  }
  if (GObjectPtr<GstElement> sink = adopt(gst_bin_get_by_name(GST_BIN(pipeline_.get()), kSinkName))) {
    sinkPad_ = adopt(gst_element_get_static_pad(sink.get(), "sink"));
    if (sinkPad_) {
      // The probe owns its own copy of the shared pointer, deleted by the callback when the probe
      // goes.
      probe_ = gst_pad_add_probe(sinkPad_.get(), GST_PAD_PROBE_TYPE_BUFFER, countBuffer, new Counter(buffers_),
                                 [](gpointer counter) { delete static_cast<Counter*>(counter); });
    }
  }
  if (gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    Logger::error(LogType::flow, "Alarm sound: the audio output refused to play");
  }
  Logger::warning(LogType::flow, "Link-lost alarm sounding");
}

void GstAlarmSound::stop() {
  if (!pipeline_) return;
  // Going to NULL first ends the streaming threads before the probe is removed, and a pipeline
  // must be in this state before its last reference is dropped.
  gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
  if (sinkPad_ && probe_) gst_pad_remove_probe(sinkPad_.get(), probe_);
  probe_ = 0;
  sinkPad_.reset();
  pipeline_.reset();
  Logger::debug(LogType::flow, "Link-lost alarm silent");
}

}  // namespace quilo

// The link-lost alarm's sound: a beeping tone of the program's own, played through GStreamer at
// a fixed volume of its own (the babies' mute does not reach it).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "base/gobject_ptr.h"

typedef struct _GstElement GstElement;  // as <gst/gst.h> declares them
typedef struct _GstPad GstPad;

namespace quilo {

class AlarmSound {
 public:
  virtual ~AlarmSound() = default;
  virtual void start() = 0;
  virtual void stop() = 0;
  virtual bool playing() const = 0;
};

class GstAlarmSound : public AlarmSound {
 public:
  struct Options {
    // A gst-launch description of the output; tests hand "fakesink sync=true".
    std::string sink = "autoaudiosink";
    double volume = 0.8;
  };

  explicit GstAlarmSound(Options options);
  GstAlarmSound() : GstAlarmSound(Options{}) {}
  ~GstAlarmSound() override;

  void start() override;
  void stop() override;
  bool playing() const override { return pipeline_ != nullptr; }
  // Buffers that reached the output since the start: the sound was fed.
  std::uint64_t buffersPlayed() const { return buffers_->load(); }

 private:
  void shapeBeeps(GstElement* source) const;

  Options options_;
  GObjectPtr<GstElement> pipeline_;
  GObjectPtr<GstPad> sinkPad_;
  unsigned long probe_ = 0;
  // Shared with the streaming thread's probe, which may run until the pipeline has stopped.
  std::shared_ptr<std::atomic<std::uint64_t>> buffers_ = std::make_shared<std::atomic<std::uint64_t>>(0);
};

}  // namespace quilo

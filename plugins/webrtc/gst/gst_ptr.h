// Owned GStreamer values that are not GObjects (caps, structures, samples, promises, SDP
// messages and descriptions, converters), released with their holder. GstObjects (elements, pads,
// buses, transceivers) are GObjects and go in quilo::GObjectPtr; a floating one (what
// gst_element_factory_make returns) is sunk first with `sink`.
#pragma once

#define GST_USE_UNSTABLE_API
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/video/video.h>
#include <gst/webrtc/webrtc.h>

#include <memory>

#include "app/base/gobject_ptr.h"

namespace quilo_webrtc {

using quilo::adopt;
using quilo::GErrorPtr;
using quilo::GMallocPtr;
using quilo::GObjectPtr;
using quilo::takeString;

struct GstCapsUnref {
  void operator()(GstCaps* caps) const { gst_caps_unref(caps); }
};
struct GstStructureFree {
  void operator()(GstStructure* structure) const { gst_structure_free(structure); }
};
struct GstSampleUnref {
  void operator()(GstSample* sample) const { gst_sample_unref(sample); }
};
struct GstBufferUnref {
  void operator()(GstBuffer* buffer) const { gst_buffer_unref(buffer); }
};
struct GstPromiseUnref {
  void operator()(GstPromise* promise) const { gst_promise_unref(promise); }
};
struct GstSdpMessageFree {
  void operator()(GstSDPMessage* message) const { gst_sdp_message_free(message); }
};
struct GstDescriptionFree {
  void operator()(GstWebRTCSessionDescription* description) const { gst_webrtc_session_description_free(description); }
};
struct GstVideoConverterFree {
  void operator()(GstVideoConverter* converter) const { gst_video_converter_free(converter); }
};
struct GArrayUnref {
  void operator()(GArray* array) const { g_array_unref(array); }
};
struct GStrvFree {
  void operator()(gchar** strings) const { g_strfreev(strings); }
};

using GstCapsPtr = std::unique_ptr<GstCaps, GstCapsUnref>;
using GstStructurePtr = std::unique_ptr<GstStructure, GstStructureFree>;
using GstSamplePtr = std::unique_ptr<GstSample, GstSampleUnref>;
using GstBufferPtr = std::unique_ptr<GstBuffer, GstBufferUnref>;
using GstPromisePtr = std::unique_ptr<GstPromise, GstPromiseUnref>;
using GstSdpMessagePtr = std::unique_ptr<GstSDPMessage, GstSdpMessageFree>;
using GstDescriptionPtr = std::unique_ptr<GstWebRTCSessionDescription, GstDescriptionFree>;
using GstVideoConverterPtr = std::unique_ptr<GstVideoConverter, GstVideoConverterFree>;
using GArrayPtr = std::unique_ptr<GArray, GArrayUnref>;
using GStrvPtr = std::unique_ptr<gchar*, GStrvFree>;

// A reference of our own on a GstObject that may be floating (a new element): sunk, then held.
template <typename T>
GObjectPtr<T> takeFloating(T* object) {
  return GObjectPtr<T>(object ? static_cast<T*>(gst_object_ref_sink(object)) : nullptr);
}

// A further reference on an object someone else holds.
template <typename T>
GObjectPtr<T> newRef(T* object) {
  return GObjectPtr<T>(object ? static_cast<T*>(gst_object_ref(object)) : nullptr);
}

// A GstCaps from its text form.
inline GstCapsPtr capsFrom(const char* text) { return GstCapsPtr(gst_caps_from_string(text)); }

}  // namespace quilo_webrtc

#include "app/base/signal_connection.h"

namespace quilo_webrtc {

// Data a C callback keeps until the C side lets it go through its destroy notify (`release`).
template <typename T>
struct CallbackData {
  static gpointer make(T value) { return new T(std::move(value)); }
  static void release(gpointer data) { delete static_cast<T*>(data); }
  static T& of(gpointer data) { return *static_cast<T*>(data); }
};

// Connects `callback` to `signal` of `instance` with its own copy of `data`, released with the
// handler (after a call still running on another thread has returned). The handler goes with
// the returned connection.
template <typename Data>
quilo::SignalConnection connectWithData(gpointer instance, const char* signal, GCallback callback, Data data) {
  const gulong handler = g_signal_connect_data(
      instance, signal, callback, CallbackData<Data>::make(std::move(data)),
      [](gpointer boxed, GClosure*) { CallbackData<Data>::release(boxed); }, GConnectFlags(0));
  return quilo::SignalConnection(instance, handler);
}

}  // namespace quilo_webrtc

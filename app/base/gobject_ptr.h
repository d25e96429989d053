// An owned GObject reference, released with the holder. `adopt` takes a reference the caller
// already owns (what g_weak_ref_get and *_new return); nothing is added.
#pragma once

#include <glib-object.h>

#include <memory>
#include <string>

namespace quilo {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

template <typename T>
GObjectPtr<T> adopt(T* object) {
  return GObjectPtr<T>(object);
}

// An owned GError, for calls that report failures through one.
struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

// An owned g_malloc'd block (a gchar* a GLib call hands over).
struct GFree {
  void operator()(gpointer block) const { g_free(block); }
};
template <typename T>
using GMallocPtr = std::unique_ptr<T, GFree>;

// An owned reference on an immutable byte block.
struct GBytesUnref {
  void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
using GBytesPtr = std::unique_ptr<GBytes, GBytesUnref>;

// A string a GLib call hands over, as a std::string ("" for none); the string is released.
inline std::string takeString(gchar* text) {
  GMallocPtr<gchar> owned(text);
  return owned ? std::string(owned.get()) : std::string();
}

}  // namespace quilo

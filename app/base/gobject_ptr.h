// An owned GObject reference, released with the holder. `adopt` takes a reference the caller
// already owns (what g_weak_ref_get and *_new return); nothing is added.
#pragma once

#include <glib-object.h>

#include <memory>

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

}  // namespace quilo

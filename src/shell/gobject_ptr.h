// Owning handles of GLib objects (RAII for g_object_unref / g_bytes_unref / g_free).
#pragma once

#include <glib-object.h>

#include <memory>

namespace lirra::shell {

struct GObjectUnref {
  void operator()(gpointer p) const {
    if (p) g_object_unref(p);
  }
};
template <class T>
using GPtr = std::unique_ptr<T, GObjectUnref>;

struct GBytesUnref {
  void operator()(GBytes* p) const {
    if (p) g_bytes_unref(p);
  }
};
using BytesPtr = std::unique_ptr<GBytes, GBytesUnref>;

}  // namespace lirra::shell

// Owning holders for GLib values, so that no path leaks or double-frees one.
#pragma once

#include <glib.h>

#include <memory>

namespace marquill {

struct GFreeDeleter {
  void operator()(void* p) const noexcept { g_free(p); }
};

// A string or buffer that GLib allocated and the caller frees with g_free.
using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;

template <typename T, void (*Free)(T*)>
struct GDeleter {
  void operator()(T* p) const noexcept {
    if (p) Free(p);
  }
};

// Any GLib value with a plain free function: GUnique<GChecksum, g_checksum_free>.
template <typename T, void (*Free)(T*)>
using GUnique = std::unique_ptr<T, GDeleter<T, Free>>;

}  // namespace marquill

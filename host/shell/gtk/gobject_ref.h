// Owning holders for GObjects and other GLib values of the GTK back end.
#pragma once

#include <glib-object.h>

#include <memory>
#include <utility>

#include "../../core/glib_ptr.h"

namespace marquill::shell::gtk {

// Holds one reference to a GObject. adopt() takes over a reference the caller already owns
// (a constructor's result); retain() adds one of its own; sink() also claims a floating one.
template <typename T>
class GRef {
 public:
  GRef() = default;
  static GRef adopt(T* object) { return GRef(object); }
  static GRef retain(T* object) {
    if (object) g_object_ref(object);
    return GRef(object);
  }
  static GRef sink(T* object) {
    if (object) g_object_ref_sink(object);
    return GRef(object);
  }

  GRef(const GRef& other) : object_(other.object_) {
    if (object_) g_object_ref(object_);
  }
  GRef(GRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GRef& operator=(GRef other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~GRef() {
    if (object_) g_object_unref(object_);
  }

  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  explicit GRef(T* object) : object_(object) {}
  T* object_ = nullptr;
};

using GErrorPtr = GUnique<GError, g_error_free>;
using GStrvPtr = GUnique<gchar*, g_strfreev>;

}  // namespace marquill::shell::gtk

#include "shell/range_stream.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace lirra::shell {
namespace {

// GIO runs each read on whichever of its worker threads is free and orders them itself, in
// GLib's own locks; the fields are read and written atomically so that the order is also one
// our code states, and the thread sanitizer sees it.
struct RangeStream {
  GInputStream parent;
  int fd;
  std::uint64_t pos;
  std::uint64_t end;
};

template <typename T>
T load(const T& field) {
  return __atomic_load_n(&field, __ATOMIC_ACQUIRE);
}
template <typename T>
void store(T& field, T value) {
  __atomic_store_n(&field, value, __ATOMIC_RELEASE);
}

struct RangeStreamClass {
  GInputStreamClass parent_class;
};

GType range_stream_get_type();
#define LIRRA_RANGE_STREAM(o) \
  (G_TYPE_CHECK_INSTANCE_CAST((o), range_stream_get_type(), RangeStream))

G_DEFINE_TYPE(RangeStream, range_stream, G_TYPE_INPUT_STREAM)

void close_fd(RangeStream* self) {
  const int fd = __atomic_exchange_n(&self->fd, -1, __ATOMIC_ACQ_REL);
  if (fd >= 0) ::close(fd);
}

// Runs on GIO's worker threads (the default asynchronous read), never on the main loop.
gssize range_stream_read(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable,
                         GError** error) {
  auto* self = LIRRA_RANGE_STREAM(stream);
  if (g_cancellable_set_error_if_cancelled(cancellable, error)) return -1;
  const std::uint64_t pos = load(self->pos);
  const std::uint64_t want = std::min<std::uint64_t>(count, load(self->end) - pos);
  if (want == 0) return 0;
  while (true) {
    const ssize_t n = ::pread(load(self->fd), buffer, want, static_cast<off_t>(pos));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int code = errno;
      g_set_error_literal(error, G_IO_ERROR, g_io_error_from_errno(code), g_strerror(code));
      return -1;
    }
    // A file cut short under the reply ends it early; WebKit sees fewer bytes than announced.
    if (n == 0) store(self->end, pos);
    store(self->pos, pos + static_cast<std::uint64_t>(n));
    return n;
  }
}

gboolean range_stream_close(GInputStream* stream, GCancellable*, GError**) {
  close_fd(LIRRA_RANGE_STREAM(stream));
  return TRUE;
}

void range_stream_finalize(GObject* object) {
  close_fd(LIRRA_RANGE_STREAM(object));
  G_OBJECT_CLASS(range_stream_parent_class)->finalize(object);
}

void range_stream_class_init(RangeStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = range_stream_finalize;
  G_INPUT_STREAM_CLASS(klass)->read_fn = range_stream_read;
  G_INPUT_STREAM_CLASS(klass)->close_fn = range_stream_close;
}

void range_stream_init(RangeStream* self) {
  store(self->fd, -1);
  store<std::uint64_t>(self->pos, 0);
  store<std::uint64_t>(self->end, 0);
}

}  // namespace

GInputStream* range_stream_new(Fd fd, std::uint64_t offset, std::uint64_t length) {
  auto* self = LIRRA_RANGE_STREAM(g_object_new(range_stream_get_type(), nullptr));
  store(self->fd, fd.release());
  store(self->pos, offset);
  store(self->end, offset + length);
  return G_INPUT_STREAM(self);
}

}  // namespace lirra::shell

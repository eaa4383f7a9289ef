#include "shell/range_stream.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace lirra::shell {
namespace {

struct RangeStream {
  GInputStream parent;
  int fd;
  std::uint64_t pos;
  std::uint64_t end;
};

struct RangeStreamClass {
  GInputStreamClass parent_class;
};

GType range_stream_get_type();
#define LIRRA_RANGE_STREAM(o) \
  (G_TYPE_CHECK_INSTANCE_CAST((o), range_stream_get_type(), RangeStream))

G_DEFINE_TYPE(RangeStream, range_stream, G_TYPE_INPUT_STREAM)

void close_fd(RangeStream* self) {
  if (self->fd >= 0) ::close(self->fd);
  self->fd = -1;
}

gssize range_stream_read(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable,
                         GError** error) {
  auto* self = LIRRA_RANGE_STREAM(stream);
  if (g_cancellable_set_error_if_cancelled(cancellable, error)) return -1;
  const std::uint64_t want = std::min<std::uint64_t>(count, self->end - self->pos);
  if (want == 0) return 0;
  while (true) {
    const ssize_t n = ::pread(self->fd, buffer, want, static_cast<off_t>(self->pos));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int code = errno;
      g_set_error_literal(error, G_IO_ERROR, g_io_error_from_errno(code), g_strerror(code));
      return -1;
    }
    // A file cut short under the reply ends it early; WebKit sees fewer bytes than announced.
    if (n == 0) self->end = self->pos;
    self->pos += static_cast<std::uint64_t>(n);
    return n;
  }
}

// WebKit reads asynchronously; GIO's default would run each read on a worker thread of its own.
// A read here is one pread of at most WebKit's buffer from a local file, so it is done at once on
// the calling (main) thread: the stream never crosses threads.
void range_stream_read_async(GInputStream* stream, void* buffer, gsize count, int /*priority*/,
                             GCancellable* cancellable, GAsyncReadyCallback callback,
                             gpointer user_data) {
  GTask* task = g_task_new(stream, cancellable, callback, user_data);
  GError* error = nullptr;
  const gssize n = range_stream_read(stream, buffer, count, cancellable, &error);
  if (n < 0)
    g_task_return_error(task, error);
  else
    g_task_return_int(task, n);
  g_object_unref(task);
}

gssize range_stream_read_finish(GInputStream*, GAsyncResult* result, GError** error) {
  return g_task_propagate_int(G_TASK(result), error);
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
  G_INPUT_STREAM_CLASS(klass)->read_async = range_stream_read_async;
  G_INPUT_STREAM_CLASS(klass)->read_finish = range_stream_read_finish;
  G_INPUT_STREAM_CLASS(klass)->close_fn = range_stream_close;
}

void range_stream_init(RangeStream* self) {
  self->fd = -1;
  self->pos = 0;
  self->end = 0;
}

}  // namespace

GInputStream* range_stream_new(Fd fd, std::uint64_t offset, std::uint64_t length) {
  auto* self = LIRRA_RANGE_STREAM(g_object_new(range_stream_get_type(), nullptr));
  self->fd = fd.release();
  self->pos = offset;
  self->end = offset + length;
  return G_INPUT_STREAM(self);
}

}  // namespace lirra::shell

// A GInputStream over one stretch of an open file: it reads [offset, offset + length) with pread,
// as WebKit asks for it, so a reply never holds more of the file than one read's buffer.
#pragma once

#include <gio/gio.h>

#include <cstdint>

#include "runtime/fd.h"

namespace lirra::shell {

// The stream owns the descriptor and closes it when it is closed or finalized.
GInputStream* range_stream_new(Fd fd, std::uint64_t offset, std::uint64_t length);

}  // namespace lirra::shell

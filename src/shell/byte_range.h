// Byte-range answers for the media the lirra:// scheme streams: which bytes of a file of a given
// size a request's Range header asks for, and the status and headers that answer it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lirra::shell {

struct ByteRange {
  enum class Kind { Whole, Partial, Unsatisfiable };
  Kind kind = Kind::Whole;
  std::uint64_t first = 0;  // Partial: the first and last byte, both inside the file
  std::uint64_t last = 0;
};

// One range of the "bytes" unit: "a-b", "a-" or the suffix "-n". A header that is absent, of
// another unit, malformed or asks for several ranges is ignored (the whole file), as HTTP allows.
ByteRange parse_byte_range(std::string_view header, std::uint64_t size);

struct RangeReply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::uint64_t offset = 0;  // the bytes of the file that follow as the body
  std::uint64_t length = 0;
};

RangeReply range_reply(std::string_view range_header, std::uint64_t size,
                       std::string_view content_type);

}  // namespace lirra::shell

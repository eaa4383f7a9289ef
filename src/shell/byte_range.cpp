/*
 * Turns a Range header into one byte range of a file of known size, then into the reply status,
 * headers and body window. parse_byte_range falls back to the whole file for anything it does not
 * handle. range_reply maps its three outcomes to 200, 206 or 416.
 */
#include "shell/byte_range.h"

#include <charconv>
#include <limits>
#include <optional>

namespace lirra::shell {
namespace {

// Accepts only plain decimal digits, so signs, spaces and an empty text are rejected before
// from_chars runs.
std::optional<std::uint64_t> digits(std::string_view text) {
  if (text.empty()) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // Past 64 bits the number is beyond any file: the largest one stands for it.
  if (ec == std::errc::result_out_of_range) return std::numeric_limits<std::uint64_t>::max();
  return v;
}

// Only spaces and tabs are trimmed.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

ByteRange parse_byte_range(std::string_view header, std::uint64_t size) {
  const ByteRange whole;
  const ByteRange unsatisfiable{ByteRange::Kind::Unsatisfiable};
  header = trim(header);
  constexpr std::string_view unit = "bytes=";
  if (!header.starts_with(unit)) return whole;
  const std::string_view spec = trim(header.substr(unit.size()));
  // Several ranges are not served; the whole file is sent instead.
  if (spec.find(',') != std::string_view::npos) return whole;
  const auto dash = spec.find('-');
  if (dash == std::string_view::npos) return whole;
  const std::string_view a = trim(spec.substr(0, dash));
  const std::string_view b = trim(spec.substr(dash + 1));
  if (a.empty()) {
    const auto n = digits(b);
    if (!n) return whole;
    // An empty suffix or an empty file leaves no byte to send, so the answer is 416.
    if (*n == 0 || size == 0) return unsatisfiable;
    // For a suffix, size 1000 and "-200" give bytes 800-999, and "-5000" clamps to 0-999.
    return {ByteRange::Kind::Partial, *n >= size ? 0 : size - *n, size - 1};
  }
  const auto first = digits(a);
  if (!first) return whole;
  // An open end such as "500-" runs to the last byte, so for size 1000 it gives 500-999.
  std::uint64_t last = std::numeric_limits<std::uint64_t>::max();
  if (!b.empty()) {
    const auto given = digits(b);
    // A reversed range such as "9-3" is ignored as malformed rather than refused.
    if (!given || *given < *first) return whole;
    last = *given;
  }
  // A start at or past the end cannot be served; with size 0, every start lands here.
  if (*first >= size) return unsatisfiable;
  return {ByteRange::Kind::Partial, *first, std::min(last, size - 1)};
}

RangeReply range_reply(std::string_view range_header, std::uint64_t size,
                       std::string_view content_type) {
  const ByteRange range = parse_byte_range(range_header, size);
  RangeReply reply;
  reply.headers.emplace_back("Accept-Ranges", "bytes");
  switch (range.kind) {
    case ByteRange::Kind::Whole:
      reply.length = size;
      break;
    case ByteRange::Kind::Partial:
      reply.status = 206;
      reply.offset = range.first;
      // Both ends are inclusive, so 500-999 gives length 500 and "Content-Range: bytes
      // 500-999/1000".
      reply.length = range.last - range.first + 1;
      reply.headers.emplace_back("Content-Range", "bytes " + std::to_string(range.first) + "-" +
                                                      std::to_string(range.last) + "/" +
                                                      std::to_string(size));
      break;
    case ByteRange::Kind::Unsatisfiable:
      reply.status = 416;
      reply.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
      reply.headers.emplace_back("Content-Type", "text/plain");
      reply.headers.emplace_back("Content-Length", "0");
      // Returns early so a 416 carries text/plain and a zero length instead of the resource's
      // type.
      return reply;
  }
  reply.headers.emplace_back("Content-Type", std::string(content_type));
  reply.headers.emplace_back("Content-Length", std::to_string(reply.length));
  return reply;
}

}  // namespace lirra::shell

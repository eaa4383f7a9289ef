/*
 * Implements a strict JSON reader that walks a byte range with one cursor and decodes values
 * straight into caller variables, keeping only the first error together with its line and column.
 * Typed reads first peek past white space and then parse through parse_number or
 * parse_string_body. When the value is of the wrong kind, invalid_type or invalid_value names it
 * in the message. Containers go through begin_container, then next_element or next_key with
 * object_colon for each member, then end_container, and together these keep a nesting budget.
 * Every step answers false once an error is recorded, so callers only need to return false as
 * well; Fields records which struct members were taken.
 */
#include "json/reader.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <charconv>
#include <cmath>

#include "json/writer.h"
#include "runtime/panic.h"
#include "runtime/utf8.h"

namespace lirra::json {
namespace {

// 2^53: every whole number up to it is an exact double.
constexpr std::uint64_t kExactMantissa = 1ULL << 53;
// The powers of ten that are exact doubles.
constexpr std::array<double, 23> kPow10 = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                           1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                           1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

bool is_digit(int c) {
  return c >= '0' && c <= '9';
}

// -1 marks a byte that is not a hex digit, which parse_hex4 turns into an invalid escape.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Encodes one code point in one to four bytes, e.g. 0xE9 gives C3 A9; parse_string_body passes
// only values up to 0x10FFFF outside the surrogate range, since it refuses lone surrogates and a
// pair combines to at most 0x10FFFF.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Whether a JSON number that is not zero lies below 1 in magnitude. The decimal place of its first
// significant digit plus its exponent decide; the digits may sit anywhere ("0.000…1e10",
// "1000…0e-10"). from_chars answers out of range alike for magnitudes below the smallest double
// and above the largest, and for those this place is far below or far above zero.
bool below_one(const char* p, const char* end) {
  if (*p == '-') ++p;
  const char* q = p;
  while (q < end && is_digit(*q)) ++q;
  bool found = *p != '0';  // JSON allows a leading zero only as the whole integer part
  // place starts as the power of ten of the leading integer digit: "123" gives 2, and "0" gives 0
  // with found still false.
  long long place = q - p - 1;
  if (q < end && *q == '.') {
    ++q;
    // Only zeros before the first significant fraction digit count: "0.0012" gives place -3, the
    // digit 1 standing at 10^-3; later digits change nothing.
    for (long long zeros = 0; q < end && is_digit(*q); ++q) {
      if (found) continue;
      if (*q == '0') {
        ++zeros;
      } else {
        place = -zeros - 1;
        found = true;
      }
    }
  }
  // Every digit is zero, so the number is zero, which lies outside what this test decides.
  if (!found) return false;
  if (q < end && (*q == 'e' || *q == 'E')) {
    ++q;
    const bool negative = *q == '-';
    if (*q == '+' || *q == '-') ++q;
    // Saturated far beyond any place a text of this size can hold, so nothing overflows.
    long long exponent = 0;
    for (; q < end && is_digit(*q); ++q)
      exponent = std::min(exponent * 10 + (*q - '0'), 1'000'000'000'000'000LL);
    // e.g. "0.0012e1" ends at place -2, which is 0.012 and so below one, while "1e400" ends at
    // place 400.
    place += negative ? -exponent : exponent;
  }
  return place < 0;
}

// Quotes a decoded string for error texts, escaping only the quote, the backslash and three
// control characters; every other byte passes through unchanged.
std::string debug_quoted(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += c;
    }
  }
  return out + "\"";
}

}  // namespace

// Counts newlines and bytes from the start of the text up to at, so column is the 1-based column
// of the byte just before at; the scan runs only when an error is first recorded.
std::string Reader::located(std::string message, const char* at) const {
  if (!with_positions_) return message;
  std::size_t line = 1;
  std::size_t column = 0;
  for (const char* q = begin_; q < at; ++q) {
    if (*q == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

bool Reader::fail_here(std::string message) {
  // Keeps the first error only, so the failures returned on the way out of nested reads cannot
  // replace the real cause.
  if (!failed()) error_ = located(std::move(message), p_);
  return false;
}

bool Reader::fail_peek(std::string message) {
  // Pointing one past p_ gives the column of the next unread byte: in "[1,]" the trailing comma
  // error lands at column 4, the ']'.
  if (!failed()) error_ = located(std::move(message), p_ < end_ ? p_ + 1 : end_);
  return false;
}

// Skips the four JSON white-space bytes and returns the next byte as 0..255, so -1 stays free to
// mean end of input.
int Reader::peek_space_slow() {
  while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
  return p_ < end_ ? static_cast<unsigned char>(*p_) : -1;
}

// Matches the rest of a literal whose first byte was already consumed; on a mismatch the cursor
// has passed the wrong byte, so fail_here points at it.
bool Reader::expect_ident(std::string_view rest) {
  for (char c : rest) {
    if (p_ == end_) return fail_here("EOF while parsing a value");
    if (*p_++ != c) return fail_here("expected ident");
  }
  return true;
}

// Reads the number grammar at p_ into the narrowest kind. Integers with no fraction or exponent
// stay exact 64-bit values. Other numbers take the exact division fast path when they can, and
// otherwise go through from_chars over the whole text from start.
bool Reader::parse_number(Number& n) {
  const char* start = p_;
  const bool negative = *p_ == '-';
  if (negative) ++p_;
  // A lone '-' at the end of input.
  if (p_ == end_) return fail_here("invalid number");
  std::uint64_t value = 0;
  bool overflow = false;
  if (*p_ == '0') {
    ++p_;
    // A leading zero may not be followed by more digits: "01" fails, pointing at the '1'.
    if (p_ < end_ && is_digit(*p_)) return fail_peek("invalid number");
  } else if (is_digit(*p_)) {
    while (p_ < end_ && is_digit(*p_)) {
      const unsigned d = static_cast<unsigned>(*p_ - '0');
      // The exact bound only near the top of the range: a division per digit is costly.
      if (value >= UINT64_MAX / 10 && value > (UINT64_MAX - d) / 10) overflow = true;
      if (!overflow) value = value * 10 + d;
      ++p_;
    }
  } else {
    // A byte that cannot start a number is consumed so that the error points at it.
    ++p_;
    return fail_here("invalid number");
  }
  // An integer past 64 bits also has plain false, so from_chars reads it.
  bool is_float = overflow;
  // Digits of a plain decimal, for the exact fast path below.
  std::uint64_t mantissa = value;
  int fraction_digits = 0;
  bool plain = !overflow;
  if (p_ < end_ && *p_ == '.') {
    is_float = true;
    ++p_;
    if (p_ == end_) return fail_peek("EOF while parsing a value");
    if (!is_digit(*p_)) return fail_peek("invalid number");
    for (; p_ < end_ && is_digit(*p_); ++p_) {
      // From 2^53 / 10 on, one more digit could leave the exact range, so further digits are only
      // consumed and the fast path is dropped; "12.5", for instance, keeps mantissa 125 with one
      // fraction digit.
      if (mantissa >= kExactMantissa / 10) {
        plain = false;
        continue;
      }
      mantissa = mantissa * 10 + static_cast<unsigned>(*p_ - '0');
      ++fraction_digits;
    }
  }
  if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
    // Any exponent sends the number to from_chars, whatever its size.
    plain = false;
    is_float = true;
    ++p_;
    if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
    // The bad byte, when there is one, is consumed so the error points at it, as in "1e+x"; for
    // "1e" at the end of input the error sits at the end.
    if (p_ == end_ || !is_digit(*p_)) {
      if (p_ < end_) ++p_;
      return fail_here("invalid number");
    }
    while (p_ < end_ && is_digit(*p_)) ++p_;
  }
  if (!is_float) {
    if (!negative) {
      n.kind = Num::U64;
      n.u = value;
    } else if (value == 0 || value > (1ULL << 63)) {
      n.kind = Num::F64;  // "-0" reads as a float, like any negative beyond the 64-bit range
      n.f = -static_cast<double>(value);
    } else {
      n.kind = Num::I64;
      // 2^63 has no positive int64, so "-9223372036854775808" is set to INT64_MIN directly;
      // smaller magnitudes are negated after the cast.
      n.i = value == (1ULL << 63) ? INT64_MIN : -static_cast<std::int64_t>(value);
    }
    return true;
  }
  // Fewer than 23 fraction digits keeps the divisor an exact power of ten from kPow10; "12.5"
  // becomes 125 / 10.
  if (plain && mantissa <= kExactMantissa && fraction_digits < static_cast<int>(kPow10.size())) {
    // Both operands are exact doubles, so the one correctly rounded division gives the correctly
    // rounded value of the decimal (Clinger's fast path), as from_chars would.
    const double f =
        static_cast<double>(mantissa) / kPow10[static_cast<std::size_t>(fraction_digits)];
    n.kind = Num::F64;
    n.f = negative ? -f : f;
    return true;
  }
  double f = 0;
  auto res = std::from_chars(start, p_, f);
  if (res.ec == std::errc::result_out_of_range) {
    // Too small for a double reads as zero of its sign; too large is refused.
    if (!below_one(start, p_)) return fail_here("number out of range");
    f = negative ? -0.0 : 0.0;
  } else if (res.ec != std::errc() || std::isinf(f)) {
    return fail_here("number out of range");
  }
  n.kind = Num::F64;
  n.f = f;
  return true;
}

// Names a number for error texts by its kind and value, e.g. "integer `-3`"; doubles are shown
// through fixed_f64 of the writer.
std::string Reader::describe_number(const Number& n) const {
  switch (n.kind) {
    case Num::U64:
      return "integer `" + std::to_string(n.u) + "`";
    case Num::I64:
      return "integer `" + std::to_string(n.i) + "`";
    case Num::F64:
      break;
  }
  return "floating point `" + fixed_f64(n.f) + "`";
}

// Reported at the last byte of the value just parsed, which the caller has already consumed.
bool Reader::invalid_value(std::string_view unexpected, std::string_view expected) {
  return fail_here("invalid value: " + std::string(unexpected) + ", expected " +
                   std::string(expected));
}

// Reads an offending scalar to its end so that the message can name it; for example, "abc" where
// u32 was wanted gives invalid type: string "abc", expected u32. Containers are only named and
// never entered, and a malformed value fails with its own parse error instead.
bool Reader::invalid_type(std::string_view expected) {
  std::string unexpected;
  switch (peek_nonspace()) {
    case -1:
      return fail_peek("EOF while parsing a value");
    case 'n':
      ++p_;
      if (!expect_ident("ull")) return false;
      unexpected = "null";
      break;
    case 't':
      ++p_;
      if (!expect_ident("rue")) return false;
      unexpected = "boolean `true`";
      break;
    case 'f':
      ++p_;
      if (!expect_ident("alse")) return false;
      unexpected = "boolean `false`";
      break;
    case '"': {
      ++p_;
      std::string s;
      if (!parse_string_body(s)) return false;
      unexpected = "string " + debug_quoted(s);
      break;
    }
    case '[':
      unexpected = "sequence";
      break;
    case '{':
      unexpected = "map";
      break;
    default: {
      if (*p_ != '-' && !is_digit(*p_)) return fail_peek("expected value");
      Number n;
      if (!parse_number(n)) return false;
      unexpected = describe_number(n);
    }
  }
  return fail_here("invalid type: " + unexpected + ", expected " + std::string(expected));
}

// Builds four hex digits, most significant first, e.g. "00e9" gives 0xE9; fewer than four bytes
// left is an EOF error.
bool Reader::parse_hex4(std::uint32_t& out) {
  out = 0;
  for (int i = 0; i < 4; ++i) {
    if (p_ == end_) return fail_here("EOF while parsing a string");
    const int h = hex_value(*p_++);
    if (h < 0) return fail_here("invalid escape");
    out = (out << 4) | static_cast<std::uint32_t>(h);
  }
  return true;
}

// Decodes the body after the opening quote into out, appending each run of bytes that needs no
// decoding in one step and flushing the run before each escape; on success p_ sits just past the
// closing quote.
bool Reader::parse_string_body(std::string& out) {
  out.clear();
  const char* run = p_;
  while (true) {
    if (p_ == end_) return fail_here("EOF while parsing a string");
    const auto c = static_cast<unsigned char>(*p_);
    if (c == '"') {
      out.append(run, static_cast<std::size_t>(p_ - run));
      ++p_;
      return true;
    }
    // Raw bytes below 0x20 must be escaped inside JSON strings.
    if (c < 0x20) {
      ++p_;
      return fail_here("control character (\\u0000-\\u001F) found while parsing a string");
    }
    if (c >= 0x80) {
      // A result of 0 refuses the bytes at p_; any other result is skipped as one sequence and
      // stays part of the current run.
      const std::size_t n = utf8_sequence(reinterpret_cast<const unsigned char*>(p_),
                                          reinterpret_cast<const unsigned char*>(end_));
      if (n == 0) {
        ++p_;
        return fail_here("invalid unicode code point");
      }
      p_ += n;
      continue;
    }
    if (c != '\\') {
      ++p_;
      continue;
    }
    out.append(run, static_cast<std::size_t>(p_ - run));
    ++p_;
    if (p_ == end_) return fail_here("EOF while parsing a string");
    switch (*p_++) {
      case '"':
        out += '"';
        break;
      case '\\':
        out += '\\';
        break;
      case '/':
        out += '/';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u': {
        std::uint32_t cp = 0;
        if (!parse_hex4(cp)) return false;
        // A trailing surrogate with no leading one before it is refused.
        if (cp >= 0xDC00 && cp <= 0xDFFF) return fail_here("invalid unicode code point");
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') {
            return fail_here("lone leading surrogate in hex escape");
          }
          p_ += 2;
          std::uint32_t low = 0;
          if (!parse_hex4(low)) return false;
          if (low < 0xDC00 || low > 0xDFFF) return fail_here("invalid unicode code point");
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(out, cp);
        break;
      }
      default:
        return fail_here("invalid escape");
    }
    // The next run of plain bytes starts after the escape.
    run = p_;
  }
}

// out is set before the rest of the literal is checked; on a mismatch the caller stops anyway.
bool Reader::read_bool(bool& out) {
  switch (peek_nonspace()) {
    case 't':
      ++p_;
      out = true;
      return expect_ident("rue");
    case 'f':
      ++p_;
      out = false;
      return expect_ident("alse");
    default:
      return invalid_type("a boolean");
  }
}

bool Reader::read_string(std::string& out) {
  if (peek_nonspace() != '"') return invalid_type("a string");
  ++p_;
  return parse_string_body(out);
}

// Only non-negative integer text up to max passes. A negative integer or one above max is an
// invalid value, e.g. "-1" for u32 gives invalid value: integer `-1`, expected u32. A fraction, an
// exponent, "-0" or an integer past 64 bits reads as a double and gives an invalid type.
bool Reader::read_unsigned(std::uint64_t& out, std::uint64_t max, std::string_view expected) {
  const int c = peek_nonspace();
  if (c != '-' && !is_digit(c)) return invalid_type(expected);
  Number n;
  if (!parse_number(n)) return false;
  switch (n.kind) {
    case Num::U64:
      if (n.u > max) return invalid_value(describe_number(n), expected);
      out = n.u;
      return true;
    case Num::I64:
      return invalid_value(describe_number(n), expected);
    case Num::F64:
      break;
  }
  return fail_here("invalid type: " + describe_number(n) + ", expected " + std::string(expected));
}

bool Reader::read_u32(std::uint32_t& out) {
  std::uint64_t v = 0;
  if (!read_unsigned(v, UINT32_MAX, "u32")) return false;
  // The cast cannot truncate, because read_unsigned already refused anything above UINT32_MAX.
  out = static_cast<std::uint32_t>(v);
  return true;
}

// Integers from INT64_MIN to INT64_MAX pass; any text that reads as a double, "-0" and integers
// past 64 bits included, is an invalid type.
bool Reader::read_i64(std::int64_t& out) {
  const int c = peek_nonspace();
  if (c != '-' && !is_digit(c)) return invalid_type("i64");
  Number n;
  if (!parse_number(n)) return false;
  switch (n.kind) {
    case Num::U64:
      if (n.u > static_cast<std::uint64_t>(INT64_MAX))
        return invalid_value(describe_number(n), "i64");
      out = static_cast<std::int64_t>(n.u);
      return true;
    case Num::I64:
      out = n.i;
      return true;
    case Num::F64:
      break;
  }
  return fail_here("invalid type: " + describe_number(n) + ", expected i64");
}

// Every number kind is accepted; integers above 2^53 round to the nearest double.
bool Reader::read_f64(double& out) {
  const int c = peek_nonspace();
  if (c != '-' && !is_digit(c)) return invalid_type("f64");
  Number n;
  if (!parse_number(n)) return false;
  switch (n.kind) {
    case Num::U64:
      out = static_cast<double>(n.u);
      break;
    case Num::I64:
      out = static_cast<double>(n.i);
      break;
    case Num::F64:
      out = n.f;
      break;
  }
  return true;
}

bool Reader::read_f32(float& out) {
  const int c = peek_nonspace();
  if (c != '-' && !is_digit(c)) return invalid_type("f32");
  double d = 0;
  if (!read_f64(d)) return false;
  // Round to nearest; magnitudes from FLT_MAX plus half an ulp upward round to infinity.
  const double limit = static_cast<double>(FLT_MAX) + std::ldexp(1.0, 103);
  // Converting a double outside the float range to float is undefined in C++, so such values are
  // settled here. Half an ulp at the top of float is 2^103, and a tie exactly at the limit rounds
  // to even, which is infinity because FLT_MAX has an odd mantissa.
  if (std::fabs(d) >= limit) {
    out = d > 0 ? INFINITY : -INFINITY;
  } else if (std::fabs(d) > FLT_MAX) {
    out = d > 0 ? FLT_MAX : -FLT_MAX;
  } else {
    out = static_cast<float>(d);
  }
  return true;
}

// Consumes the opening bracket and spends one unit of depth_; starting from 128, the 128th nested
// open container fails.
bool Reader::begin_container(char open) {
  (void)open;
  ++p_;
  if (--depth_ == 0) return fail_peek("recursion limit exceeded");
  return true;
}

// Closes a container and gives its unit of depth back; each other answer names what stood where
// the closing byte was expected.
bool Reader::end_container(char close) {
  const int c = peek_nonspace();
  if (c == close) {
    ++p_;
    ++depth_;
    return true;
  }
  if (c == ',') return fail_peek("trailing comma");
  if (c == -1)
    return fail_peek(close == ']' ? "EOF while parsing a list" : "EOF while parsing an object");
  return fail_peek("trailing characters");
}

// Decides whether another element follows. The first call takes any byte other than ']' as the
// start of an element, and later calls demand a comma and then a value, so "[1 2]" and "[1,]" fail
// while "[]" gives more=false at once. The element itself is left for the caller.
bool Reader::next_element(bool& first, bool& more) {
  const int c = peek_nonspace();
  if (c == -1) return fail_peek("EOF while parsing a list");
  if (c == ']') {
    more = false;
    return true;
  }
  if (first) {
    first = false;
    more = true;
    return true;
  }
  if (c != ',') return fail_peek("expected `,` or `]`");
  ++p_;
  const int d = peek_nonspace();
  if (d == ']') return fail_peek("trailing comma");
  if (d == -1) return fail_peek("EOF while parsing a value");
  more = true;
  return true;
}

// Advances to the next member and returns its key. A comma is needed between members but not
// before the first one, and a comma followed by '}' is reported as a trailing comma.
bool Reader::next_key(bool& first, bool& more, std::string& scratch, std::string_view& key) {
  int c = peek_nonspace();
  if (c == -1) return fail_peek("EOF while parsing an object");
  if (c == '}') {
    more = false;
    return true;
  }
  if (c == ',' && !first) {
    ++p_;
    c = peek_nonspace();
  } else if (first) {
    first = false;
  } else {
    return fail_peek("expected `,` or `}`");
  }
  if (c == '"') {
    ++p_;
    more = true;
    // Keys are plain ASCII nearly always: view them in place, decode only the others.
    for (const char* q = p_; q < end_; ++q) {
      const auto b = static_cast<unsigned char>(*q);
      if (b == '"') {
        // The view points into the input text, so it is only good while that text lives.
        key = std::string_view(p_, static_cast<std::size_t>(q - p_));
        p_ = q + 1;
        return true;
      }
      if (b < 0x20 || b >= 0x80 || b == '\\') break;
    }
    // Decoding restarts at the key's first byte, since p_ has not moved; key then views scratch
    // and is only good until scratch is reused.
    if (!parse_string_body(scratch)) return false;
    key = scratch;
    return true;
  }
  if (c == '}') return fail_peek("trailing comma");
  if (c == -1) return fail_peek("EOF while parsing a value");
  return fail_peek("key must be a string");
}

bool Reader::object_colon() {
  const int c = peek_nonspace();
  if (c == ':') {
    ++p_;
    return true;
  }
  if (c == -1) return fail_peek("EOF while parsing an object");
  return fail_peek("expected `:`");
}

// Consumes any one value with the same checks as a real read: strings are decoded, numbers are
// parsed (so "1e400" fails even inside an unknown member), and nesting counts against the depth
// limit. Arrays recurse through read_array, while objects use next_key and skip_member directly
// because their keys are not needed.
bool Reader::skip_value() {
  std::string scratch;
  switch (peek_nonspace()) {
    case -1:
      return fail_peek("EOF while parsing a value");
    case 'n':
      ++p_;
      return expect_ident("ull");
    case 't':
      ++p_;
      return expect_ident("rue");
    case 'f':
      ++p_;
      return expect_ident("alse");
    case '"':
      ++p_;
      return parse_string_body(scratch);
    case '[':
      return read_array([&] { return skip_value(); });
    case '{': {
      if (!begin_container('{')) return false;
      bool first = true;
      bool more = false;
      while (true) {
        std::string_view key;
        if (!next_key(first, more, scratch, key)) return false;
        if (!more) break;
        if (!skip_member()) return false;
      }
      return end_container('}');
    }
    default: {
      if (*p_ != '-' && !is_digit(*p_)) return fail_peek("expected value");
      Number n;
      return parse_number(n);
    }
  }
}

// An earlier error makes this fail without looking further; otherwise only white space may follow
// the value.
bool Reader::finish() {
  if (failed()) return false;
  if (peek_nonspace() != -1) return fail_peek("trailing characters");
  return true;
}

// Going past the capacity of Fields is a program error, handled through panic rather than as a
// JSON error.
void Fields::too_many() {
  panic("too many fields for json::Fields");
}

// A linear search that compares lengths first; -1 means the key is not listed.
int Fields::find(std::string_view key) const {
  // Keys are a few bytes long: a loop beats a call to memcmp for each candidate.
  for (std::size_t i = 0; i < count_; ++i) {
    const std::string_view name = names_.at[i];
    if (name.size() != key.size()) continue;
    std::size_t k = 0;
    while (k < key.size() && name[k] == key[k]) ++k;
    if (k == key.size()) return static_cast<int>(i);
  }
  return -1;
}

// A name already seen is refused at the current position. Otherwise it is marked seen and the
// colon is consumed, leaving the value to the caller's read.
bool Fields::take(Reader& r, int index) {
  const auto i = static_cast<std::size_t>(index);
  if (seen(index)) return r.fail_here("duplicate field `" + std::string(names_.at[i]) + "`");
  seen_ |= 1u << index;
  return r.member_value();
}

// Reports only the first missing index in the order of the list given, at the current position.
bool Fields::require(Reader& r, std::initializer_list<int> required) const {
  for (int index : required) {
    if (!seen(index))
      return r.fail_here("missing field `" +
                         std::string(names_.at[static_cast<std::size_t>(index)]) + "`");
  }
  return true;
}

}  // namespace lirra::json

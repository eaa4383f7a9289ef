/*
 * Appends JSON text to a string the caller owns. Free functions encode single scalars: strings
 * with escapes, integers through to_chars, and floats by taking to_chars' shortest scientific
 * digits, then laying them out in fixed or scientific form depending on the decimal exponent and a
 * window set for each width. Writer builds on these and keeps one flag per open container on a
 * stack. before_value reads and sets the innermost flag to decide on a separating comma and, in
 * indented style, a newline. key sets a flag so the value after it gets neither.
 */
#include "json/writer.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace lirra::json {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Shortest round-trip digits of a finite, non-zero value and the decimal exponent of the first.
struct Digits {
  // Digits with no sign or decimal point; a shortest round-trip double has at most 17 of them.
  char buf[32];
  int n = 0;
  // Power of ten of buf[0]: for 1250 the digits are 125 and exp is 3.
  int exp = 0;
  bool negative = false;
};

template <class F>
Digits shortest_digits(F v) {
  char tmp[64];
  // With no precision given, scientific to_chars gives the shortest digits that read back to the
  // same value at F's width, e.g. 1250.0 becomes 1.25e+03.
  auto res = std::to_chars(tmp, tmp + sizeof tmp, v, std::chars_format::scientific);
  Digits d;
  const char* p = tmp;
  if (*p == '-') {
    d.negative = true;
    ++p;
  }
  // Copies the mantissa digits up to the 'e', dropping the point.
  for (; p < res.ptr && *p != 'e'; ++p)
    if (*p != '.') d.buf[d.n++] = *p;
  ++p;  // 'e'
  int sign = 1;
  // The sign is taken off here because from_chars for int accepts a leading minus but not a plus.
  if (*p == '-' || *p == '+') sign = (*p++ == '-') ? -1 : 1;
  int e = 0;
  std::from_chars(p, res.ptr, e);
  d.exp = sign * e;
  return d;
}

// Three cases by exponent, shown for the digits 125. Exponent 4 gives 12500.0, with trailing zeros
// and .0 so the text stays a float. Exponent 1 gives 12.5. Exponent -2 gives 0.0125, with one zero
// after the point.
void lay_out_fixed(std::string& out, const Digits& d) {
  const int n = d.n;
  const int e = d.exp;
  if (e >= n - 1) {
    out.append(d.buf, n);
    out.append(static_cast<std::size_t>(e - n + 1), '0');
    out += ".0";
  } else if (e >= 0) {
    out.append(d.buf, e + 1);
    out += '.';
    out.append(d.buf + e + 1, n - e - 1);
  } else {
    out += "0.";
    out.append(static_cast<std::size_t>(-e - 1), '0');
    out.append(d.buf, n);
  }
}

template <class F>
void write_float(std::string& out, F v, int min_fixed, int max_fixed) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  // Zero is handled here because shortest_digits expects a non-zero value; the sign bit keeps -0.0
  // apart from 0.0.
  if (v == 0) {
    out += std::signbit(v) ? "-0.0" : "0.0";
    return;
  }
  const Digits d = shortest_digits(v);
  if (d.negative) out += '-';
  // Exponents inside [min_fixed, max_fixed] print in fixed form; with the double window of -5..15,
  // 1e15 prints as 1000000000000000.0 while 1e16 becomes 1e+16.
  if (d.exp >= min_fixed && d.exp <= max_fixed) {
    lay_out_fixed(out, d);
    return;
  }
  // Scientific form: the first digit, the rest after a point if there are any, then an explicitly
  // signed exponent with no zero padding, e.g. 1.5e-7.
  out += d.buf[0];
  if (d.n > 1) {
    out += '.';
    out.append(d.buf + 1, d.n - 1);
  }
  out += 'e';
  out += d.exp >= 0 ? '+' : '-';
  write_u64(out, static_cast<std::uint64_t>(d.exp >= 0 ? d.exp : -d.exp));
}

}  // namespace

// Escapes only the quote, the backslash and bytes below 0x20. Other bytes, including multi-byte
// UTF-8, are copied unchanged. Stretches that need no escape are appended as whole runs.
void write_string(std::string& out, std::string_view s) {
  out += '"';
  std::size_t run = 0;  // start of the pending run of bytes that need no escape
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(s.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
  }
  out.append(s.data() + run, s.size() - run);
  out += '"';
}

void write_f64(std::string& out, double v) {
  write_float(out, v, -5, 15);
}
// Float width uses a narrower fixed window than double, -6..12.
void write_f32(std::string& out, float v) {
  write_float(out, v, -6, 12);
}

void write_u64(std::string& out, std::uint64_t v) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, res.ptr);
}

void write_i64(std::string& out, std::int64_t v) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, res.ptr);
}

// Unlike write_f64, non-finite values become words rather than null. Fixed layout is used at any
// exponent, so 1e20 gives 100000000000000000000.0.
std::string fixed_f64(double v) {
  std::string out;
  if (!std::isfinite(v)) return std::isnan(v) ? "NaN" : (v > 0 ? "inf" : "-inf");
  if (v == 0) return std::signbit(v) ? "-0.0" : "0.0";
  const Digits d = shortest_digits(v);
  if (d.negative) out += '-';
  lay_out_fixed(out, d);
  return out;
}

// Indents two spaces per container still open.
void Writer::newline_indent() {
  out_ += '\n';
  out_.append(has_items_.size() * 2, ' ');
}

// Right after a key, the value follows the colon directly, and a top-level value gets nothing
// before it. Otherwise a comma precedes every item of the container except the first.
void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (has_items_.empty()) return;
  if (has_items_.back()) out_ += ',';
  has_items_.back() = true;
  if (style_ == Style::Indented) newline_indent();
}

Writer& Writer::begin_object() {
  before_value();
  out_ += '{';
  has_items_.push_back(false);
  return *this;
}

Writer& Writer::begin_array() {
  before_value();
  out_ += '[';
  has_items_.push_back(false);
  return *this;
}

// Pops before indenting so the closing bracket sits one level out; an empty container closes at
// once as {} or [].
Writer& Writer::close(char c) {
  const bool had_items = has_items_.back();
  has_items_.pop_back();
  if (style_ == Style::Indented && had_items) newline_indent();
  out_ += c;
  return *this;
}

Writer& Writer::end_object() {
  return close('}');
}
Writer& Writer::end_array() {
  return close(']');
}

Writer& Writer::key(std::string_view k) {
  before_value();
  write_string(out_, k);
  // Indented style adds a space after the colon.
  out_ += style_ == Style::Indented ? ": " : ":";
  after_key_ = true;
  return *this;
}

Writer& Writer::null() {
  before_value();
  out_ += "null";
  return *this;
}

Writer& Writer::boolean(bool v) {
  before_value();
  out_ += v ? "true" : "false";
  return *this;
}

Writer& Writer::string(std::string_view v) {
  before_value();
  write_string(out_, v);
  return *this;
}

Writer& Writer::u64(std::uint64_t v) {
  before_value();
  write_u64(out_, v);
  return *this;
}

Writer& Writer::i64(std::int64_t v) {
  before_value();
  write_i64(out_, v);
  return *this;
}

Writer& Writer::f64(double v) {
  before_value();
  write_f64(out_, v);
  return *this;
}

Writer& Writer::f32(float v) {
  before_value();
  write_f32(out_, v);
  return *this;
}

// The text is inserted as is, with no check that it is JSON.
Writer& Writer::raw(std::string_view json) {
  before_value();
  out_ += json;
  return *this;
}

}  // namespace lirra::json

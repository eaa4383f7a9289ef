// The one strict JSON reader of the native side: decodes straight into typed structs, stops at the
// first problem and reports it as "{message} at line L column C". Valid UTF-8 only; integers are
// range-checked; unknown object keys are skipped, duplicate ones refused.
//
// Primitives answer false once an error is recorded; the caller stops and returns false too.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/result.h"

namespace lirra::json {

class Reader {
 public:
  // with_positions=false leaves the location out of error texts (values that did not come from a
  // text the user could look at, such as one command argument).
  explicit Reader(std::string_view text, bool with_positions = true)
      : begin_(text.data()),
        p_(text.data()),
        end_(text.data() + text.size()),
        with_positions_(with_positions) {}

  bool read_bool(bool& out);
  bool read_string(std::string& out);
  bool read_u64(std::uint64_t& out) { return read_unsigned(out, UINT64_MAX, "u64"); }
  bool read_u32(std::uint32_t& out);
  bool read_i64(std::int64_t& out);
  bool read_f64(double& out);
  bool read_f32(float& out);
  bool skip_value();
  bool member_value() { return object_colon(); }
  bool skip_member() { return object_colon() && skip_value(); }

  // null gives none; anything else is read by some(T&).
  template <class T, class F>
  bool read_optional(std::optional<T>& out, F&& some);

  template <class F>
  bool read_array(F&& element);

  // Reads an object. on_key(key) consumes the member: member_value() (or Fields::take) and then a
  // read, or skip_member() for keys it does not know. on_end runs after the closing brace, where
  // missing-field errors belong.
  template <class OnKey, class OnEnd>
  bool read_struct(std::string_view expected, OnKey&& on_key, OnEnd&& on_end);

  // A struct written as a list of exactly count values; element(i) reads value i.
  template <class F>
  bool read_tuple(std::string_view expected, std::size_t count, F&& element);

  // Whole-input framing: white space only after the value.
  bool finish();

  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }

  // Error recorders; both answer false.
  bool fail_here(std::string message);  // at the last character read
  bool fail_peek(std::string message);  // at the next character
  bool invalid_type(std::string_view expected);
  bool invalid_value(std::string_view unexpected, std::string_view expected);

  // -1 at the end of input.
  int peek_nonspace();
  // Bytes consumed so far.
  std::size_t offset() const { return static_cast<std::size_t>(p_ - begin_); }

 private:
  enum class Num { U64, I64, F64 };
  struct Number {
    Num kind = Num::U64;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double f = 0;
  };

  bool read_unsigned(std::uint64_t& out, std::uint64_t max, std::string_view expected);
  bool parse_number(Number& n);
  bool parse_string_body(std::string& out);
  bool parse_hex4(std::uint32_t& out);
  bool expect_ident(std::string_view rest);
  bool begin_container(char open);
  bool next_element(bool& first, bool& more);
  bool next_key(bool& first, bool& more, std::string& key);
  bool object_colon();
  bool end_container(char close);
  std::string describe_number(const Number& n) const;
  std::string located(std::string message, const char* at) const;

  const char* begin_;
  const char* p_;
  const char* end_;
  bool with_positions_;
  int depth_ = 128;
  std::string error_;
};

// Tracks which members of a struct were seen: refuses duplicates, reports the first missing
// required member in declaration order.
class Fields {
 public:
  Fields(std::initializer_list<std::string_view> names) : names_(names), seen_(names.size()) {}
  int find(std::string_view key) const;
  bool take(Reader& r, int index);
  bool seen(int index) const { return seen_[static_cast<std::size_t>(index)]; }
  bool require(Reader& r, std::initializer_list<int> required) const;

 private:
  std::vector<std::string_view> names_;
  std::vector<bool> seen_;
};

// Parses a whole text with read(Reader&, T&).
template <class T, class F>
Result<T> parse_with(std::string_view text, F&& read, bool with_positions = true) {
  Reader r(text, with_positions);
  T value{};
  if (!read(r, value) || !r.finish()) return Error{r.error()};
  return value;
}

// ---- templates ----

template <class T, class F>
bool Reader::read_optional(std::optional<T>& out, F&& some) {
  if (peek_nonspace() == 'n') {
    ++p_;
    out.reset();
    return expect_ident("ull");
  }
  T value{};
  if (!some(value)) return false;
  out = std::move(value);
  return true;
}

template <class F>
bool Reader::read_array(F&& element) {
  if (peek_nonspace() != '[') return invalid_type("a sequence");
  if (!begin_container('[')) return false;
  bool first = true;
  bool more = false;
  while (true) {
    if (!next_element(first, more)) return false;
    if (!more) break;
    if (!element()) return false;
  }
  return end_container(']');
}

template <class F>
bool Reader::read_tuple(std::string_view expected, std::size_t count, F&& element) {
  if (peek_nonspace() != '[') return invalid_type(expected);
  if (!begin_container('[')) return false;
  bool first = true;
  bool more = false;
  std::size_t n = 0;
  for (; n < count; ++n) {
    if (!next_element(first, more)) return false;
    if (!more) {
      return fail_here("invalid length " + std::to_string(n) + ", expected " +
                       std::string(expected) + " with " + std::to_string(count) + " elements");
    }
    if (!element(n)) return false;
  }
  while (true) {
    if (!next_element(first, more)) return false;
    if (!more) break;
    if (!skip_value()) return false;
    ++n;
  }
  if (n > count) {
    return fail_here("invalid length " + std::to_string(n) + ", expected fewer elements in array");
  }
  return end_container(']');
}

template <class OnKey, class OnEnd>
bool Reader::read_struct(std::string_view expected, OnKey&& on_key, OnEnd&& on_end) {
  if (peek_nonspace() != '{') return invalid_type(expected);
  if (!begin_container('{')) return false;
  bool first = true;
  bool more = false;
  std::string key;
  while (true) {
    if (!next_key(first, more, key)) return false;
    if (!more) break;
    const bool ok = on_key(std::string_view(key));
    if (failed()) return false;
    if (!ok) return false;
  }
  if (!end_container('}')) return false;
  return on_end();
}

}  // namespace lirra::json

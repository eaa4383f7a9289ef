// The one JSON writer of the native side. Compact by default (no spaces, keys in the order
// written); the indented style is the form of settings.json. Numbers follow the system's own
// layout: shortest round-trip digits at the value's own width, fixed or scientific by exponent,
// non-finite as null.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lirra::json {

void write_string(std::string& out, std::string_view s);
void write_f64(std::string& out, double v);
void write_f32(std::string& out, float v);
void write_u64(std::string& out, std::uint64_t v);
void write_i64(std::string& out, std::int64_t v);

// A finite float laid out in fixed notation whatever its exponent (used in error texts).
std::string fixed_f64(double v);

class Writer {
 public:
  enum class Style { Compact, Indented };
  explicit Writer(std::string& out, Style style = Style::Compact) : out_(out), style_(style) {}

  Writer& begin_object();
  Writer& end_object();
  Writer& begin_array();
  Writer& end_array();
  Writer& key(std::string_view k);

  Writer& null();
  Writer& boolean(bool v);
  Writer& string(std::string_view v);
  Writer& u64(std::uint64_t v);
  Writer& i64(std::int64_t v);
  Writer& f64(double v);
  Writer& f32(float v);
  // A value that is already JSON text.
  Writer& raw(std::string_view json);

  // Optional values: none is written as null.
  Writer& string_or_null(const std::optional<std::string>& v) { return v ? string(*v) : null(); }
  template <class U>
  Writer& u64_or_null(const std::optional<U>& v) {
    return v ? u64(*v) : null();
  }
  Writer& f32_or_null(std::optional<float> v) { return v ? f32(*v) : null(); }
  Writer& f64_or_null(std::optional<double> v) { return v ? f64(*v) : null(); }

  std::string& out() { return out_; }

 private:
  void before_value();
  void newline_indent();
  Writer& close(char c);

  std::string& out_;
  Style style_;
  std::vector<bool> has_items_;  // one per open container
  bool after_key_ = false;
};

}  // namespace lirra::json

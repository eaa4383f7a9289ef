/*
 * Parses a version by cutting it from the right: build metadata after the first '+', then the
 * pre-release after the first '-' of what is left, then exactly three dot-separated numbers. Each
 * part is checked as it is cut, and only the pre-release identifiers are kept. compare_semver
 * orders the core numbers first and calls compare_identifier only when both versions have a
 * pre-release.
 */
#include "updater/semver.h"

#include <algorithm>
#include <charconv>
#include <tuple>

namespace lirra::updater {
namespace {

bool is_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// Numeric parts: digits without a leading zero, within 64 bits.
bool parse_number(std::string_view s, std::uint64_t& out) {
  // "0" passes but "01" fails; from_chars reports out of range for anything above
  // 18446744073709551615, so that fails too.
  if (!is_digits(s) || (s.size() > 1 && s[0] == '0')) return false;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc{} && end == s.data() + s.size();
}

std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  while (true) {
    const auto dot = s.find('.');
    // An empty text or a doubled dot yields an empty part, e.g. "1..2" gives {"1", "", "2"}, which
    // every caller rejects.
    parts.push_back(s.substr(0, dot));
    if (dot == std::string_view::npos) return parts;
    s.remove_prefix(dot + 1);
  }
}

std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  const bool na = is_digits(a);
  const bool nb = is_digits(b);
  if (na && nb) {
    // No leading zeros, so the longer number is the larger one.
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  if (na != nb) return na ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

Result<SemVer> parse_semver(std::string_view text) {
  const auto invalid = [&] { return err("invalid semantic version `" + std::string(text) + "`"); };
  std::string_view rest = text;
  // The '+' is cut first, so a '-' inside build metadata, as in "1.0.0+build-7", is not read as a
  // pre-release.
  if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
    for (auto part : split_dots(rest.substr(plus + 1)))
      if (!is_identifier(part)) return invalid();
    rest = rest.substr(0, plus);
  }
  SemVer v;
  if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
    for (auto part : split_dots(rest.substr(dash + 1))) {
      std::uint64_t n = 0;
      // Numeric identifiers follow the number rule, so "01" fails, while "0a" is alphanumeric and
      // passes.
      if (!is_identifier(part) || (is_digits(part) && !parse_number(part, n))) return invalid();
      v.pre_release.emplace_back(part);
    }
    rest = rest.substr(0, dash);
  }
  const auto core = split_dots(rest);
  if (core.size() != 3 || !parse_number(core[0], v.major) || !parse_number(core[1], v.minor) ||
      !parse_number(core[2], v.patch))
    return invalid();
  return v;
}

std::strong_ordering compare_semver(const SemVer& a, const SemVer& b) {
  if (auto c = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); c != 0)
    return c;
  const bool release_a = a.pre_release.empty();
  const bool release_b = b.pre_release.empty();
  // true ranks above false, so 1.0.0 is above 1.0.0-rc.1; two releases compare equal.
  if (release_a || release_b) return release_a <=> release_b;
  const auto n = std::min(a.pre_release.size(), b.pre_release.size());
  for (std::size_t i = 0; i < n; ++i)
    if (auto c = compare_identifier(a.pre_release[i], b.pre_release[i]); c != 0) return c;
  // With a shared prefix the longer list ranks higher: 1.0.0-alpha is below 1.0.0-alpha.1.
  return a.pre_release.size() <=> b.pre_release.size();
}

}  // namespace lirra::updater

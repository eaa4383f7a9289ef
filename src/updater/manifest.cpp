/*
 * Parses the release manifest into a Release for one platform name, and checks RFC 3339
 * date-times. read_release reads version (validated by parse_semver), notes, pub_date and
 * platforms. read_platforms hands only the named platform's entry to read_installer and skips the
 * rest, so other platforms' entries are never validated. Errors raised with fail_here carry the
 * reader's position, and parse_manifest prefixes them.
 */
#include "updater/manifest.h"

#include "json/reader.h"

namespace lirra::updater {
namespace {

using json::Fields;
using json::Reader;

// null leaves the optional empty; when the key is absent, the default empty value stays.
bool read_text_or_null(Reader& r, std::optional<std::string>& out) {
  return r.read_optional(out, [&](std::string& v) { return r.read_string(v); });
}

bool read_installer(Reader& r, Installer& out) {
  Fields f{"url", "signature"};
  return r.read_struct(
      "struct Installer",
      [&](std::string_view key) {
        switch (const int i = f.find(key)) {
          case 0:
            if (!f.take(r, i) || !r.read_string(out.url)) return false;
            // The address is checked as soon as it is read, so a non-HTTPS installer fails the
            // whole manifest.
            if (!out.url.starts_with("https://"))
              return r.fail_here("installer address `" + out.url + "` is not HTTPS");
            return true;
          case 1:
            return f.take(r, i) && read_text_or_null(r, out.signature);
          default:
            return r.skip_member();
        }
      },
      [&] { return f.require(r, {0}); });
}

bool read_platforms(Reader& r, std::string_view platform, std::optional<Installer>& out) {
  // f holds only the requested name, so find answers 0 for that key alone.
  Fields f{platform};
  return r.read_struct(
      "a map",
      [&](std::string_view key) {
        if (f.find(key) != 0) return r.skip_member();
        Installer installer;
        if (!f.take(r, 0) || !read_installer(r, installer)) return false;
        out = std::move(installer);
        return true;
      },
      [] { return true; });
}

bool read_release(Reader& r, std::string_view platform, Release& out) {
  Fields f{"version", "notes", "pub_date", "platforms"};
  return r.read_struct(
      "struct Release",
      [&](std::string_view key) {
        switch (const int i = f.find(key)) {
          case 0: {
            if (!f.take(r, i) || !r.read_string(out.version)) return false;
            auto v = parse_semver(out.version);
            if (!v) return r.fail_here(v.error());
            // The parsed form is kept beside the original text, which stays in version.
            out.semver = std::move(*v);
            return true;
          }
          case 1:
            return f.take(r, i) && read_text_or_null(r, out.notes);
          case 2:
            if (!f.take(r, i) || !read_text_or_null(r, out.pub_date)) return false;
            if (out.pub_date && !is_rfc3339(*out.pub_date))
              return r.fail_here("invalid RFC 3339 date-time `" + *out.pub_date + "`");
            return true;
          case 3:
            return f.take(r, i) && read_platforms(r, platform, out.installer);
          default:
            return r.skip_member();
        }
      },
      [&] {
        // Only version and platforms are required. A platforms object without this platform still
        // parses, and installer then stays empty.
        return f.require(r, {0, 3});
      });
}

// Parses exactly n decimal digits starting at at. It is false when they run past the end or any
// character is not a digit; for example, "2025" at 0 with n 4 gives 2025.
bool digits(std::string_view s, std::size_t at, std::size_t n, int& out) {
  out = 0;
  if (at + n > s.size()) return false;
  for (std::size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Gregorian rule: 1900 is not a leap year and 2000 is.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // month must be 1 to 12; is_rfc3339 tests that range before calling, and the || stops early, so
  // the table index stays in bounds.
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

// The name is chosen at compile time; a target not listed fails to build.
std::string_view this_platform() {
#if defined(__linux__) && defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__linux__) && defined(__aarch64__)
  return "linux-aarch64";
#elif defined(__linux__) && defined(__i386__)
  return "linux-i686";
#elif defined(__linux__) && defined(__arm__)
  return "linux-armv7l";
#else
#error "no updater platform name for this target"
#endif
}

Result<Release> parse_manifest(std::string_view text, std::string_view platform) {
  auto release = json::parse_with<Release>(
      text, [&](Reader& r, Release& out) { return read_release(r, platform, out); });
  if (!release) return err("malformed release manifest: " + release.error());
  return release;
}

bool is_rfc3339(std::string_view s) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // The four-digit year check guards its own bounds, and the size check of 20 comes before any
  // direct indexing: 19 characters of date-time plus at least "Z".
  if (!digits(s, 0, 4, year) || s.size() < 20 || s[4] != '-' || !digits(s, 5, 2, month) ||
      s[7] != '-' || !digits(s, 8, 2, day) || (s[10] != 'T' && s[10] != 't') ||
      !digits(s, 11, 2, hour) || s[13] != ':' || !digits(s, 14, 2, minute) || s[16] != ':' ||
      !digits(s, 17, 2, second))
    return false;
  // second may be 60 to allow a leap second.
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 ||
      minute > 59 || second > 60)
    return false;
  std::size_t at = 19;
  if (s[at] == '.') {
    const auto start = ++at;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') ++at;
    // A dot must be followed by at least one digit.
    if (at == start) return false;
  }
  const auto zone = s.substr(at);
  // What remains must be exactly Z, z or ±HH:MM; for example, "2025-03-01T12:00:00.5+01:00" leaves
  // "+01:00" and passes.
  if (zone == "Z" || zone == "z") return true;
  int zh = 0, zm = 0;
  return zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && digits(zone, 1, 2, zh) &&
         zone[3] == ':' && digits(zone, 4, 2, zm) && zh <= 23 && zm <= 59;
}

}  // namespace lirra::updater

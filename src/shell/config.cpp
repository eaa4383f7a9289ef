/*
 * Parses the application configuration from JSON into AppConfig with no defaults, and builds the
 * content-security-policy header from it. Each struct is read by read_members from a table pairing
 * every expected key with a closure that reads into one field, so one table both names the members
 * and binds them. The closures hold references to the Reader and to their fields, so they must run
 * while both live, which read_members ensures by calling them inside read_struct. parse_config
 * then checks what the reader cannot: window labels are unique and the capability's permissions
 * are known.
 */
#include "shell/config.h"

#include <functional>

#include "json/reader.h"
#include "shell/capability.h"

namespace lirra::shell {
namespace {

using json::Reader;

// One expected key and the closure that consumes its value; read is called only after member_value
// has moved the reader past the key to the value.
struct Member {
  std::string_view key;
  std::function<bool()> read;
};

// The configuration is ours: a misspelt or forgotten member fails the build instead of falling back
// to a default.
bool read_members(Reader& r, std::string_view what, const std::vector<Member>& members) {
  // seen[i] marks members[i] as already read, so a repeat of that key fails as a duplicate and the
  // end callback can find members never met.
  std::vector<bool> seen(members.size());
  return r.read_struct(
      what,
      [&](std::string_view key) {
        // Keys are matched by a linear scan, so an object holding the same key twice fails on its
        // second occurrence rather than overwriting the first.
        for (std::size_t i = 0; i < members.size(); ++i) {
          if (members[i].key != key) continue;
          if (seen[i]) return r.fail_here("duplicate field `" + std::string(key) + "`");
          seen[i] = true;
          // A failing read of the value fails the whole struct at once; no later member is looked
          // at.
          return r.member_value() && members[i].read();
        }
        return r.fail_here("unknown field `" + std::string(key) + "`");
      },
      [&] {
        // Runs once the object closes and reports only the first missing member in table order,
        // not all of them.
        for (std::size_t i = 0; i < members.size(); ++i)
          if (!seen[i]) return r.fail_here("missing field `" + std::string(members[i].key) + "`");
        return true;
      });
}

// Each helper returns a closure that defers one read until read_members meets the key; the field
// it writes must outlive that call of read_members.
std::function<bool()> text(Reader& r, std::string& out) {
  return [&r, &out] { return r.read_string(out); };
}
std::function<bool()> flag(Reader& r, bool& out) {
  return [&r, &out] { return r.read_bool(out); };
}
std::function<bool()> u32(Reader& r, std::uint32_t& out) {
  return [&r, &out] { return r.read_u32(out); };
}
std::function<bool()> opt_u32(Reader& r, std::optional<std::uint32_t>& out) {
  return
      [&r, &out] { return r.read_optional(out, [&](std::uint32_t& v) { return r.read_u32(v); }); };
}
// Each element is appended before it is read, so values add onto whatever out already holds, and a
// failing element leaves a default string at the end.
std::function<bool()> texts(Reader& r, std::vector<std::string>& out) {
  return [&r, &out] { return r.read_array([&] { return r.read_string(out.emplace_back()); }); };
}

// Exactly four components of 0 to 255, such as [0, 0, 0, 128]; the n == 4 test inside the element
// rejects a fifth before it is written past rgba, and the final test rejects three or fewer.
bool read_color(Reader& r, std::optional<std::array<std::uint8_t, 4>>& out) {
  return r.read_optional(out, [&](std::array<std::uint8_t, 4>& rgba) {
    std::size_t n = 0;
    bool ok = r.read_array([&] {
      std::uint32_t c = 0;
      if (!r.read_u32(c)) return false;
      if (c > 255 || n == 4) return r.fail_here("expected four colour components of 0 to 255");
      rgba[n++] = static_cast<std::uint8_t>(c);
      return true;
    });
    return ok && (n == 4 || r.fail_here("expected four colour components of 0 to 255"));
  });
}

bool read_window(Reader& r, WindowConfig& w) {
  return read_members(r, "struct WindowConfig",
                      {
                          {"label", text(r, w.label)},
                          {"url", text(r, w.url)},
                          {"title", text(r, w.title)},
                          {"width", u32(r, w.width)},
                          {"height", u32(r, w.height)},
                          {"min_width", opt_u32(r, w.min_width)},
                          {"min_height", opt_u32(r, w.min_height)},
                          {"center", flag(r, w.center)},
                          {"resizable", flag(r, w.resizable)},
                          {"maximizable", flag(r, w.maximizable)},
                          {"minimizable", flag(r, w.minimizable)},
                          {"closable", flag(r, w.closable)},
                          {"focus", flag(r, w.focus)},
                          {"focusable", flag(r, w.focusable)},
                          {"transparent", flag(r, w.transparent)},
                          {"visible", flag(r, w.visible)},
                          {"decorations", flag(r, w.decorations)},
                          {"always_on_top", flag(r, w.always_on_top)},
                          {"skip_taskbar", flag(r, w.skip_taskbar)},
                          {"shadow", flag(r, w.shadow)},
                          {"background_color", [&] { return read_color(r, w.background_color); }},
                          {"create", flag(r, w.create)},
                      });
}

// Unlike the fixed structs, any directive name is accepted and kept in document order; a name
// already in c.csp fails as a duplicate.
bool read_csp(Reader& r, AppConfig& c) {
  return r.read_struct(
      "a map of directives",
      [&](std::string_view key) {
        for (const auto& [name, sources] : c.csp)
          if (name == key) return r.fail_here("duplicate directive `" + std::string(key) + "`");
        // The entry is appended before its sources are read, so texts fills directive.second in
        // place; on a failed read the partial entry stays, but the parse fails anyway.
        auto& directive = c.csp.emplace_back(std::string(key), std::vector<std::string>{});
        return r.member_value() && texts(r, directive.second)();
      },
      [] { return true; });
}

// cap and up alias the nested structs so the inner tables' closures write straight into c.
bool read_config(Reader& r, AppConfig& c) {
  auto& cap = c.capability;
  auto& up = c.updater;
  return read_members(
      r, "struct AppConfig",
      {
          {"product_name", text(r, c.product_name)},
          {"version", text(r, c.version)},
          {"identifier", text(r, c.identifier)},
          {"description", text(r, c.description)},
          {"window_icon", text(r, c.window_icon)},
          {"windows",
           [&] { return r.read_array([&] { return read_window(r, c.windows.emplace_back()); }); }},
          {"csp", [&] { return read_csp(r, c); }},
          {"capability",
           [&] {
             return read_members(r, "struct CapabilityConfig",
                                 {{"identifier", text(r, cap.identifier)},
                                  {"windows", texts(r, cap.windows)},
                                  {"permissions", texts(r, cap.permissions)}});
           }},
          {"updater",
           [&] {
             return read_members(r, "struct UpdaterConfig",
                                 {{"endpoints", texts(r, up.endpoints)},
                                  {"pubkey", text(r, up.pubkey)},
                                  {"install_mode", text(r, up.install_mode)}});
           }},
          {"bundle_icons", texts(r, c.bundle_icons)},
          {"frontend_dist", text(r, c.frontend_dist)},
      });
}

}  // namespace

// Each window label is compared with every earlier one and the later of two equal labels is
// reported; the Capability is built only to validate the permissions and is then discarded.
Result<AppConfig> parse_config(std::string_view text) {
  auto config = json::parse_with<AppConfig>(text, read_config);
  if (!config) return config;
  for (std::size_t i = 0; i < config->windows.size(); ++i)
    for (std::size_t j = 0; j < i; ++j)
      if (config->windows[i].label == config->windows[j].label)
        return err("duplicate window label `" + config->windows[i].label + "`");
  if (auto capability = Capability::from_config(config->capability); !capability)
    return std::move(capability).take_error();
  return config;
}

// Directives are joined by "; " and each source is preceded by one space: default-src 'self' and
// script-src 'self' with a hash give "default-src 'self'; script-src 'self' <hash>". A directive
// with no sources yields just its name, and with no script-src directive the hash appears nowhere.
std::string csp_header(const AppConfig& config, std::string_view script_hash) {
  std::string out;
  for (const auto& [name, sources] : config.csp) {
    if (!out.empty()) out += "; ";
    out += name;
    for (const auto& s : sources) out += " " + s;
    if (name == "script-src" && !script_hash.empty()) out += " " + std::string(script_hash);
  }
  return out;
}

}  // namespace lirra::shell

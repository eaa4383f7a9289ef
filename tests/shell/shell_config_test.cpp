// The shell's parts that need no display: the configuration, the policy header, the capability,
// the generated asset table, the argument decoding and the painting setup.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "shell/app_context.h"
#include "shell/args.h"
#include "shell/capability.h"
#include "shell/painting.h"

namespace lirra::shell {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes unchanged, so the asset and body comparisons below are exact.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Built on the first call and shared by every later test; a failing app_context throws, which
// fails the test that first asks for it.
const AppContext& context() {
  static const AppContext c = [] {
    auto r = app_context();
    if (!r) throw std::runtime_error(r.error());
    return std::move(r).value();
  }();
  return c;
}

// Replaces the first match only. It throws when the text is absent, so a case whose fixture text
// is gone reports that text instead of parsing the unchanged file.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  if (at == std::string::npos) throw std::runtime_error("fixture text not found: " + from);
  return text.replace(at, from.size(), to);
}

// The overlay must come first and main second; the checks index windows[0] and windows[1].
TEST(ShellConfig, BuiltInConfigurationHoldsBothWindowsInOrder) {
  const AppConfig& c = context().config;
  EXPECT_EQ(c.product_name, "Lirra");
  EXPECT_EQ(c.version, "0.1.2");
  EXPECT_EQ(c.identifier, "ca.ostrel.lirra");
  ASSERT_EQ(c.windows.size(), 2u);
  const WindowConfig& overlay = c.windows[0];
  const WindowConfig& main = c.windows[1];
  EXPECT_EQ(overlay.label, "overlay");
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(std::tie(overlay.width, overlay.height), std::make_tuple(760u, 400u));
  EXPECT_TRUE(overlay.transparent && overlay.always_on_top && overlay.skip_taskbar);
  EXPECT_FALSE(overlay.decorations || overlay.resizable || overlay.visible || overlay.focus);
  EXPECT_EQ(std::tie(main.width, main.height), std::make_tuple(1280u, 860u));
  EXPECT_EQ(main.min_width, 980u);
  EXPECT_EQ(main.min_height, 660u);
  EXPECT_TRUE(main.center && main.decorations && main.resizable && !main.visible);
  EXPECT_EQ(main.background_color, (std::array<std::uint8_t, 4>{14, 17, 19, 255}));
  // Only the key's length is checked, not its content.
  EXPECT_EQ(c.updater.pubkey.size(), 152u);
  EXPECT_EQ(c.updater.install_mode, "passive");
  EXPECT_EQ(context().window_icon_rgba.size(), 4096u);
}

// Directives keep the configuration's order. A script source passed as the second argument is
// appended, after a space, to the last directive, script-src.
TEST(ShellConfig, PolicyHeaderKeepsDirectiveOrderAndAddsTheScriptHash) {
  const std::string base =
      "default-src 'self'; connect-src 'self' ipc: http://ipc.localhost https://*.supabase.co; "
      "img-src 'self' data: blob:; media-src 'self' blob:; style-src 'self' 'unsafe-inline'; "
      "font-src 'self' data:; script-src 'self'";
  EXPECT_EQ(csp_header(context().config), base);
  EXPECT_EQ(csp_header(context().config, "'sha256-abc='"), base + " 'sha256-abc='");
}

// Each case makes one textual edit to the valid configuration file and expects refusal with a
// message that contains the given text. For example, the colour [14, 17, 19, 256] is refused with
// the same message as a three-component one.
TEST(ShellConfig, FaultyConfigurationsAreRefused) {
  const std::string good = read_file(LIRRA_CONFIG_FILE);
  // The unedited file must parse, so any refusal below comes from the edit alone.
  ASSERT_TRUE(parse_config(good));
  struct Case {
    std::string from, to, error;
  };
  const Case cases[] = {
      {"\"center\": false,", "\"centre\": false,", "unknown field `centre`"},
      {"\"shadow\": false,", "", "missing field `shadow`"},
      {"\"label\": \"main\"", "\"label\": \"overlay\"", "duplicate window label `overlay`"},
      {"\"window:allow-close\"", "\"window:allow-hide-all\"",
       "unknown permission `window:allow-hide-all`"},
      {"\"process:allow-restart\"", "\"process\"", "unknown permission `process`"},
      {"[14, 17, 19, 255]", "[14, 17, 19]", "expected four colour components"},
      {"[14, 17, 19, 255]", "[14, 17, 19, 256]", "expected four colour components"},
      {"\"img-src\"", "\"default-src\"", "duplicate directive `default-src`"},
  };
  for (const auto& c : cases) {
    auto r = parse_config(replaced(good, c.from, c.to));
    ASSERT_FALSE(r) << c.to;
    EXPECT_NE(r.error().find(c.error), std::string::npos) << r.error();
  }
}

// allows(window, plugin, command) looks up the configured capability. A window the capability does
// not list, such as "settings", is refused even for a command other windows may use.
TEST(ShellCapability, PagesGetQueriesEventsAndRestartButNoWindowControl) {
  auto parsed = Capability::from_config(context().config.capability);
  ASSERT_TRUE(parsed);
  const Capability& cap = *parsed;
  struct Case {
    std::string window, plugin, command;
    bool allowed;
  };
  const Case cases[] = {
      {"overlay", "event", "listen", true},
      {"main", "event", "emit_to", true},
      {"main", "app", "version", true},
      {"overlay", "window", "scale_factor", true},
      {"overlay", "window", "internal_toggle_maximize", true},
      {"overlay", "window", "close", true},
      {"overlay", "window", "start_dragging", true},
      {"overlay", "process", "restart", true},
      {"main", "updater", "download_and_install", true},
      {"overlay", "window", "show", false},
      {"overlay", "window", "hide", false},
      {"main", "window", "set_position", false},
      {"main", "window", "set_size", false},
      {"overlay", "window", "set_ignore_cursor_events", false},
      {"main", "process", "exit", false},
      {"settings", "event", "listen", false},  // a window the capability does not name
  };
  for (const auto& c : cases)
    EXPECT_EQ(cap.allows(c.window, c.plugin, c.command), c.allowed)
        << c.window << " " << c.plugin << "|" << c.command;
}

// Only the exact lower-case "plugin:" prefix followed by a bar splits; a plain command or a name
// with no bar gives nothing.
TEST(ShellCapability, PluginCommandNamesSplitAtPrefixAndBar) {
  auto p = split_plugin_command("plugin:event|listen");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->plugin, "event");
  EXPECT_EQ(p->command, "listen");
  EXPECT_FALSE(split_plugin_command("get_settings"));
  EXPECT_FALSE(split_plugin_command("plugin:event"));
  EXPECT_FALSE(split_plugin_command("Plugin:event|listen"));
}

// Formats a content-policy source: the 32-byte SHA-256 digest encodes to 44 base64 characters, and
// EVP_EncodeBlock ends them with a NUL, well inside the 64-byte buffer.
std::string sha256_source(const std::string& data) {
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), d);
  unsigned char b64[64] = {};
  EVP_EncodeBlock(b64, d, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64)) + "'";
}

// Every regular file under the probe pages must be stored under "/" plus its relative path, using
// forward slashes, and must decompress to the file's exact bytes.
TEST(ShellAssets, TableHoldsEveryFileCompressedAndServesIt) {
  const fs::path root = LIRRA_PROBE_PAGES;
  const AssetTable& table = context().assets;
  std::size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    ++files;
    const std::string key = "/" + fs::relative(e.path(), root).generic_string();
    const Asset* a = table.find(key);
    ASSERT_NE(a, nullptr) << key;
    auto bytes = decompress(*a);
    ASSERT_TRUE(bytes) << key;
    EXPECT_EQ(*bytes, read_file(e.path())) << key;
  }
  // With every file found and counts equal, the table holds no extra entries.
  EXPECT_EQ(table.entries().size(), files);

  struct Case {
    std::string path;
    int status;
    std::string type;
  };
  // "/" serves the index, lookups are case-sensitive, and misses get 404 as plain text. Only HTML
  // replies carry the policy header.
  const Case cases[] = {
      {"/", 200, "text/html"},
      {"/index.html", 200, "text/html"},
      {"/assets/probe.js", 200, "text/javascript"},
      {"/assets/probe.css", 200, "text/css"},
      {"/assets/missing.js", 404, "text/plain"},
      {"/INDEX.HTML", 404, "text/plain"},
  };
  for (const auto& c : cases) {
    const HttpReply r = serve_asset(table, context().config, c.path);
    EXPECT_EQ(r.status, c.status) << c.path;
    ASSERT_NE(r.header("Content-Type"), nullptr);
    EXPECT_EQ(*r.header("Content-Type"), c.type) << c.path;
    EXPECT_EQ(r.header("Content-Security-Policy") != nullptr, c.type == "text/html") << c.path;
  }
  const HttpReply index = serve_asset(table, context().config, "/index.html");
  EXPECT_EQ(index.body, read_file(root / "index.html"));
  // The index's policy includes the hash of probe.js, appended by csp_header.
  EXPECT_EQ(*index.header("Content-Security-Policy"),
            csp_header(context().config, sha256_source(read_file(root / "assets/probe.js"))));
  EXPECT_EQ(content_type_for("/assets/a.woff2"), "font/woff2");
  EXPECT_EQ(content_type_for("/assets/a.woff"), "font/woff");
}

// required_text reads the top-level "event" key. An "event" nested inside "extra" is ignored, a
// duplicate key, a null value or a non-object body is refused, and a bytes payload is refused
// whatever it holds. Each error carries the shell's prefix naming the argument and the command.
TEST(ShellArgs, ArgumentsAreFoundDecodedOrRefusedWithTheShellsTexts) {
  struct Case {
    std::string body;
    bool bytes;
    std::string expected;  // the text, or "error: ..." for the error text
  };
  const std::string prefix = "error: invalid args `event` for command `plugin:event|listen`: ";
  const Case cases[] = {
      {R"({"event":"lirra://metrics","extra":1})", false, "lirra://metrics"},
      {R"({"extra":{"event":1},"event":"a"})", false, "a"},
      {"{}", false, prefix + "command plugin:event|listen missing required key event"},
      {R"({"event":null})", false, prefix + "invalid type: null, expected a string"},
      {R"({"event":"a","event":"b"})", false, prefix + "duplicate field `event`"},
      {"[1]", false, prefix + "invalid type: sequence, expected a map"},
      {"{\"event\":\"a\"}", true,
       prefix + "command plugin:event|listen expected a value for key event but the IPC call used "
                "a bytes payload"},
  };
  for (const auto& c : cases) {
    // Fields: the command, the payload's kind and body, the calling window's label, and a default
    // responder that required_text does not use.
    Invoke call{"plugin:event|listen",
                {c.bytes ? Payload::Kind::Bytes : Payload::Kind::Json, c.body},
                "overlay",
                {}};
    auto r = required_text(call, "event");
    EXPECT_EQ(r ? *r : "error: " + r.error(), c.expected) << c.body;
  }
}

// Painting on the web process's main thread, unless the user chose threads or CPU rendering.
TEST(ShellPainting, MainThreadGpuPaintingUnlessChosenOtherwise) {
  using Env = std::map<std::string, std::string>;
  using Entries = std::vector<std::pair<std::string, std::string>>;
  // Both thread counts at "0" are what the test's comment above calls painting on the main thread.
  const Entries main_thread = {{"WEBKIT_SKIA_GPU_PAINTING_THREADS", "0"},
                               {"WEBKIT_SKIA_CPU_PAINTING_THREADS", "0"}};
  struct Case {
    Env env;
    Entries expected;
  };
  // A CPU-rendering value of "0" counts as not chosen. Only "1", or a thread count the user set,
  // leaves painting_environment adding nothing.
  const Case cases[] = {
      {{}, main_thread},
      {{{"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "0"}}, main_thread},
      {{{"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1"}}, {}},
      {{{"WEBKIT_SKIA_GPU_PAINTING_THREADS", "2"}}, {}},
      {{{"WEBKIT_SKIA_CPU_PAINTING_THREADS", "4"}}, {}},
  };
  for (const Case& c : cases) {
    // A lookup over the case's map stands in for the process environment and returns nullptr for
    // unset names.
    const auto got = painting_environment([&](const char* name) -> const char* {
      auto it = c.env.find(name);
      return it == c.env.end() ? nullptr : it->second.c_str();
    });
    // Names the case by its first variable, or "(empty)".
    EXPECT_EQ(got, c.expected) << (c.env.empty() ? "(empty)" : c.env.begin()->first);
  }
}

}  // namespace
}  // namespace lirra::shell

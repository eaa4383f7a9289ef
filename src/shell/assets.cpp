/*
 * Serves the embedded assets: it looks up a path in the sorted table, Brotli-decompresses the
 * entry and builds an HTTP reply. serve_asset maps an empty path or "/" to /index.html, finds the
 * entry by binary search, decompresses it into a buffer of its recorded size and picks the content
 * type from the extension. HTML pages also get a Content-Security-Policy header built from the
 * config and the page's script hash.
 */
#include "shell/assets.h"

#include <brotli/decode.h>

#include <algorithm>

namespace lirra::shell {

const Asset* AssetTable::find(std::string_view path) const {
  // lower_bound needs entries sorted ascending by path; with an unsorted table an existing path
  // can be missed.
  auto it = std::lower_bound(entries_.begin(), entries_.end(), path,
                             [](const Asset& a, std::string_view p) { return a.path < p; });
  return it != entries_.end() && it->path == path ? &*it : nullptr;
}

Result<std::string> decompress(const Asset& asset) {
  // The buffer holds exactly the recorded uncompressed size, and the decoder writes no more than
  // that.
  std::string out(asset.size, '\0');
  std::size_t size = out.size();
  const auto status = BrotliDecoderDecompress(
      asset.brotli.size(), reinterpret_cast<const std::uint8_t*>(asset.brotli.data()), &size,
      reinterpret_cast<std::uint8_t*>(out.data()));
  // Output shorter than the recorded size is treated as corruption, the same as a decoder failure.
  if (status != BROTLI_DECODER_RESULT_SUCCESS || size != asset.size)
    return err("corrupt embedded asset " + std::string(asset.path));
  return out;
}

std::string_view content_type_for(std::string_view path) {
  static constexpr std::pair<std::string_view, std::string_view> types[] = {
      {".html", "text/html"},  {".js", "text/javascript"},    {".mjs", "text/javascript"},
      {".css", "text/css"},    {".json", "application/json"}, {".svg", "image/svg+xml"},
      {".png", "image/png"},   {".ico", "image/x-icon"},      {".woff2", "font/woff2"},
      {".woff", "font/woff"},  {".wasm", "application/wasm"}, {".txt", "text/plain"},
      {".webp", "image/webp"}, {".jpg", "image/jpeg"},
  };
  // Matching is by case-sensitive suffix in table order, so "/A.PNG" falls through to
  // application/octet-stream.
  for (const auto& [ext, type] : types)
    if (path.ends_with(ext)) return type;
  return "application/octet-stream";
}

// Returns the first header whose name matches exactly, case included, or null when there is none.
const std::string* HttpReply::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (k == name) return &v;
  return nullptr;
}

HttpReply serve_asset(const AssetTable& assets, const AppConfig& config, std::string_view path) {
  if (path.empty() || path == "/") path = "/index.html";
  const Asset* asset = assets.find(path);
  if (!asset)
    return {404, {{"Content-Type", "text/plain"}}, "asset not found: " + std::string(path)};
  auto body = decompress(*asset);
  if (!body) return {500, {{"Content-Type", "text/plain"}}, body.error()};
  HttpReply reply{200, {{"Content-Type", std::string(content_type_for(path))}}, std::move(*body)};
  if (path.ends_with(".html"))
    reply.headers.emplace_back("Content-Security-Policy", csp_header(config, asset->script_hash));
  return reply;
}

}  // namespace lirra::shell

// The embedded web assets: a sorted table of path -> Brotli-compressed bytes generated at build
// time (tools/embed_assets), decompressed on request, and the replies the lirra:// scheme gives for
// them.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/result.h"
#include "shell/config.h"

namespace lirra::shell {

struct Asset {
  std::string_view path;         // from the asset root, with a leading "/"
  std::string_view brotli;       // compressed content
  std::size_t size = 0;          // uncompressed size
  std::string_view script_hash;  // pages: hash-source of the script bundle they load, else empty
};

class AssetTable {
 public:
  constexpr AssetTable() = default;
  constexpr explicit AssetTable(std::span<const Asset> sorted) : entries_(sorted) {}
  const Asset* find(std::string_view path) const;
  std::span<const Asset> entries() const { return entries_; }

 private:
  std::span<const Asset> entries_;
};

Result<std::string> decompress(const Asset& asset);
std::string_view content_type_for(std::string_view path);

struct HttpReply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // Content-Type among them
  std::string body;
  const std::string* header(std::string_view name) const;
};

// "/" is the index page; pages carry the content-security policy with their script hash.
HttpReply serve_asset(const AssetTable& assets, const AppConfig& config, std::string_view path);

}  // namespace lirra::shell

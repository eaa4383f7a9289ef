/*
 * Finds which session identifiers the sessions folder already uses, and the first second from a
 * start time that none of them takes. folder_names lists the entry names, and first_free_second
 * turns each one into an identifier.
 */
#include "store/session_ids.h"

#include <string_view>
#include <system_error>
#include <unordered_set>

#include "store/paths.h"

namespace lirra {

std::uint64_t first_free_second(std::uint64_t from, std::span<const std::string> names) {
  std::unordered_set<std::string_view> used;
  for (const std::string& name : names) {
    const std::size_t dot = name.find('.');
    // A name with no dot, or one that starts with a dot, uses no identifier; for example, with
    // from 100 and names "100.a" and "101.b", the result is 102.
    if (dot == std::string::npos || dot == 0) continue;
    const std::string_view id = std::string_view(name).substr(0, dot);
    if (is_valid_session_id(id)) used.insert(id);
  }
  // Each name uses one identifier, so at most names.size() seconds are passed over.
  std::uint64_t second = from;
  while (used.contains(std::to_string(second))) ++second;
  return second;
}

std::vector<std::string> folder_names(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  return names;
}

}  // namespace lirra

#include "lib/dotenv.h"

#include <stdlib.h>

#include <cctype>
#include <system_error>

#include "runtime/utf8.h"
#include "store/files.h"

namespace lirra {
namespace {

bool is_key_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.';
}

// A cursor over the file text.
class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {
    if (s_.substr(0, 3) == "\xEF\xBB\xBF") s_.remove_prefix(3);
  }

  // Reads the next entry; false at the end (done=true) or on a bad entry (done=false).
  bool next(std::string& key, std::string& value, bool& done) {
    done = false;
    while (true) {
      skip_blanks();
      if (at_end()) {
        done = true;
        return false;
      }
      if (peek() == '\n' || peek() == '\r') {
        ++i_;
        continue;
      }
      if (peek() == '#') {
        skip_line();
        continue;
      }
      break;
    }
    if (s_.substr(i_, 7) == "export " || s_.substr(i_, 7) == "export\t") {
      i_ += 7;
      skip_blanks();
    }
    key.clear();
    while (!at_end() && is_key_char(peek())) key += s_[i_++];
    if (key.empty()) return false;
    skip_blanks();
    if (at_end() || peek() != '=') return false;
    ++i_;
    skip_blanks();
    return read_value(value) && end_of_entry();
  }

 private:
  bool at_end() const { return i_ >= s_.size(); }
  char peek() const { return s_[i_]; }
  void skip_blanks() {
    while (!at_end() && (peek() == ' ' || peek() == '\t')) ++i_;
  }
  void skip_line() {
    while (!at_end() && peek() != '\n') ++i_;
  }

  // After a value only blanks and a comment may follow on the line.
  bool end_of_entry() {
    skip_blanks();
    if (at_end()) return true;
    if (peek() == '#') {
      skip_line();
      return true;
    }
    if (peek() == '\r') ++i_;
    if (!at_end() && peek() != '\n') return false;
    return true;
  }

  static constexpr std::size_t kMaxValue = 128 * 1024;

  // $NAME or ${NAME}: the variable's current value, empty when unset.
  bool substitute(std::string& out) {
    ++i_;  // '$'
    std::string name;
    if (!at_end() && peek() == '{') {
      ++i_;
      while (!at_end() && peek() != '}') name += s_[i_++];
      if (at_end()) return false;
      ++i_;
    } else {
      while (!at_end() && (std::isalnum(static_cast<unsigned char>(peek())) || peek() == '_'))
        name += s_[i_++];
      if (name.empty()) {
        out += '$';
        return true;
      }
    }
    if (const char* v = std::getenv(name.c_str())) out += v;
    // A value that refers to itself can double with every line (a variable whose inherited value
    // is not text is replaced each time), so one past the longest string the kernel hands a new
    // program is a bad entry.
    return out.size() <= kMaxValue;
  }

  bool read_value(std::string& out) {
    out.clear();
    if (at_end()) return true;
    if (peek() == '\'') {
      ++i_;
      while (!at_end() && peek() != '\'') out += s_[i_++];
      if (at_end()) return false;
      ++i_;
      return true;
    }
    if (peek() == '"') {
      ++i_;
      while (!at_end() && peek() != '"') {
        if (peek() == '\\' && i_ + 1 < s_.size()) {
          const char e = s_[i_ + 1];
          i_ += 2;
          switch (e) {
            case 'n':
              out += '\n';
              break;
            case 'r':
              out += '\r';
              break;
            case 't':
              out += '\t';
              break;
            case '\\':
            case '"':
            case '$':
            case '\'':
              out += e;
              break;
            default:
              return false;
          }
        } else if (peek() == '$') {
          if (!substitute(out)) return false;
        } else {
          out += s_[i_++];
        }
      }
      if (at_end()) return false;
      ++i_;
      return true;
    }
    // Unquoted: up to the end of the line or a comment after white space; trailing blanks dropped.
    std::size_t kept = 0;
    while (!at_end() && peek() != '\n' && peek() != '\r') {
      if (peek() == '#' && (out.empty() || out.back() == ' ' || out.back() == '\t')) break;
      if (peek() == '\\' && i_ + 1 < s_.size()) {
        out += s_[i_ + 1];
        i_ += 2;
        kept = out.size();
      } else if (peek() == '$') {
        if (!substitute(out)) return false;
        kept = out.size();
      } else {
        if (peek() == '\'' || peek() == '"') return false;  // a stray quote mid-value
        out += s_[i_++];
        if (out.back() != ' ' && out.back() != '\t') kept = out.size();
      }
    }
    out.resize(kept);
    return true;
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

}  // namespace

std::optional<std::filesystem::path> find_dotenv(const std::filesystem::path& start) {
  std::error_code ec;
  for (auto dir = start;; dir = dir.parent_path()) {
    const auto candidate = dir / ".env";
    if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
    if (dir == dir.parent_path() || dir.empty()) return std::nullopt;
  }
}

std::size_t apply_dotenv_text(std::string_view text) {
  Parser p(text);
  std::string key;
  std::string value;
  bool done = false;
  std::size_t count = 0;
  while (p.next(key, value, done)) {
    const char* existing = std::getenv(key.c_str());
    if (!existing || !is_valid_utf8(existing)) setenv(key.c_str(), value.c_str(), 1);
    ++count;
  }
  return count;
}

void load_dotenv() {
  std::error_code ec;
  const auto cwd = std::filesystem::current_path(ec);
  if (ec) return;
  const auto path = find_dotenv(cwd);
  if (!path) return;
  if (const auto text = read_whole_file(*path)) apply_dotenv_text(*text);
}

}  // namespace lirra

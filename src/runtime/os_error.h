// The operating system's error text in the form the web interface shows:
// "{message} (os error {code})".
#pragma once

#include <cerrno>
#include <string>
#include <system_error>

#include "runtime/result.h"

namespace lirra {

inline std::string os_error_text(int code) {
  return std::system_category().message(code) + " (os error " + std::to_string(code) + ")";
}
inline std::string os_error_text(const std::error_code& ec) {
  return os_error_text(ec.value());
}
// Whether text is what os_error(code) answers.
inline bool is_os_error(const std::string& text, int code) {
  return text == os_error_text(code);
}
inline Error os_error(int code = errno) {
  return Error{os_error_text(code)};
}
inline Error os_error(const std::error_code& ec) {
  return Error{os_error_text(ec)};
}

}  // namespace lirra

// HTTPS GET with libcurl into memory. The proxy environment variables (https_proxy, HTTPS_PROXY,
// all_proxy, no_proxy...) apply as libcurl reads them; only HTTPS is spoken, redirects included.
#pragma once

#include <optional>
#include <string>

#include "runtime/result.h"

namespace lirra::updater {

struct FetchOptions {
  // A CA bundle to trust in place of the system's (tests serve a certificate of their own).
  std::optional<std::string> ca_file;
};

// The body of a 2xx answer. Errors: "{libcurl's reason}" or "HTTP {status} from {url}".
Result<std::string> https_get(const std::string& url, const FetchOptions& options);

}  // namespace lirra::updater

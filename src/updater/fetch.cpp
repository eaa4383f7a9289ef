/*
 * Performs one HTTPS GET with libcurl's easy interface and returns the body in memory. global_init
 * runs libcurl's global setup once per process. Each call then creates its own handle, owned by a
 * unique_ptr with CurlDeleter so it is cleaned up on every return. The handle is limited to HTTPS,
 * including redirects, collects the body through append_body, and only 2xx statuses count as
 * success.
 */
#include "updater/fetch.h"

#include <curl/curl.h>

#include <memory>

namespace lirra::updater {
namespace {

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

// curl_global_init is not thread-safe; once per process is all it needs.
CURLcode global_init() {
  // A function-local static is initialised once even when several threads call at the same time,
  // and a failing code is returned again to every later call.
  static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
  return code;
}

// Returning size * count tells libcurl every byte was taken; any other count would abort the
// transfer.
std::size_t append_body(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

}  // namespace

Result<std::string> https_get(const std::string& url, const FetchOptions& options) {
  // Plain HTTP and other schemes are refused before libcurl is involved.
  if (!url.starts_with("https://")) return err("`" + url + "` is not an HTTPS address");
  if (const CURLcode code = global_init(); code != CURLE_OK) return err(curl_easy_strerror(code));
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return err("libcurl could not start a transfer");
  CURL* c = curl.get();
  std::string body;
  char reason[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  // Keeps libcurl from using signals, which matters when transfers run on threads other than the
  // main one.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
  // A stalled transfer (under 1 byte/s for a minute) fails rather than hanging the caller.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, "lirra-updater");
  // libcurl writes a readable reason into this buffer on failure; when it stays empty,
  // curl_easy_strerror supplies the text instead.
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, reason);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, append_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
  // When set, this bundle replaces the default CA store for this transfer only.
  if (options.ca_file) curl_easy_setopt(c, CURLOPT_CAINFO, options.ca_file->c_str());

  if (const CURLcode code = curl_easy_perform(c); code != CURLE_OK)
    return err(reason[0] != '\0' ? std::string(reason) : std::string(curl_easy_strerror(code)));
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  // status is 0 when no response code was received, so that case also fails; for example, 404
  // becomes "HTTP 404 from {url}".
  if (status < 200 || status > 299) return err("HTTP " + std::to_string(status) + " from " + url);
  return body;
}

}  // namespace lirra::updater

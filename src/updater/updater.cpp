/*
 * Carries a release from the manifest to a running installer: check records what it offers in
 * offered_, fetch_and_keep takes an offered installer, verifies it and writes it out, download
 * records that path in downloaded_, and install or download_and_install hand a path to start. Both
 * maps are touched only under their locks, which are released before any network or disk work.
 */
#include "updater/updater.h"

#include <cstdlib>
#include <utility>

#include "json/writer.h"
#include "runtime/mutex.h"
#include "updater/launch.h"
#include "updater/minisign.h"

namespace lirra::updater {
namespace {

std::string update_json(const Release& release, std::string_view current_version) {
  std::string out;
  json::Writer w(out);
  w.begin_object()
      .key("version")
      .string(release.version)
      .key("current_version")
      .string(current_version)
      .key("date")
      .string_or_null(release.pub_date)
      .key("body")
      .string_or_null(release.notes)
      .end_object();
  return out;
}

std::filesystem::path temp_dir() {
  const char* tmp = std::getenv("TMPDIR");
  // TMPDIR is used only when it is an absolute path; an unset, empty or relative one such as "tmp"
  // gives /tmp.
  return tmp && tmp[0] == '/' ? std::filesystem::path(tmp) : std::filesystem::path("/tmp");
}

// The installer's bytes, once its signature checks out against the configured key.
Result<std::string> fetch_verified(const Installer& installer, std::string_view pubkey,
                                   const FetchOptions& fetch) {
  if (!installer.signature || installer.signature->empty())
    return err("the installer has no signature; it was not started");
  // Both Base64 texts are decoded and parsed before anything is downloaded, so a bad key or
  // signature fails without touching the network.
  auto key_file = base64_decode(pubkey);
  if (!key_file) return err("the updater's public key is not valid Base64");
  auto key = parse_public_key(*key_file);
  if (!key) return err("the updater's public key is invalid: " + key.error());
  auto sig_file = base64_decode(*installer.signature);
  if (!sig_file) return err("the installer's signature is not valid Base64");
  auto sig = parse_signature(*sig_file);
  if (!sig) return err("the installer's signature is malformed: " + sig.error());

  // Only bytes whose signature verifies are returned; otherwise the download is dropped with the
  // error.
  auto bytes = https_get(installer.url, fetch);
  if (!bytes) return err("could not download the installer: " + bytes.error());
  if (auto good = verify_signature(*key, *sig, *bytes); !good)
    return err("the installer's signature check failed: " + good.error());
  return bytes;
}

}  // namespace

Updater::Updater(UpdaterConfig config, UpdaterOptions options)
    : config_(std::move(config)), options_(std::move(options)) {}

Result<std::optional<Release>> Updater::check_endpoint(const std::string& url,
                                                       const SemVer& current) {
  auto text = https_get(url, options_.fetch);
  if (!text) return err("could not fetch the release manifest: " + text.error());
  auto release = parse_manifest(*text);
  if (!release) return std::move(release).take_error();
  // An equal or older version answers no update rather than an error.
  if (compare_semver(release->semver, current) <= 0) return std::optional<Release>();
  // A newer release without an installer for this platform is an error, so check moves on to the
  // next endpoint.
  if (!release->installer)
    return err("the release manifest has no installer for " + std::string(this_platform()));
  return std::optional<Release>(std::move(*release));
}

Result<std::string> Updater::check() {
  auto current = parse_semver(config_.current_version);
  if (!current) return err("the running version: " + current.error());
  if (config_.endpoints.empty()) return err("the updater has no endpoint");
  std::optional<Error> last;
  // Endpoints are tried in order: the first that answers, with a release or with nothing newer,
  // ends the loop; only when every one fails is the last failure returned.
  for (const auto& url : config_.endpoints) {
    auto found = check_endpoint(url, *current);
    if (!found) {
      last = std::move(found).take_error();
      continue;
    }
    if (!*found) return std::string("null");
    // The reply is written before the release is moved into offered_, which leaves *found moved
    // from.
    std::string reply = update_json(**found, config_.current_version);
    auto offered = offered_.lock();
    (*offered)[(*found)->version] = std::move(**found);
    return reply;
  }
  return std::move(*last);
}

Result<std::filesystem::path> Updater::fetch_and_keep(std::string_view version) {
  std::optional<Installer> installer;
  {
    auto offered = offered_.lock();
    // The installer is copied out so the lock is not held through the download; std::less<> lets
    // the string_view look up without a string.
    if (auto it = offered->find(version); it != offered->end()) installer = it->second.installer;
  }
  if (!installer) return err("no update to version " + std::string(version) + " was offered");
  auto bytes = fetch_verified(*installer, config_.pubkey, options_.fetch);
  if (!bytes) return std::move(bytes).take_error();
  const auto dir = options_.download_dir.empty() ? temp_dir() : options_.download_dir;
  auto kept = keep_installer(dir, installer_file_name(installer->url), *bytes);
  if (!kept) return err("could not save the installer: " + kept.error());
  return kept;
}

Result<void> Updater::start(const std::filesystem::path& installer) {
  if (auto started = start_installer(installer, install_argument(config_.install_mode)); !started)
    return err("could not start the installer: " + started.error());
  // If the hook returns, ok() follows and the plug-in answers null.
  if (options_.exit)
    options_.exit(0);
  else
    std::exit(0);
  return ok();
}

Result<void> Updater::download(std::string_view version) {
  auto kept = fetch_and_keep(version);
  if (!kept) return std::move(kept).take_error();
  std::filesystem::path replaced;
  {
    auto downloaded = downloaded_.lock();
    // The new path takes the version's slot and the previous one comes back, empty when there was
    // none.
    replaced = std::exchange((*downloaded)[std::string(version)], std::move(*kept));
  }
  std::error_code ec;
  // The replaced installer's folder is removed outside the lock; a failure to remove it is ignored
  // through ec.
  if (!replaced.empty()) std::filesystem::remove_all(replaced.parent_path(), ec);
  return ok();
}

Result<void> Updater::install(std::string_view version) {
  std::filesystem::path installer;
  {
    auto downloaded = downloaded_.lock();
    if (auto it = downloaded->find(version); it != downloaded->end()) installer = it->second;
  }
  if (installer.empty())
    return err("the update to version " + std::string(version) + " has not been downloaded");
  return start(installer);
}

// Its own copy, so that a download running beside it cannot replace what it starts.
Result<void> Updater::download_and_install(std::string_view version) {
  auto kept = fetch_and_keep(version);
  if (!kept) return std::move(kept).take_error();
  return start(*kept);
}

}  // namespace lirra::updater

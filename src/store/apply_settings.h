// Puts the two settings that act outside a session into effect: the overlay's exclusion from
// screen capture and the deletion of recordings past their retention. Never fails; its one report
// is a line on standard error when the capture exclusion cannot be changed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "runtime/app_handle.h"
#include "store/settings.h"

namespace lirra {

// app may be null (no shell yet): the capture exclusion is then skipped like a missing overlay.
void apply_settings(AppHandle* app, const Settings& settings);

// Its two parts, for a caller that runs them apart: the overlay's capture exclusion, and the
// retention pass over the sessions folder (which it creates) against the clock.
void apply_capture_exclusion(AppHandle* app, bool hide_on_share);
void apply_retention(std::optional<std::uint32_t> retention_days);

// The retention pass alone, against an explicit "now" in 100 ns ticks since 1601.
void delete_old_recordings(const std::filesystem::path& sessions,
                           std::optional<std::uint32_t> retention_days, std::uint64_t now_ticks);

}  // namespace lirra

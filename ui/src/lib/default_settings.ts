// The native side's default settings: what the program runs with while no settings file (or no valid
// one) is there.
import type { Settings } from "./types";

export const default_settings: Readonly<Settings> = {
  microphone: null,
  nudge_pace: true,
  nudge_fillers: true,
  nudge_monotone: false,
  nudge_talking_too_long: true,
  frequency: "balanced",
  language: "en-US",
  keep_recordings: true,
  retention_days: 30,
  hide_on_share: true,
};

// Page side of the shell's updater plug-in. The native plug-in keeps to this contract:
//
// - invoke("plugin:updater|check", {}) answers null when the release manifest offers nothing newer
//   than the running version, else the JSON object
//     { "version": "0.2.0", "current_version": "0.1.2", "date": "2025-03-01T12:00:00Z", "body": "Notes" }
//   `version`: the manifest's version (a semantic version greater than `current_version`);
//   `current_version`: the running program's version; `date`: the manifest's publication date as
//   RFC 3339 text, or null when it has none; `body`: the release notes, or null when it has none.
//   The plug-in keeps the offered release (installer address and signature) as its pending update.
//   A failed check (offline, HTTP error, malformed manifest) rejects with a message text.
// - invoke("plugin:updater|download_and_install", { "version": "0.2.0" }) installs the pending update
//   whose version is the one given: download the installer for this platform, verify its minisign
//   signature, start it in passive mode, end the program with exit code 0 (so no reply arrives). It
//   rejects with a message text, having started nothing, when no check offered that version or when the
//   download, the signature check or the start fails. If it ever answers, it answers null.
//
// Relaunching the program afterwards is the process plug-in's `relaunch` (./index.ts).
import { invoke } from ".";

export interface UpdateInfo {
  version: string;
  current_version: string;
  date: string | null;
  body: string | null;
}

/** An update the last check offered, with the handle that installs it. */
export class Update implements UpdateInfo {
  readonly version: string;
  readonly current_version: string;
  readonly date: string | null;
  readonly body: string | null;

  constructor(info: UpdateInfo) {
    this.version = info.version;
    this.current_version = info.current_version;
    this.date = info.date;
    this.body = info.body;
  }

  /** Downloads, verifies and starts the installer; on success the program ends before this returns. */
  async download_and_install(): Promise<void> {
    await invoke("plugin:updater|download_and_install", { version: this.version });
  }
}

const text_or_null = (value: unknown): string | null => (typeof value === "string" ? value : null);

/** Asks the updater for a newer release: the update, or null when there is none. */
export async function check(): Promise<Update | null> {
  const answer = await invoke<unknown>("plugin:updater|check", {});
  if (answer === null || answer === undefined) return null;
  const fields = answer as Record<string, unknown>;
  if (typeof answer !== "object" || typeof fields.version !== "string") {
    throw new Error("malformed updater answer: " + JSON.stringify(answer));
  }
  return new Update({
    version: fields.version,
    current_version: text_or_null(fields.current_version) ?? "",
    date: text_or_null(fields.date),
    body: text_or_null(fields.body),
  });
}

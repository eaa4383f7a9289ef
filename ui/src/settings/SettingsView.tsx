// The Settings page: every setting as a control, saved whole the moment it changes; the account, the
// disk space the sessions use and deleting all data.
import { useEffect, useRef, useState } from "react";
import { invoke } from "../shell";
import { AccountBlock } from "../auth/AccountBlock";
import { error_text } from "../lib/error_text";
import type { AccountInfo, Settings } from "../lib/types";
import { SettingCheck, SettingField } from "./SettingControls";
import { DeleteAllButton } from "./DeleteAllButton";
import { format_bytes } from "./format_bytes";
import { view_focus } from "../lib/view_focus";
import "./settings.css";

export interface SettingsViewProps {
  account: AccountInfo | null;
  on_account_refresh: () => void | Promise<void>;
}

export const settings_sections = [
  ["account", "Account"],
  ["audio", "Audio"],
  ["coaching", "Coaching"],
  ["language", "Language"],
  ["privacy", "Privacy & data"],
] as const;

type SectionId = (typeof settings_sections)[number][0];

const nudges = [
  ["n-pace", "Pace", "nudge_pace"],
  ["n-fill", "Filler words", "nudge_fillers"],
  ["n-mono", "Monotone", "nudge_monotone"],
  ["n-long", "Talking too long", "nudge_talking_too_long"],
] as const;

export function SettingsView({ account, on_account_refresh }: SettingsViewProps) {
  const [settings, set_settings] = useState<Settings | null>(null);
  const [devices, set_devices] = useState<string[]>([]);
  const [usage, set_usage] = useState<number | null>(null);
  const [status, set_status] = useState("");
  const [active, set_active] = useState<SectionId>("account");
  // Changes build on the latest shown settings, even when two come before a re-render.
  const latest = useRef<Settings | null>(null);
  const status_timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const mounted = useRef(true);

  const load_usage = () => void invoke<number>("storage_usage").then((bytes) => mounted.current && set_usage(bytes));

  useEffect(() => {
    mounted.current = true;
    // The three requests go out together; a failure of any is not caught (error reporting sees it).
    void invoke<Settings>("get_settings").then((loaded) => {
      if (!mounted.current) return;
      latest.current = loaded;
      set_settings(loaded);
    });
    void invoke<string[]>("list_input_devices").then((names) => mounted.current && set_devices(names));
    load_usage();
    return () => {
      mounted.current = false;
      if (status_timer.current !== null) clearTimeout(status_timer.current);
    };
  }, []);

  function show_status(text: string) {
    if (!mounted.current) return;
    set_status(text);
    if (status_timer.current !== null) clearTimeout(status_timer.current);
    status_timer.current = setTimeout(() => set_status(""), 1800);
  }

  function change<K extends keyof Settings>(key: K, value: Settings[K]) {
    if (latest.current === null) return;
    const next = { ...latest.current, [key]: value };
    latest.current = next;
    set_settings(next);
    // A failed save keeps the new values on show; the next change sends them again with it.
    invoke("save_settings", { settings: next }).then(
      () => show_status("Saved"),
      (err: unknown) => show_status(error_text(err)),
    );
  }

  function go_to(id: SectionId) {
    set_active(id);
    const card = document.getElementById(id);
    // Focus goes on to the section's heading (read out, and where Tab goes on from); the page
    // scrolls there smoothly rather than jumping with the focus.
    card?.querySelector<HTMLElement>("h2")?.focus({ preventScroll: true });
    card?.scrollIntoView?.({ behavior: "smooth", block: "start" });
  }

  if (settings === null) return <p className="muted pad" data-section="settings">Loading…</p>;

  const mic = settings.microphone;
  return (
    <div className="settings" data-section="settings">
      <h1 className="sr-only" tabIndex={-1} ref={view_focus}>
        Settings
      </h1>
      <nav className="side-nav" aria-label="Settings sections">
        {settings_sections.map(([id, label]) => (
          <button
            key={id}
            type="button"
            className={id === active ? "active" : undefined}
            aria-current={id === active ? "true" : undefined}
            onClick={() => go_to(id)}
          >
            {label}
          </button>
        ))}
        <span className="save-status" role="status">
          {status}
        </span>
      </nav>

      <div className="settings-body">
        <section className="card" id="account">
          <h2 tabIndex={-1}>Account</h2>
          <AccountBlock account={account} on_signed_out={on_account_refresh} />
        </section>

        <section className="card" id="audio">
          <h2 tabIndex={-1}>Audio</h2>
          <SettingField label="Microphone" id="mic" hint="Wired or built-in mics give cleaner pitch and transcripts than Bluetooth. Applies from your next session.">
            <select id="mic" value={mic ?? ""} onChange={(e) => change("microphone", e.target.value === "" ? null : e.target.value)}>
              <option value="">System default</option>
              {devices.map((name) => (
                <option key={name} value={name}>
                  {name}
                </option>
              ))}
              {mic !== null && !devices.includes(mic) ? <option value={mic}>{`${mic} (not connected)`}</option> : null}
            </select>
          </SettingField>
        </section>

        <section className="card" id="coaching">
          <h2 tabIndex={-1}>Coaching</h2>
          <div className="field">
            <span className="field-label">Nudge me about</span>
            <div className="checks">
              {nudges.map(([id, label, key]) => (
                <SettingCheck key={id} id={id} label={label} checked={settings[key]} on_change={(on) => change(key, on)} />
              ))}
            </div>
          </div>
          <SettingField label="How often" id="freq">
            <select id="freq" className="narrow" value={settings.frequency} onChange={(e) => change("frequency", e.target.value as Settings["frequency"])}>
              <option value="rarely">Rarely — only when it really matters</option>
              <option value="balanced">Balanced</option>
              <option value="every_time">Every time</option>
            </select>
          </SettingField>
        </section>

        <div className="split">
          <section className="card" id="language">
            <h2 tabIndex={-1}>Language</h2>
            <SettingField label="Speaking language" id="lang">
              <select id="lang" value={settings.language} onChange={(e) => change("language", e.target.value as Settings["language"])}>
                <option value="en-US">English (US)</option>
                <option value="en-GB">English (UK)</option>
                <option value="es">Spanish</option>
                <option value="fr">French</option>
              </select>
            </SettingField>
            <p className="muted small">Transcript, pace and pitch work in every language.</p>
            {settings.language.startsWith("en") ? null : <p className="small amber-text">Filler-word detection and tips are English-only for now.</p>}
          </section>

          <section className="card" id="privacy">
            <h2 tabIndex={-1}>Privacy &amp; data</h2>
            <SettingCheck
              id="keep"
              label="Save recordings for playback"
              hint="Stored only on this computer. Speech is streamed to our transcription provider for the live transcript and is not kept there."
              checked={settings.keep_recordings}
              on_change={(on) => change("keep_recordings", on)}
            />
            <SettingField label="Delete recordings after" id="keep-days" hint="Reports and scores are kept so your history stays intact.">
              <select
                id="keep-days"
                value={settings.retention_days === null ? "" : String(settings.retention_days)}
                onChange={(e) => change("retention_days", e.target.value === "" ? null : Number(e.target.value))}
              >
                <option value="30">30 days</option>
                <option value="7">7 days</option>
                <option value="">Keep until I delete them</option>
              </select>
            </SettingField>
            <SettingCheck
              id="hide"
              label="Hide overlay when I share my screen"
              hint="Only you ever see your scores."
              checked={settings.hide_on_share}
              on_change={(on) => change("hide_on_share", on)}
            />
            <div className="danger-row">
              <DeleteAllButton on_done={load_usage} />
              <span className="muted small">{usage === null ? "" : `${format_bytes(usage)} stored locally`}</span>
            </div>
          </section>
        </div>
      </div>
    </div>
  );
}

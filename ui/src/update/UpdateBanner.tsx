// The main window's notice that a newer version is ready, with the button that installs it and restarts.
import { useEffect, useState } from "react";
import { relaunch } from "../shell";
import { check, type Update } from "../shell/updater";
import "./banner.css";

export const update_interval_ms = 21_600_000;

type InstallStatus = "idle" | "installing" | "failed";

export function UpdateBanner() {
  const [update, set_update] = useState<Update | null>(null);
  const [install_status, set_install_status] = useState<InstallStatus>("idle");

  useEffect(() => {
    // A failed check keeps what the banner shows; the next one comes with the timer.
    const run = () =>
      void check().then(set_update, (err) => console.warn("update check failed", err));
    run();
    const timer = setInterval(run, update_interval_ms);
    return () => clearInterval(timer);
  }, []);

  if (!update) return null;

  const install = async () => {
    // The update as it was at the press; a periodic check may replace the shown one meanwhile.
    const chosen = update;
    set_install_status("installing");
    try {
      await chosen.download_and_install();
      await relaunch();
    } catch (err) {
      console.error("update install failed", err);
      set_install_status("failed");
    }
  };

  return (
    <div className="update-banner" role="status">
      <span>
        {install_status === "failed"
          ? "The update couldn't be installed. Try again, or download it from the website."
          : `Lirra ${update.version} is ready.`}
      </span>
      <button className="btn primary" disabled={install_status === "installing"} onClick={() => void install()}>
        {install_status === "installing" ? "Updating…" : "Restart to update"}
      </button>
    </div>
  );
}

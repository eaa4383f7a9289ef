import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { current_label } from "./shell";
import { install_error_reporting } from "./errors/report";
import { MainApp, type MainAppProps } from "./main/MainApp";
import { OverlayApp, type OverlayAppProps } from "./overlay/OverlayApp";

/** How the page starts: as the desktop shell runs it, unless the page's entry hands in otherwise. */
export interface StartOptions {
  /** Errors go to the backend (not from the browser preview's canned data). */
  report_errors: boolean;
  main: MainAppProps;
  overlay: OverlayAppProps;
}

export const shell_start: StartOptions = { report_errors: true, main: {}, overlay: {} };

export function bootstrap(root_element: HTMLElement, start: StartOptions = shell_start): void {
  if (start.report_errors) void install_error_reporting();
  const is_main = current_label() === "main";
  // Any label other than "main" gets the overlay page.
  document.documentElement.classList.add(is_main ? "main" : "overlay");
  createRoot(root_element).render(<StrictMode>{is_main ? <MainApp {...start.main} /> : <OverlayApp {...start.overlay} />}</StrictMode>);
}

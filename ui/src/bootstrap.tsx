import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { current_label } from "./shell";
import { install_error_reporting } from "./errors/report";
import { MainApp } from "./main/MainApp";
import { OverlayApp } from "./overlay/OverlayApp";

export function bootstrap(root_element: HTMLElement): void {
  void install_error_reporting();
  const is_main = current_label() === "main";
  // Any label other than "main" gets the overlay page.
  document.documentElement.classList.add(is_main ? "main" : "overlay");
  createRoot(root_element).render(<StrictMode>{is_main ? <MainApp /> : <OverlayApp />}</StrictMode>);
}

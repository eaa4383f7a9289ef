// The browser preview's switch: outside the shell, put the page on demo data as the address asks.
import { shell_present } from "../shell";
import { install_demo } from "./demo";

let started_in_preview = false;
let initial_view: string | null = null;

export function start_preview(): void {
  if (shell_present()) return;
  const query = new URLSearchParams(window.location.search);
  install_demo(query.get("window") === "main" ? "main" : "overlay", query.has("cloud"));
  started_in_preview = true;
  initial_view = query.get("view");
  const root = document.documentElement.classList;
  root.add("demo");
  if (query.has("snap")) root.add("snap");
}

/** The section the preview's address asks for, or null (always null inside the shell). */
export function preview_view(): string | null {
  return started_in_preview ? initial_view : null;
}

/** Whether the preview's address carries a parameter (only ever true in the preview). */
export function preview_flag(name: string): boolean {
  return started_in_preview && new URLSearchParams(window.location.search).has(name);
}

// The browser preview's entry hook: puts the page on the demo's canned world as the address asks, and
// says how the page starts. The page's entry calls it once, outside the desktop shell only.
import { install_demo } from "./demo";
import type { StartOptions } from "../bootstrap";
import type { Nav } from "../main/MainApp";

function initial_nav(view: string | null): Nav | undefined {
  if (view === null) return undefined;
  return view === "practice" ? { view, id: null, topic: "Weekly sync update" } : { view, id: null };
}

export function start_preview(query = new URLSearchParams(window.location.search)): StartOptions {
  // With "cloud" the backend is the real one (sign-in needed); the native side stays simulated.
  const canned = !query.has("cloud");
  install_demo(query.get("window") === "main" ? "main" : "overlay", !canned);
  const root = document.documentElement.classList;
  root.add("demo");
  if (query.has("snap")) root.add("snap");
  return {
    report_errors: !canned,
    main: {
      initial_nav: initial_nav(query.get("view")),
      check_updates: !canned,
      review_at_once: canned && query.has("demo-review"),
    },
    overlay: { autostart: canned && query.has("autostart") ? { expanded: query.has("expanded") } : undefined },
  };
}

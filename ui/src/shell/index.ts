// Page side of the desktop shell. The native shell (GTK + WebKitGTK) keeps to this contract:
//
// - Before the page runs, a document-start script defines
//   `window.__LIRRA__ = { label: "overlay" | "main", version: "0.1.2" }`.
// - Commands: `invoke(cmd, args)` POSTs to "ipc://localhost/" + cmd with the headers
//   "Content-Type: application/json" and "Lirra-Window: <label>" and the JSON text of args ({} when none).
//   A 2xx reply with Content-Type application/octet-stream resolves to an ArrayBuffer, any other 2xx to
//   its parsed JSON; a non-2xx reply rejects with the body text, a plain string shown unchanged.
// - Events: the native side calls `window.__lirra_dispatch(event, payload)`. The page registers its
//   interest in an event with invoke("plugin:event|listen", { event }) when the first local listener of it
//   appears and withdraws it with invoke("plugin:event|unlisten", { event }) when the last one goes, so
//   the shell only sends events that someone listens to. `emit` sends
//   invoke("plugin:event|emit", { event, payload }) for the shell to deliver to every listening page.
// - Media: `read_media(name, first, last)` GETs "lirra://localhost/media/" + name with "Range: bytes=first-last"
//   and the "Lirra-Window" header (which tells the shell that the page itself asks); a 206 resolves to those
//   bytes and the file's size from Content-Range, a 416 to no bytes, any other non-2xx rejects with the body
//   text, as a command's failure does.
// - Process relaunch: invoke("plugin:process|restart").
// - Updater check and install: see ./updater.ts.
// - Window drag: a primary-button press on an element that itself carries `drag_region_attribute` sends
//   invoke("plugin:window|start_dragging"), upon which the shell starts moving the calling window.
//
// Outside the shell (the browser preview) `mock_window`, `mock_ipc` and `mock_media` stand in for all of it: the label
// is set in the page, invocations go to an in-page handler and events are served in the page, no fetch.
import type { EventName, EventPayload } from "../lib/events";

export type Label = "overlay" | "main" | (string & {});
export type EventCallback<T = unknown> = (payload: T) => void;
export type UnlistenFn = () => void;
export type MockHandler = (cmd: string, args: Record<string, unknown>) => unknown;
export type MediaMock = (name: string) => ArrayBuffer | Promise<ArrayBuffer>;
export interface MediaBytes {
  bytes: ArrayBuffer;
  size: number; // the whole file's size
}

declare global {
  interface Window {
    __LIRRA__?: { label: Label; version: string };
    __lirra_dispatch?: (event: string, payload: unknown) => void;
  }
}

const listeners = new Map<string, Set<EventCallback>>();
let mock: { handler: MockHandler; serve_events: boolean } | null = null;
let media_mock: MediaMock | null = null;
// Registrations of one event go out one after another, so an unlisten never overtakes its listen.
const registrations = new Map<string, Promise<unknown>>();

/** Whether the page runs with the shell's page object present (the real shell or its mocks). */
export function shell_present(): boolean {
  return typeof window !== "undefined" && window.__LIRRA__ !== undefined;
}

/** The label of the window this page runs in. */
export function current_label(): Label | undefined {
  return window.__LIRRA__?.label;
}

/** The program's version; fails outside the shell. */
export async function app_version(): Promise<string> {
  const info = window.__LIRRA__;
  if (!info || typeof info.version !== "string") throw new Error("no shell: version unknown");
  return info.version;
}

export async function invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  if (mock) {
    const { handler } = mock;
    return (await handler(cmd, args ?? {})) as T;
  }
  const reply = await fetch("ipc://localhost/" + cmd, {
    method: "POST",
    headers: { "Content-Type": "application/json", "Lirra-Window": current_label() ?? "" },
    body: JSON.stringify(args ?? {}),
  });
  if (!reply.ok) throw await reply.text();
  const type = reply.headers.get("Content-Type") ?? "";
  if (type.split(";")[0].trim().toLowerCase() === "application/octet-stream") {
    return (await reply.arrayBuffer()) as T;
  }
  // Parsed from the body directly: the reply never becomes a string in the page, which for a long
  // session's record would be megabytes left to the garbage collector.
  return (await reply.json()) as T;
}

/** Bytes first..last (inclusive; shorter past the end) of a media file that the shell streams. */
export async function read_media(name: string, first: number, last: number): Promise<MediaBytes> {
  if (media_mock) {
    const whole = await media_mock(name);
    return { bytes: whole.slice(first, last + 1), size: whole.byteLength };
  }
  const reply = await fetch("lirra://localhost/media/" + name, {
    headers: { Range: `bytes=${first}-${last}`, "Lirra-Window": current_label() ?? "" },
  });
  const total = /\/(\d+)$/.exec(reply.headers.get("Content-Range") ?? "")?.[1];
  if (reply.status === 416) return { bytes: new ArrayBuffer(0), size: Number(total ?? 0) };
  if (!reply.ok) throw await reply.text();
  const bytes = await reply.arrayBuffer();
  return { bytes, size: total !== undefined ? Number(total) : bytes.byteLength };
}

function register(cmd: "plugin:event|listen" | "plugin:event|unlisten", event: string) {
  if (mock?.serve_events) return;
  const before = registrations.get(event) ?? Promise.resolve();
  const next = before
    .then(() => invoke(cmd, { event }))
    .catch((err) => console.error(`${cmd} ${event} failed`, err));
  registrations.set(event, next);
}

/** Subscribes to an event; the returned function ends the subscription (calling it twice is harmless). */
export function listen<E extends EventName>(event: E, callback: EventCallback<EventPayload<E>>): UnlistenFn {
  let set = listeners.get(event);
  if (!set) {
    set = new Set();
    listeners.set(event, set);
  }
  // A wrapper per call, so the same callback subscribed twice gets two independent subscriptions.
  const entry: EventCallback = (payload) => callback(payload as EventPayload<E>);
  set.add(entry);
  if (set.size === 1) register("plugin:event|listen", event);
  let active = true;
  return () => {
    if (!active) return;
    active = false;
    const current = listeners.get(event);
    if (!current?.delete(entry)) return;
    if (current.size === 0) {
      listeners.delete(event);
      register("plugin:event|unlisten", event);
    }
  };
}

/** Sends an event to every listening page (in the preview: to this page's own listeners). */
export async function emit<E extends EventName>(event: E, payload: EventPayload<E>): Promise<void> {
  if (mock?.serve_events) {
    dispatch(event, payload);
    return;
  }
  await invoke("plugin:event|emit", { event, payload });
}

function dispatch(event: string, payload: unknown) {
  const set = listeners.get(event);
  if (!set) return;
  for (const callback of [...set]) {
    // One failing listener must not keep the event from the others; its error still surfaces.
    try {
      callback(payload);
    } catch (err) {
      // Surfaces as an uncaught error of the page, where error reporting sees it.
      if (typeof window.reportError === "function") window.reportError(err);
      else
        setTimeout(() => {
          throw err;
        });
    }
  }
}

/** Ends the program and starts it again. */
export async function relaunch(): Promise<void> {
  await invoke("plugin:process|restart");
}

/** Mock facility: makes the shell's page object present with the given label. */
export function mock_window(label: Label): void {
  window.__LIRRA__ = { label, version: __APP_VERSION__ };
}

/** Mock facility: answers every invocation with `handler`; with `serve_events` events stay in the page. */
export function mock_ipc(handler: MockHandler, options: { serve_events?: boolean } = {}): void {
  mock = { handler, serve_events: options.serve_events ?? false };
}

/** Mock facility: serves every media name with the whole file that `handler` gives for it. */
export function mock_media(handler: MediaMock): void {
  media_mock = handler;
}

/** Removes the mocks and every local listener (tests). */
export function clear_mocks(): void {
  mock = null;
  media_mock = null;
  listeners.clear();
  registrations.clear();
}

/** Marks an element on which a mouse press starts moving the window (children do not inherit it). */
export const drag_region_attribute = "data-lirra-drag-region";

function on_drag_press(event: MouseEvent) {
  const target = event.target;
  if (event.button !== 0 || !(target instanceof Element) || !target.hasAttribute(drag_region_attribute)) return;
  invoke("plugin:window|start_dragging").catch((err) => console.error("window drag failed", err));
}

if (typeof window !== "undefined") {
  window.__lirra_dispatch = dispatch;
  window.addEventListener("mousedown", on_drag_press);
}

// Each page reports its own unexpected errors and the native side's last crash to the backend,
// every distinct message once per page, from the moment the page's entry installs error reporting
// (the browser preview never does). A failure here never surfaces.
import { invoke, app_version as shell_version } from "../shell";
import { backend_anon_key, backend_configured, backend_url } from "../backend/hosted";
import { fetch_within, request_timeout_ms } from "../backend/deadline";

let installed = false;
let app_version = "unknown";
const reported_messages = new Set<string>();

const crash_prefix = "Native crash: ";

export async function report_error(message: unknown, stack?: string, context: Record<string, unknown> = {}): Promise<void> {
  if (!installed) return;
  let text: string;
  try {
    text = String(message);
  } catch {
    text = "Unprintable error";
  }
  const key = text.slice(0, 200);
  if (reported_messages.has(key)) return;
  // Marked before sending, so a failed send is not repeated.
  reported_messages.add(key);
  // A build without a backend has nowhere to send to.
  if (!backend_configured()) return;
  const report: Record<string, unknown> = { source: "app", message: text.slice(0, 500) };
  if (stack !== undefined) report.stack = stack;
  report.context = context;
  report.app_version = app_version;
  try {
    await fetch_within(request_timeout_ms)(`${backend_url}/functions/v1/report-error`, {
      method: "POST",
      headers: { "Content-Type": "application/json", apikey: backend_anon_key },
      body: JSON.stringify(report),
    });
  } catch {
    // Not retried, not logged.
  }
}

const text_or_none = (value: unknown) => (typeof value === "string" ? value : undefined);

function rejection_message(reason: unknown): unknown {
  if (typeof reason === "string") return reason;
  const message = (reason as { message?: unknown } | null | undefined)?.message;
  return message ?? "Unhandled rejection";
}

function rejection_stack(reason: unknown): string | undefined {
  if (reason === null || typeof reason !== "object") return undefined;
  return text_or_none((reason as { stack?: unknown }).stack);
}

export async function install_error_reporting(): Promise<void> {
  installed = true;
  try {
    app_version = await shell_version();
  } catch {
    app_version = "unknown";
  }
  window.addEventListener("error", (event: ErrorEvent) => {
    void report_error(event.message, text_or_none(event.error?.stack), { file: event.filename, line: event.lineno });
  });
  window.addEventListener("unhandledrejection", (event: PromiseRejectionEvent) => {
    void report_error(rejection_message(event.reason), rejection_stack(event.reason), {});
  });
  let crash: unknown = null;
  try {
    crash = await invoke<string | null>("take_crash_report");
  } catch {
    crash = null;
  }
  if (typeof crash === "string" && crash !== "") {
    const newline = crash.indexOf("\n");
    const first_line = newline < 0 ? crash : crash.slice(0, newline);
    await report_error(crash_prefix + first_line, crash, { kind: "panic" });
  }
}

// Text formatters shared by every view that shows times.

/** The ideal pace band in words per minute. */
export const ideal_pace = { min: 130, max: 160 } as const;

const two = (n: number) => String(n).padStart(2, "0");

/** "mm:ss", or "h:mm:ss" once there are hours. */
export function format_clock(seconds: number): string {
  const t = Math.floor(seconds);
  const h = Math.floor(t / 3600);
  const m = Math.floor((t % 3600) / 60);
  const s = t % 60;
  return h > 0 ? `${h}:${two(m)}:${two(s)}` : `${two(m)}:${two(s)}`;
}

// Built once: a formatter takes far longer to build than to use, and the history formats every row.
// They give the same text as toLocaleTimeString / toLocaleDateString with these options.
let time_format: Intl.DateTimeFormat | null = null;
let date_format: Intl.DateTimeFormat | null = null;

function local_time(d: Date): string {
  time_format ??= new Intl.DateTimeFormat(undefined, { hour: "numeric", minute: "2-digit" });
  return time_format.format(d);
}

function short_date(d: Date): string {
  date_format ??= new Intl.DateTimeFormat(undefined, { weekday: "short", day: "numeric", month: "short" });
  return date_format.format(d);
}

function start_of_day(d: Date): number {
  return new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();
}

/** "Today, 9:05", "Yesterday, 18:30" or a short date with the time. */
export function format_when(unix_seconds: number): string {
  const d = new Date(unix_seconds * 1000);
  const time = local_time(d);
  // Rounding absorbs the 23- and 25-hour days of daylight-saving changes.
  const days = Math.round((start_of_day(new Date()) - start_of_day(d)) / 86_400_000);
  if (days === 0) return `Today, ${time}`;
  if (days === 1) return `Yesterday, ${time}`;
  return `${short_date(d)}, ${time}`;
}

/** "under a minute" or "N min", whole minutes rounded half up. */
export function format_minutes(seconds: number): string {
  const m = Math.round(seconds / 60);
  return m < 1 ? "under a minute" : `${m} min`;
}

/** The session's own title, else "Call at" and its start time. */
export function session_title(title: string | null | undefined, started_at: number): string {
  if (title) return title;
  return `Call at ${local_time(new Date(started_at * 1000))}`;
}

// Every request to the hosted backend ends: past its deadline it is aborted and fails, and an answer
// that comes later is dropped, so no form or button waits for good.

/** How long any backend request may take. */
export const request_timeout_ms = 20_000;
/** The coach writes its feedback at length. */
export const coach_timeout_ms = 90_000;

/** The failure of a request that outlived its deadline. */
export class RequestTimeout extends Error {
  constructor() {
    super("The request took too long and was abandoned.");
    this.name = "RequestTimeout";
  }
}

export interface Deadline {
  /** Aborted when the deadline passes (or when the caller's own signal aborts). */
  signal: AbortSignal;
  /** Races `work` against the deadline: rejects with the abort's reason once it has passed. */
  within<T>(work: Promise<T>): Promise<T>;
  /** Stops the clock once the request is done with. */
  clear(): void;
}

export function deadline(ms: number, outer?: AbortSignal | null): Deadline {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(new RequestTimeout()), ms);
  if (outer) {
    if (outer.aborted) controller.abort(outer.reason);
    else outer.addEventListener("abort", () => controller.abort(outer.reason), { once: true });
  }
  const { signal } = controller;
  // Rejected at most once, and only observed through `within`.
  const expired = new Promise<never>((_, reject) => {
    if (signal.aborted) reject(signal.reason);
    else signal.addEventListener("abort", () => reject(signal.reason), { once: true });
  });
  expired.catch(() => {});
  return {
    signal,
    within: (work) => Promise.race([work, expired]),
    clear: () => clearTimeout(timer),
  };
}

/**
 * A `fetch` whose request is aborted `ms` after it starts; the reply's body must be read within the
 * same time. Given to the sign-in library, so its requests end too.
 */
export function fetch_within(ms: number): typeof fetch {
  return (input, init) => {
    const limit = deadline(ms, init?.signal);
    // The clock keeps running after the headers arrive: the library reads the body afterwards.
    return limit.within(globalThis.fetch(input, { ...init, signal: limit.signal }));
  };
}

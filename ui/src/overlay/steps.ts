// The overlay's step clock. Without a GPU, WebKit composites a whole frame for every task that
// changes the page's style, visible or not, and the cost follows the frames, not what changed. So
// the overlay writes its changes in steps: each step holds all that is due then (the state events
// brought, the moving parts' next values), and no step runs while nothing moves or waits.
//   - While anything moves, a step every `step_ms`; events are drawn with the next of them.
//   - While nothing moves, events are gathered for up to `gather_ms` and drawn in one step: new
//     figures and words twice a second read as well (the pitch line moves that often anyway, the
//     talk time half as often), at a fraction of the frames.
//   - After a quiet spell the first event is drawn at once.

/** Ten steps a second while anything moves. */
export const step_ms = 100;
/** At most two steps a second for events alone. */
export const gather_ms = 500;

/** Stepped on every step until it answers true (settled). */
export type Stepper = (now: number) => boolean;

const jobs: (() => void)[] = [];
const steppers = new Set<Stepper>();
let timer: ReturnType<typeof setTimeout> | null = null;
let due = Infinity; // when the timer fires
let last = -Infinity; // when the last step ran
let current: number | null = null; // the time of the step running now

/** The time of the step in progress, else now: motions started by one step start together. */
export function step_time(): number {
  return current ?? performance.now();
}

/**
 * Where a motion that starts now begins on its curve. One started by a step begins a step earlier,
 * so that the step bringing a change also shows its first move (a change costs one frame less);
 * one started by a render of the page's own begins now, that render being its first frame.
 */
export function motion_start(): number {
  return current !== null ? current - step_ms : performance.now();
}

/** Runs `job` with the next step; at once when no step has run for `gather_ms`. */
export function in_step(job: () => void): void {
  jobs.push(job);
  if (current !== null) return; // a job of the running step: the next step takes it
  if (timer === null && clock() >= last + gather_ms) step();
  else schedule();
}

/** Steps `stepper` on every step from the next one on, until it settles or is stopped. */
export function every_step(stepper: Stepper): void {
  steppers.add(stepper);
  if (current !== null) return;
  // Started outside a step (by a render of the page's own): that render was this motion's first
  // frame, so its next one is a full step away.
  const now = clock();
  if (timer === null && now >= last + step_ms) last = now;
  schedule();
}

export function stop_stepping(stepper: Stepper): void {
  steppers.delete(stepper);
  if (steppers.size === 0 && jobs.length === 0) cancel();
}

/** Runs the step that is due at once, whatever the time: for tests that check what an event drew. */
export function step_now(): void {
  if (current === null && (timer !== null || jobs.length > 0)) step();
}

// The time now; a clock that went back (a test's fake one) leaves no step to wait for.
function clock(): number {
  const now = performance.now();
  if (now < last) last = -Infinity;
  return now;
}

function cancel() {
  if (timer !== null) clearTimeout(timer);
  timer = null;
  due = Infinity;
}

// The next step: a step's length after the last while anything moves, else when the gathered
// events are due. A motion that starts while events wait brings their step forward.
function schedule() {
  if (jobs.length === 0 && steppers.size === 0) return;
  const now = clock();
  const at = last + (steppers.size > 0 ? step_ms : gather_ms);
  if (timer !== null && due <= at) return;
  cancel();
  due = at;
  timer = setTimeout(step, Math.max(0, at - now));
}

function step() {
  cancel();
  const now = clock();
  last = now;
  current = now;
  try {
    // The jobs first: the state they draw may start motions, which this step then places.
    for (const job of jobs.splice(0)) job();
    for (const s of [...steppers]) if (s(now)) steppers.delete(s);
  } finally {
    current = null;
    schedule();
  }
}

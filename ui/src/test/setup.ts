import { afterEach, vi } from "vitest";
import { cleanup, configure } from "@testing-library/react";

// findBy* and waitFor wait for what must happen; the bound is on a hang, not on speed (the
// default is one second, short on a loaded machine).
configure({ asyncUtilTimeout: 30_000 });

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllEnvs();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

// A flag that falls back to false on its own `ms` after each time it is raised (two-step confirmations).
import { useEffect, useState } from "react";

export function useExpiringFlag(ms: number): [boolean, (on: boolean) => void] {
  const [on, set_on] = useState(false);
  useEffect(() => {
    if (!on) return;
    // Dropped when the flag goes down or the component leaves the page.
    const timer = setTimeout(() => set_on(false), ms);
    return () => clearTimeout(timer);
  }, [on, ms]);
  return [on, set_on];
}

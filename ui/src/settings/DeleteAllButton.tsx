// Deletes every saved session on a second click within five seconds of the first.
import { useEffect, useState } from "react";
import { invoke } from "../shell";

export function DeleteAllButton({ on_done }: { on_done: () => void }) {
  const [armed, set_armed] = useState(false);

  useEffect(() => {
    if (!armed) return;
    const timer = setTimeout(() => set_armed(false), 5000);
    return () => clearTimeout(timer);
  }, [armed]);

  function click() {
    if (!armed) {
      set_armed(true);
      return;
    }
    // A failure is not caught: the button stays armed until its timer ends.
    void invoke("delete_all_data").then(() => {
      set_armed(false);
      on_done();
    });
  }

  return (
    <button type="button" className="btn danger" onClick={click}>
      {armed ? "Click again to delete everything" : "Delete all my data"}
    </button>
  );
}

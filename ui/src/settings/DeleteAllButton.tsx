// Deletes every saved session on a second click within five seconds of the first.
import { invoke } from "../shell";
import { useExpiringFlag } from "../lib/use_expiring_flag";

export function DeleteAllButton({ on_done }: { on_done: () => void }) {
  const [armed, set_armed] = useExpiringFlag(5000);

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

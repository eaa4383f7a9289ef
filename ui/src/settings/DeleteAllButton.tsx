// Deletes every saved session on a second click within five seconds of the first. A session that
// is running is not among them: the native side keeps it whole and saves it when it ends.
import { invoke } from "../shell";
import { ConfirmBox, useConfirm } from "../lib/confirm";

export const running_kept_text = "A session that is running is kept.";

export function DeleteAllButton({ on_done }: { on_done: () => void }) {
  const confirm = useConfirm(5000, "Delete all your data?");

  function click() {
    if (!confirm.armed) {
      confirm.arm();
      return;
    }
    // A failure is not caught: the button stays armed until its timer ends.
    void invoke("delete_all_data").then(() => {
      confirm.done();
      on_done();
    });
  }

  return (
    <ConfirmBox confirm={confirm}>
      <button type="button" className="btn danger" onClick={click}>
        {confirm.armed ? "Click again to delete everything" : "Delete all my data"}
      </button>
      {confirm.armed ? <span className="muted small">{running_kept_text}</span> : null}
    </ConfirmBox>
  );
}

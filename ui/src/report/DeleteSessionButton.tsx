// Delete with a second click: the first turns the button into a question for four seconds.
import { invoke } from "../shell";
import { TrashIcon } from "../components/icons";
import { ConfirmBox, useConfirm } from "../lib/confirm";

export function DeleteSessionButton({ id, on_deleted }: { id: string; on_deleted: () => void }) {
  const confirm = useConfirm(4000, "Delete this session?");
  return (
    <ConfirmBox confirm={confirm}>
      {confirm.armed ? (
        <button type="button" className="btn danger" onClick={() => void invoke("delete_session", { id }).then(on_deleted)}>
          Delete this session?
        </button>
      ) : (
        <button type="button" className="btn icon" aria-label="Delete session" title="Delete session" onClick={confirm.arm}>
          <TrashIcon />
        </button>
      )}
    </ConfirmBox>
  );
}

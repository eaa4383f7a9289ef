// Delete with a second click: the first turns the button into a question for four seconds.
import { invoke } from "../shell";
import { TrashIcon } from "../components/icons";
import { useExpiringFlag } from "../lib/use_expiring_flag";

export function DeleteSessionButton({ id, on_deleted }: { id: string; on_deleted: () => void }) {
  const [confirming, set_confirming] = useExpiringFlag(4000);

  if (!confirming) {
    return (
      <button type="button" className="btn icon" aria-label="Delete session" title="Delete session" onClick={() => set_confirming(true)}>
        <TrashIcon />
      </button>
    );
  }
  return (
    <button type="button" className="btn danger" onClick={() => void invoke("delete_session", { id }).then(on_deleted)}>
      Delete this session?
    </button>
  );
}

// Delete with a second click: the first turns the button into a question for four seconds.
import { useEffect, useState } from "react";
import { invoke } from "../shell";
import { TrashIcon } from "../components/icons";

export function DeleteSessionButton({ id, on_deleted }: { id: string; on_deleted: () => void }) {
  const [confirming, set_confirming] = useState(false);

  useEffect(() => {
    if (!confirming) return;
    const timer = setTimeout(() => set_confirming(false), 4000);
    return () => clearTimeout(timer);
  }, [confirming]);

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

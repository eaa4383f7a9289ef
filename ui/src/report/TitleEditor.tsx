// The session's title, edited in place; leaving the field with a changed text renames the session.
import { useRef, useState } from "react";
import { invoke } from "../shell";

export function TitleEditor({ id, shown }: { id: string; shown: string }) {
  const [text, set_text] = useState(shown);
  // The open report is not reloaded after a rename, so the last sent title is what the session now holds.
  const committed = useRef(shown);

  function commit() {
    if (text.trim() === committed.current) return;
    committed.current = text.trim();
    // The native side trims, caps the length and turns an empty text into no title; a failure is not caught.
    void invoke("rename_session", { id, title: text });
  }

  return (
    <input
      className="title-input"
      aria-label="Session name"
      value={text}
      onChange={(e) => set_text(e.target.value)}
      onBlur={commit}
      onKeyDown={(e) => {
        if (e.key === "Enter") e.currentTarget.blur();
      }}
    />
  );
}

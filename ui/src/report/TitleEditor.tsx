// The session's title, edited in place; leaving the field with a changed text renames the session.
// The page's level-1 heading, for screen readers, is the title the session holds.
import { useState } from "react";
import { invoke } from "../shell";
import { view_focus } from "../lib/view_focus";

export function TitleEditor({ id, shown, untitled }: { id: string; shown: string; untitled: string }) {
  const [text, set_text] = useState(shown);
  // The open report is not reloaded after a rename, so the last sent title is what the session now holds.
  const [committed, set_committed] = useState(shown);

  function commit() {
    if (text.trim() === committed) return;
    set_committed(text.trim());
    // The native side trims, caps the length and turns an empty text into no title; a failure is not caught.
    void invoke("rename_session", { id, title: text });
  }

  return (
    <>
      <h1 className="sr-only" tabIndex={-1} ref={view_focus}>
        {committed === "" ? untitled : committed}
      </h1>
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
    </>
  );
}

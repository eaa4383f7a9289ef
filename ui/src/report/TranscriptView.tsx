// The clickable transcript: the word being played is highlighted, a click seeks to a word.
import { memo } from "react";
import type { Word } from "../lib/types";

/** Index of the word being played at `time`, or −1. The last word stays lit until half a second after it ends. */
export function active_word(words: Word[], time: number): number {
  for (let i = 0; i < words.length; i++) {
    const bound = i + 1 < words.length ? words[i + 1].start : words[i].end + 0.5;
    if (time >= words[i].start && time < bound) return i;
  }
  return -1;
}

interface WordProps {
  word: Word;
  active: boolean;
  seek: (t: number, play: boolean) => void;
}

// Memoised so that a moving playhead redraws only the words whose highlight changes.
const TranscriptWord = memo(function TranscriptWord({ word, active, seek }: WordProps) {
  const classes = ["word", word.filler ? "filler" : "", active ? "active" : ""].filter(Boolean).join(" ");
  return (
    <>
      <span className={classes} onClick={() => seek(word.start, false)}>
        {word.text}
      </span>
      {word.filler ? null : " "}
    </>
  );
});

interface TranscriptProps {
  words: Word[];
  time: number;
  seek: (t: number, play: boolean) => void;
  transcribed: boolean;
}

export function TranscriptView({ words, time, seek, transcribed }: TranscriptProps) {
  if (!transcribed) return <p className="muted small">This session ran without a Deepgram key, so there is no transcript.</p>;
  if (words.length === 0) return <p className="muted small">No speech was transcribed.</p>;
  const active = active_word(words, time);
  return (
    <div className="transcript">
      {words.map((word, i) => (
        <TranscriptWord key={i} word={word} active={i === active} seek={seek} />
      ))}
    </div>
  );
}

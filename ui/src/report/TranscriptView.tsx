// The clickable transcript: the word being played is highlighted, a click seeks to a word. For the
// keyboard the words are one tab stop: the arrows move along them, Enter or Space seeks.
//
// A long session has tens of thousands of words. They are set in paragraphs, each its own contained
// block that the browser skips while it is out of view, so a change of the highlighted word lays out
// and paints one paragraph, and only the paragraphs holding the old and the new word render again.
// A paragraph's words are made only once it comes near the visible part of the block (or holds the
// highlighted word, or the page is printed): opening a long report builds a few hundred elements,
// not tens of thousands.
import { memo, useCallback, useEffect, useMemo, useRef, useState, type FocusEvent, type KeyboardEvent } from "react";
import type { Word } from "../lib/types";
import { activates, roving_step } from "../lib/roving";

/** Index of the word being played at `time`, or −1. The last word stays lit until half a second after it ends. */
export function active_word(words: Word[], time: number): number {
  // Words come in the order they were spoken: the candidate is the last one that started by `time`.
  let lo = 0;
  let hi = words.length - 1;
  let i = -1;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    if (words[mid].start <= time) {
      i = mid;
      lo = mid + 1;
    } else hi = mid - 1;
  }
  if (i < 0) return -1;
  const bound = i + 1 < words.length ? words[i + 1].start : words[i].end + 0.5;
  return time < bound ? i : -1;
}

/** A paragraph closes after a sentence once it holds this many words... */
const paragraph_min_words = 60;
/** ...and at this many words in any case. */
const paragraph_max_words = 200;

const ends_sentence = (text: string) => /[.!?]["')\]]*$/.test(text);

/** Where the paragraphs start: indices into `words`, the first always 0. */
export function paragraph_starts(words: Word[]): number[] {
  const starts = words.length === 0 ? [] : [0];
  for (let i = 0; i + 1 < words.length; i++) {
    const length = i + 1 - starts[starts.length - 1];
    if (length >= paragraph_max_words || (length >= paragraph_min_words && ends_sentence(words[i].text))) starts.push(i + 1);
  }
  return starts;
}

interface WordProps {
  word: Word;
  /** Its place among all the words. */
  index: number;
  active: boolean;
  /** Whether it holds the transcript's one tab stop. */
  stop: boolean;
  seek: (t: number, play: boolean) => void;
}

function TranscriptWord({ word, index, active, stop, seek }: WordProps) {
  const classes = ["word", word.filler ? "filler" : "", active ? "active" : ""].filter(Boolean).join(" ");
  return (
    <>
      <span
        className={classes}
        role="button"
        tabIndex={stop ? 0 : -1}
        aria-current={active ? "true" : undefined}
        data-i={index}
        onClick={() => seek(word.start, false)}
      >
        {word.text}
      </span>
      {word.filler ? null : " "}
    </>
  );
}

interface ParagraphProps {
  index: number;
  /** Place of its first word among all the words. */
  first: number;
  words: Word[];
  /** Index of the highlighted word within this paragraph, or −1. */
  active: number;
  /** Index of the word holding the tab stop within this paragraph, or −1. */
  stop: number;
  /** Whether its words are made; until then it is an empty block of the estimated height. */
  shown: boolean;
  seek: (t: number, play: boolean) => void;
  observe: (el: HTMLElement | null) => void;
}

// About 12 words to a line of 27 px: the height a paragraph is given until it is first laid out.
const estimated_px = (count: number) => Math.ceil(count / 12) * 27;
const estimated_height = (count: number) => `auto ${estimated_px(count)}px`;

const Paragraph = memo(function Paragraph({ index, first, words, active, stop, shown, seek, observe }: ParagraphProps) {
  // The words' elements are made once and the lit one (and the tab stop) swapped in, so when the
  // highlight moves React renders the two words concerned, not the paragraph's hundreds: while a
  // recording plays, re-rendering whole paragraphs made megabytes of garbage a minute.
  const unlit = useMemo(
    () =>
      shown
        ? words.map((word, i) => <TranscriptWord key={i} word={word} index={first + i} active={false} stop={false} seek={seek} />)
        : null,
    [shown, words, first, seek],
  );
  let items = unlit;
  if (unlit && (active >= 0 || stop >= 0)) {
    items = unlit.slice();
    for (const i of new Set([active, stop])) {
      if (i >= 0) items[i] = <TranscriptWord key={i} word={words[i]} index={first + i} active={i === active} stop={i === stop} seek={seek} />;
    }
  }
  const style = shown
    ? { containIntrinsicBlockSize: estimated_height(words.length) }
    : { minHeight: `${estimated_px(words.length)}px` };
  return (
    <p className="transcript-part" data-part={index} ref={observe} style={style}>
      {items}
    </p>
  );
});

// How far beyond the visible part of the block paragraphs are made ahead of a scroll.
const lookahead = "600px 0px";

/** The paragraphs whose words are made: those seen near the view so far, all of them when printing
 * (or where the browser cannot tell what is seen). */
function useShownParagraphs(count: number) {
  const [seen, set_seen] = useState<ReadonlySet<number>>(() => new Set([0]));
  const [all, set_all] = useState(() => typeof IntersectionObserver === "undefined");
  const root = useRef<HTMLDivElement | null>(null);
  const observer = useRef<IntersectionObserver | null>(null);

  useEffect(() => {
    if (all) return;
    const io = new IntersectionObserver(
      (entries) => {
        const near = entries.filter((e) => e.isIntersecting).map((e) => Number((e.target as HTMLElement).dataset.part));
        if (near.length > 0) set_seen((old) => (near.every((i) => old.has(i)) ? old : new Set([...old, ...near])));
      },
      { root: root.current, rootMargin: lookahead },
    );
    observer.current = io;
    root.current?.querySelectorAll<HTMLElement>("[data-part]").forEach((el) => io.observe(el));
    return () => {
      io.disconnect();
      observer.current = null;
    };
  }, [all, count]);

  useEffect(() => {
    const print = () => set_all(true);
    window.addEventListener("beforeprint", print);
    return () => window.removeEventListener("beforeprint", print);
  }, []);

  // Paragraphs mounted after the observer (the effect above takes those already there).
  const observe = useCallback((el: HTMLElement | null) => {
    if (el) observer.current?.observe(el);
  }, []);

  return { root, observe, seen, all };
}

interface TranscriptProps {
  words: Word[];
  time: number;
  seek: (t: number, play: boolean) => void;
  transcribed: boolean;
}

export function TranscriptView({ words, time, seek, transcribed }: TranscriptProps) {
  const paragraphs = useMemo(() => {
    const starts = paragraph_starts(words);
    return starts.map((first, k) => ({ first, words: words.slice(first, starts[k + 1] ?? words.length) }));
  }, [words]);
  const { root, observe, seen, all } = useShownParagraphs(paragraphs.length);
  const active = active_word(words, time);
  // The one tab stop: the word focus is on or last moved to; with focus elsewhere, the word being
  // played (else the first), so Tab comes in where the playback is.
  const [cursor, set_cursor] = useState<number | null>(null);
  const stop = cursor ?? Math.max(0, active);
  const to_focus = useRef<number | null>(null);

  useEffect(() => {
    const i = to_focus.current;
    if (i === null) return;
    to_focus.current = null;
    root.current?.querySelector<HTMLElement>(`[data-i="${i}"]`)?.focus();
  });

  function key(e: KeyboardEvent<HTMLDivElement>) {
    const target = e.target as HTMLElement;
    if (target.dataset.i === undefined) return;
    const i = Number(target.dataset.i);
    if (activates(e.key)) {
      e.preventDefault();
      seek(words[i].start, false);
      return;
    }
    const next = roving_step(e.key, i, words.length);
    if (next === null) return;
    e.preventDefault();
    // Its paragraph may not be made yet: it is made with the stop in it, then focused.
    to_focus.current = next;
    set_cursor(next);
  }

  function focus_in(e: FocusEvent<HTMLDivElement>) {
    const i = (e.target as HTMLElement).dataset.i;
    if (i !== undefined) set_cursor(Number(i));
  }

  function focus_out(e: FocusEvent<HTMLDivElement>) {
    if (!e.currentTarget.contains(e.relatedTarget as Node | null)) set_cursor(null);
  }

  // Made again only when the highlighted word, the tab stop or the shown paragraphs change, not on
  // every frame the playhead moves.
  const parts = useMemo(
    () =>
      paragraphs.map(({ first, words: part }, k) => {
        const inside = (i: number) => (i >= first && i < first + part.length ? i - first : -1);
        const lit = inside(active);
        const held = inside(stop);
        return (
          <Paragraph
            key={first}
            index={k}
            first={first}
            words={part}
            active={lit}
            stop={held}
            shown={lit >= 0 || held >= 0 || all || seen.has(k)}
            seek={seek}
            observe={observe}
          />
        );
      }),
    [paragraphs, active, stop, all, seen, seek, observe],
  );
  if (!transcribed) return <p className="muted small">This session ran without a Deepgram key, so there is no transcript.</p>;
  if (words.length === 0) return <p className="muted small">No speech was transcribed.</p>;
  return (
    <div
      className="transcript"
      ref={root}
      role="region"
      aria-label="Transcript"
      tabIndex={-1}
      onKeyDown={key}
      onFocus={focus_in}
      onBlur={focus_out}
    >
      {parts}
    </div>
  );
}

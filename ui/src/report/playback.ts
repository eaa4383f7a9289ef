// Playback of a session's recording: one player streaming it from the shell in byte ranges, and the
// playhead time that the strip and the transcript follow, also when there is no audio.
import { useCallback, useEffect, useRef, useState } from "react";
import { read_media } from "../shell";
import { error_text } from "../lib/error_text";
import { report_error } from "../errors/report";
import { StreamPlayer, type WavFormat } from "./stream_player";

export interface Playback {
  time: number;
  playing: boolean;
  /** Why the recording cannot be played, once that is known; null while it can be. */
  problem: string | null;
  seek: (t: number, play: boolean) => void;
  toggle: () => void;
}

/** Why a recording of that format and size cannot be played, or null when it can. */
export function playback_problem(format: WavFormat | null, file_size: number): string | null {
  if (file_size === 0) return "This recording cannot be played: the file is empty.";
  if (format === null) return "This recording cannot be played: it is not a 16-bit PCM WAV file.";
  if (format.data_bytes < format.channels * 2) return "This recording cannot be played: it holds no audio.";
  return null;
}

/** Where a seek lands: a second early when it plays, so the moment itself is heard. */
export function seek_position(t: number, play: boolean): number {
  return Math.max(0, play ? t - 1 : t);
}

/** How far the playhead's time moves on before the page shows it again while playing: about half a
 * unit of the strip, and never more than a tenth of a second (the transcript's words are a few
 * tenths long). Rendering the report on every frame would make garbage faster than it is collected. */
export function follow_step(duration: number): number {
  return Number.isFinite(duration) ? Math.min(0.1, duration / 1400) : 0;
}

function start(audio: StreamPlayer) {
  // A play cut short by a pause or a new source is normal; anything else reaches error reporting.
  void audio.play()?.catch((err: unknown) => {
    if (!(err instanceof DOMException && err.name === "AbortError")) throw err;
  });
}

export function usePlayback(id: string, has_audio: boolean): Playback {
  const [time, set_time] = useState(0);
  const [playing, set_playing] = useState(false);
  const audio_ref = useRef<StreamPlayer | null>(null);
  // The time last shown, and whether it has moved since the last play or seek: the first move shows
  // at once, later ones by `follow_step`.
  const shown = useRef({ time: 0, moved: false });
  const show = useCallback((t: number, moved: boolean) => {
    shown.current = { time: t, moved };
    set_time(t);
  }, []);

  const [problem, set_problem] = useState<string | null>(null);

  useEffect(() => {
    if (!has_audio) return;
    const audio = new StreamPlayer((first, last) => read_media(`recording/${id}`, first, last));
    audio_ref.current = audio;
    let current = true;
    // Shown in the report; a failed read (a bad id, no recording) is also sent to error reporting.
    void audio.ready.then(
      (format) => current && set_problem(playback_problem(format, audio.file_size)),
      (err: unknown) => {
        if (current) set_problem(`This recording cannot be played: ${error_text(err)}`);
        void report_error(error_text(err), err instanceof Error ? err.stack : undefined);
      },
    );
    let frame = 0;
    const follow = () => {
      const t = audio.currentTime;
      const last = shown.current;
      if (t !== last.time && (!last.moved || Math.abs(t - last.time) >= follow_step(audio.duration))) show(t, true);
      frame = requestAnimationFrame(follow);
    };
    const on_play = () => {
      show(audio.currentTime, false);
      set_playing(true);
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(follow);
    };
    const on_pause = () => {
      set_playing(false);
      cancelAnimationFrame(frame);
      show(audio.currentTime, false);
    };
    audio.addEventListener("play", on_play);
    audio.addEventListener("pause", on_pause);
    return () => {
      current = false;
      set_problem(null);
      audio.removeEventListener("play", on_play);
      audio.removeEventListener("pause", on_pause);
      audio.close();
      cancelAnimationFrame(frame);
      audio_ref.current = null;
      set_playing(false);
    };
  }, [id, has_audio, show]);

  const seek = useCallback((t: number, play: boolean) => {
    const p = seek_position(t, play);
    show(p, false);
    const audio = audio_ref.current;
    if (!audio) return;
    audio.currentTime = p;
    if (play) start(audio);
  }, [show]);

  const toggle = useCallback(() => {
    const audio = audio_ref.current;
    if (!audio) return;
    if (audio.paused) start(audio);
    else audio.pause();
  }, []);

  return { time, playing, problem, seek, toggle };
}

// Why the session's recording cannot be played, under the transport: said once it is known, in place
// of a play button that would do nothing.
export function PlaybackError({ text }: { text: string }) {
  return (
    <p className="playback-error" role="alert">
      {text}
    </p>
  );
}

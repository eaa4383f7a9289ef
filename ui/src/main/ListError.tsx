// The history when the sessions cannot be listed: the native side's text, and a way to try again.
export function ListError({ text, on_retry }: { text: string; on_retry: () => void }) {
  return (
    <div className="empty" role="alert">
      <h1>Your sessions could not be listed</h1>
      <p>{text}</p>
      <button type="button" className="btn primary" onClick={on_retry}>
        Try again
      </button>
    </div>
  );
}

/** The text a failure is shown by: an error's message, else the rejection's own text (the native side's). */
export function error_text(err: unknown): string {
  return err instanceof Error ? err.message : String(err);
}

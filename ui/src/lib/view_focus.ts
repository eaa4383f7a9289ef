// Focus that follows the view: when a section or a step of the main window is replaced, focus goes to
// the new part's heading (a screen reader then reads it), instead of falling to the page.
//
// A heading takes focus as it appears when a change was asked for (a tab, a row, a step), or when
// focus was lost with the part it was in. A request that no heading has taken yet is dropped at the
// user's next key or press: a slow report then does not pull focus away from where the user went.

let requested = false;
let watching = false;

function drop() {
  requested = false;
}

/** Asks the next heading that appears to take focus; call it in the handler that changes the view. */
export function request_view_focus(): void {
  if (!watching) {
    watching = true;
    // Capture: these run before the handler of the same key or press, which may ask again.
    window.addEventListener("keydown", drop, true);
    window.addEventListener("pointerdown", drop, true);
  }
  requested = true;
}

function focus_lost(): boolean {
  const active = document.activeElement;
  return active === null || active === document.body || !active.isConnected;
}

/** Ref for a view's or step's heading (which needs tabIndex -1): it takes focus as it appears, when
 * asked for or when focus was lost. Earlier in the page wins when two appear together.
 *
 * The focus itself waits for the next frame: focusing inside the render would make the browser lay
 * out the whole new view at once (seconds for a long history) before the render even ends. It is
 * left alone when focus went elsewhere meanwhile or the heading is gone again. */
export function view_focus(el: HTMLElement | null): void {
  if (el === null || !(requested || focus_lost())) return;
  requested = false;
  const from = document.activeElement;
  requestAnimationFrame(() => {
    if (el.isConnected && (document.activeElement === from || focus_lost())) el.focus();
  });
}

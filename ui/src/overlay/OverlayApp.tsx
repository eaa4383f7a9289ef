// Root view of the overlay window: the coach bar or live panel at the bottom, nudge and notice cards above.
import { useCallback, useEffect, useRef, useState } from "react";
import { invoke, listen } from "../shell";
import { begin_session, end_session } from "../backend/client";
import { useAuthWatcher } from "../auth/sign_in";
import { events } from "../lib/events";
import { error_text, is_running, limit_notice, nudge_display_ms } from "./overlay_state";
import { OverlayStore, OverlayStoreContext, useOverlay } from "./overlay_store";
import { IdleBar, LiveBar, SavedBar } from "./bars";
import { NoticeCard, NudgeCard } from "./cards";
import { LivePanel } from "./LivePanel";
import { HitRectReporter } from "./HitRectReporter";

export interface OverlayAppProps {
  /** Start a session as the overlay mounts (the browser preview); `expanded` then opens the live panel. */
  autostart?: { expanded: boolean };
}

export function OverlayApp({ autostart }: OverlayAppProps) {
  const [store] = useState(() => new OverlayStore());
  return (
    <OverlayStoreContext.Provider value={store}>
      <OverlayStage store={store} autostart={autostart} />
    </OverlayStoreContext.Provider>
  );
}

// Renders only when its own parts of the state change; the live figures, levels and words are
// taken by the parts that show them.
function OverlayStage({ store, autostart }: { store: OverlayStore } & OverlayAppProps) {
  const dispatch = useCallback((action: Parameters<OverlayStore["dispatch"]>[0]) => store.dispatch(action), [store]);
  const auth = useAuthWatcher();
  const nudge_timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(() => {
    // Subscribed in every status: a practice session run from the main window feeds this page too.
    // The live figures and words, several a second, are drawn with the next step and whatever
    // else is due then; a nudge or a notice, now and then, at once.
    const live = (action: Parameters<OverlayStore["dispatch"]>[0]) => store.dispatch_in_step(action);
    const stops = [
      listen(events.metrics, (metrics) => live({ type: "metrics", metrics })),
      listen(events.transcript, (update) => live({ type: "transcript", update })),
      listen(events.nudge, (nudge) => {
        dispatch({ type: "nudge", nudge });
        if (nudge_timer.current !== null) clearTimeout(nudge_timer.current);
        nudge_timer.current = setTimeout(() => {
          nudge_timer.current = null;
          dispatch({ type: "nudge", nudge: null });
        }, nudge_display_ms);
      }),
      listen(events.error, (text) => dispatch({ type: "error", text: String(text) })),
      listen(events.limit, () => dispatch({ type: "notice", notice: limit_notice })),
    ];
    return () => {
      for (const stop of stops) stop();
      if (nudge_timer.current !== null) clearTimeout(nudge_timer.current);
      nudge_timer.current = null;
    };
  }, [store, dispatch]);

  const start = useCallback(async (): Promise<boolean> => {
    dispatch({ type: "start" });
    try {
      const reply = await begin_session("live");
      dispatch({ type: "started", transcribing: reply.transcribing });
      return true;
    } catch (err) {
      dispatch({ type: "failed", message: error_text(err) });
      return false;
    }
  }, [dispatch]);

  const { refresh } = auth;
  const stop = useCallback(async () => {
    dispatch({ type: "stop" });
    try {
      const reply = await end_session();
      dispatch({ type: "stopped", reply });
      void refresh();
    } catch (err) {
      dispatch({ type: "failed", message: error_text(err) });
    }
  }, [dispatch, refresh]);

  const status = useOverlay((s) => s.status);
  const paused = useOverlay((s) => s.paused);
  const expanded = useOverlay((s) => s.expanded);
  const nudge = useOverlay((s) => s.nudge);
  const notice = useOverlay((s) => s.notice);
  const saved = useOverlay((s) => s.saved);
  const faulted = useOverlay((s) => s.faulted);

  const toggle_pause = () => {
    const next = !paused;
    // Only a confirmed change shows; a failure leaves the state as it was, silently.
    invoke("set_paused", { paused: next }).then(
      () => dispatch({ type: "paused", paused: next }),
      () => {},
    );
  };

  const autostarted = useRef(false);
  useEffect(() => {
    if (autostarted.current || !autostart) return;
    autostarted.current = true;
    void start().then((ok) => {
      if (ok && autostart.expanded) dispatch({ type: "expanded", expanded: true });
    });
  }, [start, dispatch, autostart]);

  const running = is_running(status);
  const stopping = status === "stopping";
  const set_expanded = (value: boolean) => dispatch({ type: "expanded", expanded: value });

  let surface;
  if (running && expanded) {
    surface = (
      <LivePanel
        paused={paused}
        stopping={stopping}
        on_collapse={() => set_expanded(false)}
        on_pause={toggle_pause}
        on_stop={() => void stop()}
      />
    );
  } else if (running) {
    surface = (
      <LiveBar
        warn={nudge !== null}
        paused={paused}
        stopping={stopping}
        on_expand={() => set_expanded(true)}
        on_stop={() => void stop()}
      />
    );
  } else if (status === "done" && saved) {
    surface = <SavedBar saved={saved} faulted={faulted} on_new={() => void start()} />;
  } else {
    surface = <IdleBar starting={status === "starting"} auth={auth.status} on_start={() => void start()} />;
  }

  return (
    <div className="stage">
      {notice !== null && <NoticeCard text={notice} on_dismiss={() => dispatch({ type: "notice", notice: null })} />}
      {nudge !== null && running && !expanded && (
        // Dismissing leaves the timer running; it clears whatever nudge is set when it fires.
        <NudgeCard nudge={nudge} on_dismiss={() => dispatch({ type: "nudge", nudge: null })} />
      )}
      {surface}
      <HitRects watch={[status, expanded, nudge, notice, paused]} />
    </div>
  );
}

// The number of final words is watched too, taken here so that the rest of the stage does not
// render with it.
function HitRects({ watch }: { watch: unknown[] }) {
  const finals = useOverlay((s) => s.finals.length);
  return <HitRectReporter watch={[...watch, finals]} />;
}

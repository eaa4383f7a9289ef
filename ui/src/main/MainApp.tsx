// Root view of the main window: sign-in gate, top bar with the section tabs, navigation and the session list.
import { useCallback, useEffect, useState } from "react";
import { invoke, listen } from "../shell";
import { useAuthWatcher } from "../auth/sign_in";
import { SignInForm } from "../auth/SignInForm";
import { events } from "../lib/events";
import type { SessionListItem } from "../lib/types";
import { UpdateBanner } from "../update/UpdateBanner";
import { ReportView } from "../report/ReportView";
import { HistoryView } from "../history/HistoryView";
import { PracticeView } from "../practice/PracticeView";
import { SettingsView } from "../settings/SettingsView";
import { EmptyState } from "./EmptyState";
import { ListError } from "./ListError";
import { error_text } from "../lib/error_text";
import { report_error } from "../errors/report";
import { SectionTab } from "./SectionTab";
import { Announcer } from "../lib/announce";
import { request_view_focus } from "../lib/view_focus";

export interface Nav {
  view: string;
  id: string | null;
  topic?: string;
}

const sections = [
  ["report", "Report"],
  ["history", "History"],
  ["practice", "Practice"],
  ["settings", "Settings"],
] as const;

export interface MainAppProps {
  /** The first section; the newest session's report unless the page's entry asks otherwise. */
  initial_nav?: Nav;
  /** Whether the update banner looks for updates (the browser preview's canned data have none). */
  check_updates?: boolean;
  /** The Practice page asks the coach for a review of its initial topic as it opens (the preview). */
  review_at_once?: boolean;
}

const report_first: Nav = { view: "report", id: null };

function Logo() {
  return <div className="logo">Lirra</div>;
}

export function MainApp({ initial_nav = report_first, check_updates = true, review_at_once = false }: MainAppProps) {
  const auth = useAuthWatcher();
  const [nav, set_nav] = useState<Nav>(initial_nav);
  const [sessions, set_sessions] = useState<SessionListItem[] | null>(null);
  const [list_error, set_list_error] = useState<string | null>(null);

  // A failed list keeps the previous one; its text is shown in the history until a list arrives,
  // and goes to error reporting as before.
  const load = useCallback(() => {
    invoke<SessionListItem[]>("list_sessions").then(
      (list) => {
        set_sessions(list);
        set_list_error(null);
      },
      (err: unknown) => {
        set_list_error(error_text(err));
        void report_error(error_text(err), err instanceof Error ? err.stack : undefined);
      },
    );
  }, []);

  useEffect(() => {
    load();
    const stop_navigate = listen(events.navigate, (payload) => {
      request_view_focus();
      set_nav({ view: payload.view, id: payload.id });
    });
    const stop_changed = listen(events.sessions_changed, load);
    return () => {
      stop_navigate();
      stop_changed();
    };
  }, [load]);

  const go = (view: string, id: string | null = null) => {
    if (view !== nav.view || id !== nav.id) request_view_focus();
    set_nav({ view, id });
  };

  if (auth.status === "loading") return <div className="app" />;
  if (auth.status === "signed_out") {
    return (
      <div className="app">
        <header className="topbar">
          <Logo />
        </header>
        <main className="content">
          <SignInForm on_done={auth.refresh} />
        </main>
      </div>
    );
  }

  const shown = nav.id ?? sessions?.[0]?.id ?? null;
  let section = null;
  switch (nav.view) {
    case "report":
      section =
        shown === null ? (
          list_error !== null ? (
            <ListError text={list_error} on_retry={load} />
          ) : (
            <EmptyState loading={sessions === null} />
          )
        ) : (
          <ReportView
            key={shown}
            id={shown}
            on_deleted={() => go("history")}
            on_practice={(topic) => {
              request_view_focus();
              set_nav({ view: "practice", id: null, topic });
            }}
          />
        );
      break;
    case "history":
      section =
        list_error !== null ? (
          <ListError text={list_error} on_retry={load} />
        ) : (
          <HistoryView sessions={sessions} on_open={(id) => go("report", id)} />
        );
      break;
    case "practice":
      section = <PracticeView initial_topic={nav.topic ?? ""} review_at_once={review_at_once} on_account_refresh={auth.refresh} />;
      break;
    case "settings":
      section = <SettingsView account={auth.account} on_account_refresh={auth.refresh} />;
      break;
  }

  return (
    <div className="app">
      <header className="topbar">
        <Logo />
        <nav className="tabs" aria-label="Sections">
          {sections.map(([view, label]) => (
            <SectionTab
              key={view}
              label={label}
              active={nav.view === view}
              onClick={() => (view === "report" ? go("report", nav.id) : go(view))}
            />
          ))}
        </nav>
      </header>
      {check_updates && <UpdateBanner />}
      <main className="content">{section}</main>
      <Announcer />
    </div>
  );
}

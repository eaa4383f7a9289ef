// Root view of the main window: sign-in gate, top bar with the section tabs, navigation and the session list.
import { useEffect, useState } from "react";
import { invoke, listen } from "../shell";
import { useAuthWatcher } from "../auth/sign_in";
import { SignInForm } from "../auth/SignInForm";
import { preview_view } from "../demo/preview";
import type { NavigatePayload, SessionListItem } from "../lib/types";
import { UpdateBanner } from "../update/UpdateBanner";
import { ReportView } from "../report/ReportView";
import { HistoryView } from "../history/HistoryView";
import { PracticeView } from "../practice/PracticeView";
import { SettingsView } from "../settings/SettingsView";
import { EmptyState } from "./EmptyState";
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

function initial_nav(): Nav {
  const view = preview_view();
  if (view === null) return { view: "report", id: null };
  return view === "practice" ? { view, id: null, topic: "Weekly sync update" } : { view, id: null };
}

function Logo() {
  return <div className="logo">Lirra</div>;
}

export function MainApp() {
  const auth = useAuthWatcher();
  const [nav, set_nav] = useState<Nav>(initial_nav);
  const [sessions, set_sessions] = useState<SessionListItem[] | null>(null);

  useEffect(() => {
    // A failed list keeps the previous one; the rejection goes to error reporting.
    const load = () => void invoke<SessionListItem[]>("list_sessions").then(set_sessions);
    load();
    const stop_navigate = listen<NavigatePayload>("lirra://navigate", (payload) => {
      request_view_focus();
      set_nav({ view: payload.view, id: payload.id });
    });
    const stop_changed = listen("lirra://sessions-changed", load);
    return () => {
      stop_navigate();
      stop_changed();
    };
  }, []);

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
          <EmptyState loading={sessions === null} />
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
      section = <HistoryView sessions={sessions} on_open={(id) => go("report", id)} />;
      break;
    case "practice":
      section = <PracticeView initial_topic={nav.topic ?? ""} on_account_refresh={auth.refresh} />;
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
      <UpdateBanner />
      <main className="content">{section}</main>
      <Announcer />
    </div>
  );
}

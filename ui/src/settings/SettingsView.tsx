// Stand-in until the settings view is built; the props are the frame's contract with it.
import type { AccountInfo } from "../backend/client";
import { AccountBlock } from "../auth/AccountBlock";

export interface SettingsViewProps {
  account: AccountInfo | null;
  on_account_refresh: () => void | Promise<void>;
}

export function SettingsView({ account, on_account_refresh }: SettingsViewProps) {
  return (
    <section className="placeholder" data-section="settings">
      <h1 className="page-title">Settings</h1>
      <div className="card">
        <h2>Account</h2>
        <AccountBlock account={account} on_signed_out={on_account_refresh} />
      </div>
    </section>
  );
}

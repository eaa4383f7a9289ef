import type { AccountInfo } from "../lib/types";
import { sign_out } from "./sign_in";

export function AccountBlock({ account, on_signed_out }: { account: AccountInfo | null; on_signed_out?: () => void | Promise<void> }) {
  if (!account) return <p className="small muted">Account details aren't available right now.</p>;

  async function leave() {
    await sign_out();
    await on_signed_out?.();
  }

  return (
    <div className="account">
      <div className="account-head">
        <div className="head-text">
          <span className="field-label">{account.email}</span>
        </div>
      </div>
      <div className="row">
        <span className="grow" />
        <button type="button" className="btn" onClick={leave}>
          Sign out
        </button>
      </div>
    </div>
  );
}

// A labelled control with its hint, and a checkbox with its label and hint.
import type { ReactNode } from "react";

export function SettingField({ label, id, hint, children }: { label: string; id: string; hint?: string; children: ReactNode }) {
  return (
    <div className="field">
      <label className="field-label" htmlFor={id}>
        {label}
      </label>
      {children}
      {hint ? <span className="muted small">{hint}</span> : null}
    </div>
  );
}

interface CheckProps {
  id: string;
  label: string;
  hint?: string;
  checked: boolean;
  on_change: (checked: boolean) => void;
}

export function SettingCheck({ id, label, hint, checked, on_change }: CheckProps) {
  return (
    <div className="check">
      <input type="checkbox" id={id} checked={checked} onChange={(e) => on_change(e.target.checked)} />
      <div className="check-text">
        <label htmlFor={id}>{label}</label>
        {hint ? <span className="muted small">{hint}</span> : null}
      </div>
    </div>
  );
}

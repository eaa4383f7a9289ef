export function SectionTab({ label, active, onClick }: { label: string; active: boolean; onClick: () => void }) {
  return (
    <button type="button" className={active ? "tab active" : "tab"} aria-current={active ? "page" : undefined} onClick={onClick}>
      {label}
    </button>
  );
}

// Labelled values: `StatReadout` on the bars, `MiniStat` in the live panel's footer.

export function StatReadout({ label, value, unit }: { label: string; value: string; unit?: string }) {
  return (
    <div className="readout">
      <span className="stat-label">{label}</span>
      <span className="reading">
        <span className="stat-value">{value}</span>
        {unit !== undefined && <span className="stat-unit">{unit}</span>}
      </span>
    </div>
  );
}

export function MiniStat({ label, value, title }: { label: string; value: string; title?: string }) {
  return (
    <div className="readout mini" title={title}>
      <span className="stat-label">{label}</span>
      <span className="mini-value">{value}</span>
    </div>
  );
}

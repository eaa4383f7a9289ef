// Stand-in until the report view is built; the props are the frame's contract with it.
export interface ReportViewProps {
  id: string;
  on_deleted: () => void;
  on_practice: (topic: string) => void;
}

export function ReportView({ id }: ReportViewProps) {
  return (
    <section className="placeholder" data-section="report" data-id={id}>
      <h1 className="page-title">Report</h1>
    </section>
  );
}

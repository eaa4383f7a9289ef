// Stand-in until the practice view is built; the props are the frame's contract with it.
export interface PracticeViewProps {
  initial_topic: string;
  on_account_refresh: () => void | Promise<void>;
}

export function PracticeView({ initial_topic }: PracticeViewProps) {
  return (
    <section className="placeholder" data-section="practice" data-topic={initial_topic}>
      <h1 className="page-title">Practice</h1>
    </section>
  );
}

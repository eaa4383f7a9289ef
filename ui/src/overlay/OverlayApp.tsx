// Stand-in until the overlay window is built: the stage it will fill.
export function OverlayApp() {
  return <div className="stage" data-section="overlay" />;
}

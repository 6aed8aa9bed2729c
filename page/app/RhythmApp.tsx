// The training application: gates, home screen and the views around it.
export default function RhythmApp() {
  return <div className="rhythm-app" />;
}

// The stand-alone preview page of the sports balls: both balls on small sets, each in its
// own panel with a camera the pointer can turn and the wheel can zoom. It records nothing.
import { useEffect, useRef } from "react";
import type { BallKind } from "./models/sportsBallModel";
import { mountPreviewPanel } from "./preview/previewScene";
import { PREVIEW_PANEL_LABEL, PREVIEW_TITLE } from "./texts";
import "./sports.css";

function PreviewPanel({ kind }: { kind: BallKind }) {
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const container = ref.current;
    if (!container) return undefined;
    return mountPreviewPanel(container, kind);
  }, [kind]);
  return <div ref={ref} className={`sports-preview__panel ${kind}`} role="img" aria-label={PREVIEW_PANEL_LABEL[kind]} />;
}

export default function SportsScenePreview() {
  return (
    <main className="sports-preview" aria-label={PREVIEW_TITLE}>
      <PreviewPanel kind="basketball" />
      <PreviewPanel kind="soccer" />
    </main>
  );
}

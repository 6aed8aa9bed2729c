// Entry bundled for a real browser by the assessment browser test: the assessment on the page's
// real Web Audio, then the report of the record it made.
import { createRoot, type Root } from "react-dom/client";
import "../../shell/styles.css";
import { recordAudioStarts } from "../../rhythm/browser/audioStarts";
import type { AssessmentRecord } from "../record";
import { RhythmAssessment } from "../RhythmAssessment";
import { RhythmAssessmentReport } from "../RhythmAssessmentReport";

const audio = recordAudioStarts();

const participant = { id: "browser-subject", name: "浏览器学员", birthDate: "1990-06-15" };
let root: Root | null = null;
let saved: AssessmentRecord | null = null;

function showReport(record: AssessmentRecord): void {
  root!.render(<RhythmAssessmentReport participant={participant} session={record} onRetry={() => undefined} onDone={() => undefined} />);
}

function mount(): void {
  const host = document.createElement("div");
  host.style.height = "100vh";
  document.body.appendChild(host);
  root = createRoot(host);
  root.render(
    <RhythmAssessment
      participant={participant}
      soundMode="classic"
      volume={100}
      onComplete={(record) => {
        saved = record;
        showReport(record);
      }}
      onCancel={() => undefined}
    />,
  );
}

/** Performance times (ms) of the 54 beats once scheduled; null before. */
function beatTimes(): number[] | null {
  return audio.beatTimes(57);
}

declare global {
  interface Window {
    assessmentHarness?: {
      mount: typeof mount;
      showReport: typeof showReport;
      beatTimes: typeof beatTimes;
      saved: () => AssessmentRecord | null;
    };
  }
}

window.assessmentHarness = { mount, showReport, beatTimes, saved: () => saved };

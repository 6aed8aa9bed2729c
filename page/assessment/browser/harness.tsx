// Entry bundled for a real browser by the assessment browser test: the assessment on the page's
// real Web Audio, then the report of the record it made.
import { createRoot, type Root } from "react-dom/client";
import "../../shell/styles.css";
import { performanceTimeAt } from "../../rhythm/clock";
import type { AssessmentRecord } from "../record";
import { RhythmAssessment } from "../RhythmAssessment";
import { RhythmAssessmentReport } from "../RhythmAssessmentReport";

/** Oscillator start times per context: three count-in clicks, then the 54 beats. */
const starts = new Map<BaseAudioContext, number[]>();
const contexts: AudioContext[] = [];
const NativeContext = window.AudioContext;
window.AudioContext = class RecordingContext extends NativeContext {
  constructor(options?: AudioContextOptions) {
    super(options);
    contexts.push(this);
  }
} as typeof AudioContext;
const nativeStart = OscillatorNode.prototype.start;
OscillatorNode.prototype.start = function start(this: OscillatorNode, when?: number) {
  const list = starts.get(this.context) ?? [];
  list.push(when ?? 0);
  starts.set(this.context, list);
  return nativeStart.call(this, when);
};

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
  const context = contexts[contexts.length - 1];
  if (!context || context.state !== "running") return null;
  const list = [...(starts.get(context) ?? [])].sort((a, b) => a - b);
  if (list.length < 57) return null;
  return list.slice(3).map((start) => performanceTimeAt(context, start + 0.004));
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

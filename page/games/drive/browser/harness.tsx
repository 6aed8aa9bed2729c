// Entry bundled for a real browser by the drive browser test: mounts the drive game in the
// training view's record path on the page's real Web Audio, and reports the run's clock
// (from its first run click) and the saved record.
import { createRoot, type Root } from "react-dom/client";
import { recordAudioStarts } from "../../../rhythm/browser/audioStarts";
import { performanceTimeAt } from "../../../rhythm/clock";
import type { SessionRecord } from "../../../shell/records";
import "../../../shell/styles.css";
import { uuidFromBytes } from "../../../shell/platformAdjustments";
import { DriveTraining } from "../DriveTraining";
import { audioSeconds } from "../../../wexel/clocks";

// The test page is not a secure context (the application's origin is): give it the UUIDs.
if (typeof crypto.randomUUID !== "function") {
  Object.defineProperty(crypto, "randomUUID", { value: () => uuidFromBytes(crypto.getRandomValues(new Uint8Array(16))) });
}

const { contexts } = recordAudioStarts();
/** Audio times at which a gain was set to the run click's level (0.045). */
const runClicks: number[] = [];
const nativeSet = AudioParam.prototype.setValueAtTime;
AudioParam.prototype.setValueAtTime = function setValueAtTime(this: AudioParam, value: number, time: number) {
  if (value === 0.045) runClicks.push(time);
  return nativeSet.call(this, value, time);
};

let saved: SessionRecord | null = null;
let cancelled = false;
let root: Root | null = null;

function mount(config: unknown): void {
  const host = document.createElement("div");
  document.body.appendChild(host);
  root = createRoot(host);
  root.render(<DriveTraining participantId="browser-subject" initialConfig={config} onCancel={() => (cancelled = true)} onSave={(record) => (saved = record)} />);
}

/** Performance time (ms) of run time 0: the first run click (count-in clicks are softer). */
function runZero(): number | null {
  const context = contexts[contexts.length - 1];
  if (!context || context.state !== "running" || runClicks.length === 0) return null;
  return performanceTimeAt(context, audioSeconds(runClicks[0]!));
}

declare global {
  interface Window {
    driveHarness?: {
      mount: typeof mount;
      runZero: typeof runZero;
      saved: () => SessionRecord | null;
      cancelled: () => boolean;
    };
  }
}

window.driveHarness = { mount, runZero, saved: () => saved, cancelled: () => cancelled };

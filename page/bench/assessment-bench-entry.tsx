// Entry of the assessment report benchmark: opens a report of N trials, opens its records
// dialog and exports its PDF, timing each step.
import { flushSync } from "react-dom";
import { createRoot, type Root } from "react-dom/client";
import "../shell/styles.css";
import { buildAssessmentRecord, type AssessmentRecord } from "../assessment/record";
import { RhythmAssessmentReport } from "../assessment/RhythmAssessmentReport";
import { expectedAssessmentBeats, type AssessmentTap } from "../assessment/scoring";

const participant = { id: "bench", name: "基准学员", birthDate: "1990-06-15" };

/** A completed record with one tap on every beat and extra taps until there are `trials` trials. */
function recordOf(trials: number): AssessmentRecord {
  const beats = expectedAssessmentBeats();
  const taps: AssessmentTap[] = beats.map((at, k) => ({ atMs: at - 60 + (k % 7) * 12, source: "keyboard" }));
  for (let i = 0; taps.length < trials; i += 1) taps.push({ atMs: beats[i % 54]! + 150 + (i % 5) * 20, source: "keyboard" });
  const built = buildAssessmentRecord("bench", {
    bpm: 54, durationSeconds: 60, targetWindowMs: 100, targetCount: 54, elapsedMs: 60000,
    status: "completed", inputMode: "keyboard", taps, expectedAtMs: beats,
  }, "2026-03-01T02:00:00Z");
  if (!built.ok) throw new Error(built.error);
  return built.record;
}

let root: Root | null = null;
let written = 0;

function button(name: string): HTMLButtonElement {
  const found = Array.from(document.querySelectorAll("button")).find((b) => b.textContent === name);
  if (!found) throw new Error(`no button ${name}`);
  return found;
}

function open(trials: number): { openMs: number; dialogMs: number } {
  root?.unmount();
  document.body.innerHTML = "";
  const host = document.createElement("div");
  document.body.appendChild(host);
  root = createRoot(host);
  const record = recordOf(trials);
  const t0 = performance.now();
  flushSync(() =>
    root!.render(
      <RhythmAssessmentReport
        participant={participant}
        session={record}
        onRetry={() => undefined}
        onDone={() => undefined}
        saveDeps={{
          insideShell: () => true,
          save: async () => "/tmp/bench.pdf",
          writeFile: async (_path, data) => {
            written = data instanceof Uint8Array ? data.byteLength : (data as ArrayBuffer).byteLength;
          },
          download: () => undefined,
        }}
      />,
    ),
  );
  document.body.getBoundingClientRect();
  const openMs = performance.now() - t0;
  const t1 = performance.now();
  flushSync(() => button("逐拍记录").click());
  document.body.getBoundingClientRect();
  const dialogMs = performance.now() - t1;
  const rows = document.querySelectorAll('[role="dialog"] tbody tr').length;
  if (rows !== trials) throw new Error(`${rows} rows for ${trials} trials`);
  flushSync(() => (document.querySelector('[aria-label="关闭"]') as HTMLButtonElement).click());
  return { openMs, dialogMs };
}

async function exportPdf(): Promise<{ ms: number; bytes: number; peakHeap: number }> {
  written = 0;
  const memory = (performance as unknown as { memory?: { usedJSHeapSize: number } }).memory;
  let peak = memory?.usedJSHeapSize ?? 0;
  const sampler = setInterval(() => (peak = Math.max(peak, memory?.usedJSHeapSize ?? 0)), 20);
  const t0 = performance.now();
  button("导出 PDF").click();
  for (;;) {
    await new Promise((r) => setTimeout(r, 20));
    const text = document.body.innerText;
    if (text.includes("PDF 已保存到")) break;
    if (text.includes("导出失败")) throw new Error(text);
  }
  const ms = performance.now() - t0;
  clearInterval(sampler);
  return { ms, bytes: written, peakHeap: peak };
}

declare global {
  interface Window {
    assessmentBench?: { open: typeof open; exportPdf: typeof exportPdf };
  }
}
window.assessmentBench = { open, exportPdf };

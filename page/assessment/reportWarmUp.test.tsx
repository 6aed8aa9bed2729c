// @vitest-environment jsdom
import { afterEach, expect, it, vi } from "vitest";
import { act } from "react";
import { render, type Rendered } from "../rhythm/testing/render";
import { buildAssessmentRecord } from "./record";
import { RhythmAssessmentReport } from "./RhythmAssessmentReport";
import { expectedAssessmentBeats } from "./scoring";

const rendered = vi.hoisted(() => ({ calls: [] as string[] }));
vi.mock("html2canvas", () => ({
  default: vi.fn(async (element: HTMLElement) => {
    rendered.calls.push(element.textContent ?? "");
    const canvas = document.createElement("canvas");
    canvas.toBlob = (done: BlobCallback) => done(new Blob([new Uint8Array([0xff, 0xd8])]));
    return canvas;
  }),
}));

let shown: Rendered | null = null;
afterEach(() => {
  shown?.unmount();
  vi.useRealTimers();
});

it("a shown report gets the export ready by itself, once, and leaves nothing of it on the page", async () => {
  vi.useFakeTimers();
  const beats = expectedAssessmentBeats();
  const built = buildAssessmentRecord(
    "p1",
    {
      bpm: 54,
      durationSeconds: 60,
      targetWindowMs: 100,
      targetCount: 54,
      elapsedMs: 60000,
      status: "completed",
      inputMode: "keyboard",
      taps: beats.map((at) => ({ atMs: at, source: "keyboard" as const })),
      expectedAtMs: beats,
    },
    "2026-03-01T02:00:00Z",
  );
  if (!built.ok) throw new Error(built.error);
  const participant = { id: "p1", name: "小林", birthDate: "2016-01-02" };
  shown = render(<RhythmAssessmentReport participant={participant} session={built.record} onRetry={vi.fn()} onDone={vi.fn()} />);
  expect(rendered.calls).toEqual([]);
  await act(async () => {
    await vi.advanceTimersByTimeAsync(3000);
  });
  vi.useRealTimers();
  await vi.waitFor(() => expect(rendered.calls).toHaveLength(1));
  await vi.waitFor(() => expect(document.getElementById("as-pdf-warm-up")).toBeNull());
  // shown again, the report does not do it twice
  shown.unmount();
  shown = render(<RhythmAssessmentReport participant={participant} session={built.record} onRetry={vi.fn()} onDone={vi.fn()} />);
  await new Promise((r) => setTimeout(r, 1800));
  expect(rendered.calls).toHaveLength(1);
});

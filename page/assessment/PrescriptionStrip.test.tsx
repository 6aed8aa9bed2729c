// @vitest-environment jsdom
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { render, type Rendered } from "../rhythm/testing/render";
import type { SessionRecord } from "../shell/records";
import { buildPrescription } from "./prescription";
import { PrescriptionStrip } from "./PrescriptionStrip";

const now = new Date(2026, 4, 4, 15, 0);
const prescription = buildPrescription(
  "p1",
  { type: "rush", name: "", headline: "", meanMs: -120, sdMs: 30, missRate: 0, errorsMs: [-100, -100], band: "adult", bandLabel: "", life: [] },
  new Date(2026, 4, 4, 8, 0),
);
const played = (task: string, protocolVersion = "rhythm-v2"): SessionRecord => ({
  id: task,
  participantId: "p1",
  task,
  protocolVersion,
  startedAt: new Date(2026, 4, 4, 9, 0).toISOString(),
  endedAt: new Date(2026, 4, 4, 9, 1).toISOString(),
  durationSeconds: 60,
  mode: "practice",
  trials: [],
});

let view: Rendered | null = null;
afterEach(() => view?.unmount());

describe("PrescriptionStrip", () => {
  it("shows today's count, a tick on done items, the position on the others and opens an item", () => {
    const onOpenItem = vi.fn();
    const records = [played("rhythmDrum"), played("rhythm", "rhythm-assessment-v1")];
    view = render(<PrescriptionStrip prescription={prescription} records={records} onOpenItem={onOpenItem} onReassess={() => {}} now={now} />);
    const c = view.container;
    expect(c.querySelector("h2")?.textContent).toBe("今日处方1/3");
    const buttons = [...c.querySelectorAll<HTMLButtonElement>(".rx-item")];
    expect(buttons.map((b) => b.textContent)).toEqual(["1节拍命中", "✓节奏鼓阵", "3大炮射击"]);
    act(() => buttons[2]?.click());
    expect(onOpenItem).toHaveBeenCalledWith(prescription.items[2]);
    expect(c.querySelector(".rx-reassess")?.getAttribute("data-ready")).toBeNull();
  });

  it("marks the reassessment ready once every item is done", () => {
    const onReassess = vi.fn();
    const records = ["rhythm", "rhythmDrum", "rhythmCannon"].map((task) => played(task));
    view = render(<PrescriptionStrip prescription={prescription} records={records} onOpenItem={() => {}} onReassess={onReassess} now={now} />);
    const reassess = view.container.querySelector<HTMLButtonElement>(".rx-reassess");
    expect(reassess?.textContent).toBe("复测");
    expect(reassess?.getAttribute("data-ready")).toBe("true");
    act(() => reassess?.click());
    expect(onReassess).toHaveBeenCalledTimes(1);
  });
});

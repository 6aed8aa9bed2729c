import { describe, expect, it } from "vitest";
import type { SessionRecord } from "../shell/records";
import { hasKeptTrials, owningAccount, storedRecord } from "./runSaving";

const base = (fields: Partial<SessionRecord> = {}): SessionRecord => ({
  id: "r1",
  participantId: "p1",
  task: "rhythm",
  protocolVersion: "rhythm-v2",
  startedAt: "2026-03-03T10:00:00.000Z",
  endedAt: "2026-03-03T10:01:00.000Z",
  durationSeconds: 60,
  trials: [],
  mode: "practice",
  ...fields,
});

describe("the stored record", () => {
  it.each([
    ["level 1", 1, 150],
    ["level 2", 2, 110],
    ["level 3", 3, 80],
    ["no start level", undefined, 110],
  ])("a beat game at %s gets the tolerance of its start level and the button latency", (_name, startLevel, tolerance) => {
    const stored = storedRecord(base({ startLevel }), { pausedMs: 0, levelBeingPlayed: null });
    expect(stored).toMatchObject({ recordKind: "participant", appVersion: "0.159.0", timingToleranceMs: tolerance, buttonLatencyMs: 39 });
    expect(stored).not.toHaveProperty("pausedDurationMs");
    expect(stored).not.toHaveProperty("rhythmLevel");
    expect(stored.durationSeconds).toBe(60);
  });

  it("a 60 s run with 12.34 s of pause keeps the paused time and 47.7 s, and a played level", () => {
    const stored = storedRecord(base({ startLevel: 2 }), { pausedMs: 12340.4, levelBeingPlayed: 7 });
    expect(stored).toMatchObject({ pausedDurationMs: 12340, durationSeconds: 47.7, rhythmLevel: 7 });
  });

  it("a pause longer than the run never gives a negative length", () => {
    expect(storedRecord(base({ durationSeconds: 5 }), { pausedMs: 9000, levelBeingPlayed: null }).durationSeconds).toBe(0);
  });

  it("an assessment record gets only the record kind and the version", () => {
    const assessment = base({ protocolVersion: "rhythm-assessment-v1", mode: "assessment", timingToleranceMs: 100, durationSeconds: 60 });
    const stored = storedRecord(assessment, { pausedMs: 5000, levelBeingPlayed: 3 });
    expect(stored).toEqual({ ...assessment, recordKind: "participant", appVersion: "0.159.0" });
  });

  it.each(["rhythmColor", "rhythmDual", "rhythmDrive"])("%s gets no beat-game fields", (task) => {
    const stored = storedRecord(base({ task, protocolVersion: "x" }), { pausedMs: 3000, levelBeingPlayed: 4 });
    expect(Object.keys(stored).filter((k) => !(k in base()))).toEqual(["recordKind", "appVersion"]);
  });
});

describe("saving rules", () => {
  it("a run without a kept trial is not worth saving", () => {
    expect(hasKeptTrials(base())).toBe(false);
    expect(hasKeptTrials(base({ trials: [{} as never] }))).toBe(true);
  });

  it("records belong to the subject's account, else to the signed-in one", () => {
    expect(owningAccount({ accountId: "student" }, "staff")).toBe("student");
    expect(owningAccount({ accountId: "" }, "staff")).toBe("staff");
    expect(owningAccount(undefined, "staff")).toBe("staff");
  });
});

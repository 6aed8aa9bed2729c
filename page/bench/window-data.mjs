// Store files of a signed-in staff account whose data holds many sessions, for the benchmarks
// that drive the real window. Subject p0 owns every fourth session.
import fs from "node:fs";
import path from "node:path";
import { launch, sleep } from "../../tests/e2e/harness.mjs";

export const BENCH_ACCOUNT = "bench-staff";

/** The trials of one benchmark session: screen taps up to 60 ms off their beats. */
export function benchTrials(count) {
  return Array.from({ length: count }, (_, i) => {
    const error = ((i * 37) % 120) - 60;
    return {
      id: `00000000-0000-4000-8000-${String(i).padStart(12, "0")}`,
      expectedAtMs: 3000 + i * 1111,
      tapAtMs: 3000 + i * 1111 + error,
      timingErrorMs: error,
      correct: Math.abs(error) <= 110,
      reactionTimeMs: Math.abs(error),
      answeredAt: "2024-05-01T08:00:03.000Z",
      inputSource: "screen",
    };
  });
}

export function trainingData(sessions, trialsPerSession) {
  const trials = benchTrials(trialsPerSession);
  const participants = Array.from({ length: 20 }, (_, i) => ({
    id: `p${i}`,
    accountId: BENCH_ACCOUNT,
    name: `学员${i}`,
    gender: "female",
    notes: "",
    archived: false,
    createdAt: "2024-01-01T00:00:00.000Z",
    updatedAt: "2024-01-01T00:00:00.000Z",
  }));
  const tasks = ["rhythm", "rhythmContinue", "rhythmFruit", "rhythmDrum"];
  const now = Date.now();
  const list = Array.from({ length: sessions }, (_, i) => {
    const startedAt = new Date(now - (i + 1) * 3_600_000).toISOString();
    return {
      id: `s${i}`,
      participantId: `p${i % 4 === 0 ? 0 : i % 20}`,
      task: tasks[i % 4],
      protocolVersion: "rhythm-v2",
      startedAt,
      endedAt: startedAt,
      durationSeconds: 60.2,
      configuredDurationSeconds: 60,
      mode: "practice",
      bpm: 54,
      startLevel: 2,
      recordKind: "participant",
      appVersion: "0.159.0",
      timingToleranceMs: 110,
      buttonLatencyMs: 39,
      ...(i % 3 === 0 ? { rhythmLevel: 1 + (i % 10) } : {}),
      trials,
    };
  });
  return { participants, quickExperiences: [], sessions: list, fullAssessments: [], fullAssessmentDrafts: [], neckProfiles: [], neckSessions: [] };
}

/**
 * Writes the data and account store files into `dataDir`; returns the data file's size in
 * bytes. `pretty` writes the data file as the store itself does (two-space indentation).
 */
export function writeStoreFiles(dataDir, sessions, trialsPerSession, { pretty = true } = {}) {
  fs.mkdirSync(dataDir, { recursive: true });
  const data = trainingData(sessions, trialsPerSession);
  const A = BENCH_ACCOUNT;
  const file = path.join(dataDir, "lumora-data.json");
  fs.writeFileSync(
    file,
    JSON.stringify({ [`primary:${A}`]: data, [`backupPrevious:${A}`]: data, [`lastSavedAt:${A}`]: new Date().toISOString() }, null, pretty ? 2 : undefined),
  );
  fs.writeFileSync(
    path.join(dataDir, "lumora-auth.json"),
    JSON.stringify({
      auth: {
        accounts: [{ id: A, name: "王老师", role: "staff", phone: "13800138000", createdAt: "2024-01-01T00:00:00.000Z" }],
        currentAccountId: A,
      },
    }),
  );
  return fs.statSync(file).size;
}

/**
 * A first start of the application in `home`: accepts the agreement and chooses subject p0
 * (both kept in the web view's storage), then waits for the home screen and its stored
 * summary, and stops.
 */
export async function firstStart(exe, home, display) {
  const app = await launch({ exe, home, display });
  await app.page.waitFor(`document.title === "Quillan"`, 60_000);
  await app.page.eval(`(localStorage.setItem("vx-rhythm-agreement", "1"), localStorage.setItem("tempodeck-selected-participant-v1", "p0"), true)`);
  // The application may have read the agreement before it was set: it is read again.
  await app.page.eval(`(setTimeout(() => location.reload(), 300), true)`);
  await sleep(1500);
  await app.page.waitFor(`!!document.querySelector(".home-card:not(:disabled)")`, 120_000);
  // The home summary that later starts show first is stored a moment after the data is in.
  await app.page.waitFor(`localStorage.getItem("homeSummary:${BENCH_ACCOUNT}") !== null`, 120_000);
  await app.stop();
}

// Entry bundled for a real browser by the records benchmark and screenshots: renders the
// records, leaderboard and members screens over generated records.
import { flushSync } from "react-dom";
import { createRoot, type Root } from "react-dom/client";
import type { SessionRecord } from "../../../shell/records";
import type { Participant } from "../../../shell/trainingData";
import "../../../shell/styles.css";
import { LeaderboardScreen } from "../LeaderboardScreen";
import { MembersScreen } from "../MembersScreen";
import { RecordsScreen, recordsView } from "../RecordsScreen";
import { summaryOf, trialStats } from "../../result/figures";
import { trainingOverview, stageComparison, perGameSummary } from "../overview";
import { badgesOf } from "../badges";

const TASKS = ["rhythm", "rhythmContinue", "rhythmFruit", "rhythmDrum", "rhythmBasketball", "rhythmSoccer", "rhythmCannon", "rhythmPaintball", "rhythmDual"];
const NAMES = ["小明", "小红", "张三", "李四", "王五", "Amy", "赵六", "孙七"];

/** `count` records of `trials` beats each, spread over the days before `now`, for `subjects` subjects. */
export function generateRecords(count: number, trials: number, subjects: number, now: Date): SessionRecord[] {
  let seed = 7;
  const random = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
  const records: SessionRecord[] = [];
  for (let i = 0; i < count; i += 1) {
    const start = new Date(now.getTime() - (count - i) * 3 * 3600_000);
    const list = [];
    for (let k = 0; k < trials; k += 1) {
      const missed = random() < 0.05;
      const error = Math.round((random() - 0.5) * 240);
      list.push({
        id: `t${i}-${k}`,
        expectedAtMs: k * 1000,
        tapAtMs: missed ? null : k * 1000 + error,
        timingErrorMs: missed ? 0 : error,
        correct: !missed && Math.abs(error) <= 110,
        reactionTimeMs: Math.abs(error),
        answeredAt: start.toISOString(),
        inputSource: missed ? "none" : "screen",
      });
    }
    const task = TASKS[i % TASKS.length]!;
    records.push({
      id: `r${i}`,
      participantId: `p${i % subjects}`,
      task,
      protocolVersion: "rhythm-v2",
      startedAt: start.toISOString(),
      endedAt: start.toISOString(),
      durationSeconds: 60,
      configuredDurationSeconds: 60,
      mode: "practice",
      bpm: 60,
      startLevel: 2,
      ...(i % 3 === 0 && task !== "rhythmDual" ? { rhythmLevel: 1 + (i % 10) } : {}),
      trials: list,
    } as SessionRecord);
  }
  return records;
}

export const subjectsOf = (n: number): Participant[] =>
  Array.from({ length: n }, (_, i) => ({
    id: `p${i}`,
    accountId: "a",
    name: NAMES[i % NAMES.length]! + (i >= NAMES.length ? String(i) : ""),
    birthDate: `${2010 + (i % 10)}-0${1 + (i % 9)}-1${i % 9}`,
    gender: i % 2 ? "male" : "female",
    notes: "",
    archived: false,
    createdAt: "",
    updatedAt: "",
  }));

let root: Root | null = null;
let host: HTMLElement | null = null;
let data: { records: SessionRecord[]; mine: SessionRecord[]; subjects: Participant[] } | null = null;

function mount(node: React.ReactNode): number {
  unmount();
  host = document.createElement("div");
  document.body.appendChild(host);
  root = createRoot(host);
  const started = performance.now();
  flushSync(() => root!.render(node));
  void host.offsetHeight; // layout included
  return performance.now() - started;
}

function unmount() {
  root?.unmount();
  host?.remove();
  root = null;
  host = null;
}

const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));

declare global {
  interface Window {
    recordsHarness?: typeof api;
  }
}

const NOW = new Date("2026-03-11T15:00:00+08:00");

const api = {
  prepare(count: number, trials: number, subjects: number) {
    const records = generateRecords(count, trials, subjects, NOW);
    data = { records, mine: records, subjects: subjectsOf(subjects) };
    return records.length;
  },
  /** Mount times (ms) of the records screen: cold, then again with the same list, then with a new list of the same records. */
  async recordsTimes(rounds: number) {
    const times: { cold: number; coldFigures: number; same: number[]; fresh: number[] } = { cold: 0, coldFigures: 0, same: [], fresh: [] };
    const show = (records: SessionRecord[]) =>
      mount(<RecordsScreen subjectName="小明" records={records} onOpenRecord={() => {}} onOpenLeaderboard={() => {}} now={NOW} />);
    const started = performance.now();
    recordsView(data!.mine, NOW);
    times.coldFigures = performance.now() - started;
    times.cold = times.coldFigures + show(data!.mine);
    for (let i = 0; i < rounds; i += 1) {
      unmount();
      await frame();
      times.same.push(show(data!.mine));
      unmount();
      await frame();
      times.fresh.push(show([...data!.mine]));
    }
    return times;
  },
  /**
   * The first mount of the records screen in a page that has shown another screen before
   * (as in the application, where the home came first): its figures and render, in ms.
   */
  async recordsAfterOtherScreen() {
    mount(<MembersScreen subjects={data!.subjects} records={[]} currentSubjectId="p0" onSelect={() => {}} onAddSubject={async () => {}} now={NOW} />);
    unmount();
    await frame();
    return mount(<RecordsScreen subjectName="小明" records={data!.mine} onOpenRecord={() => {}} onOpenLeaderboard={() => {}} now={NOW} />);
  },
  async leaderboardTimes(rounds: number) {
    const subjects = data!.subjects.map((s, i) => ({ id: s.id, name: s.name, age: 7 + (i % 3) }));
    const out: number[] = [];
    for (let i = 0; i < rounds; i += 1) {
      out.push(mount(<LeaderboardScreen records={data!.records} subjects={subjects} currentSubjectId="p0" now={NOW} />));
      unmount();
      await frame();
    }
    return out;
  },
  /** Time (ms) of each part of the records screen's figures, over a fresh copy of the records or the computed ones. */
  profile(warm: boolean) {
    const records = warm ? data!.records : structuredClone(data!.records);
    const parts: Record<string, number> = {};
    const time = (label: string, f: () => unknown) => {
      const t = performance.now();
      f();
      parts[label] = performance.now() - t;
    };
    time("one pass", () => records.forEach((r) => trialStats(r)));
    time("summaries", () => records.forEach((r) => summaryOf(r)));
    time("overview", () => trainingOverview(records, NOW));
    time("stage", () => stageComparison(records));
    time("games", () => perGameSummary(records));
    time("badges", () => badgesOf(records, NOW));
    time("view", () => recordsView([...records], NOW));
    return parts;
  },
  show(screen: "records" | "leaderboard" | "members") {
    if (screen === "records") {
      mount(<RecordsScreen subjectName="小明" records={data!.mine} onOpenRecord={() => {}} onOpenLeaderboard={() => {}} now={NOW} />);
    } else if (screen === "leaderboard") {
      const subjects = data!.subjects.map((s, i) => ({ id: s.id, name: s.name, age: 8 + (i % 2) }));
      mount(<LeaderboardScreen records={data!.records} subjects={subjects} currentSubjectId="p3" now={NOW} />);
    } else {
      mount(
        <MembersScreen
          subjects={data!.subjects}
          records={data!.records}
          currentSubjectId="p0"
          onSelect={() => {}}
          onAddSubject={async () => {}}
          now={NOW}
        />,
      );
    }
  },
};

window.recordsHarness = api;

// @vitest-environment jsdom
process.env.TZ = "Asia/Shanghai";
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { render, flush, type Rendered } from "../../rhythm/testing/render";
import type { SessionRecord } from "../../shell/records";
import type { Participant } from "../../shell/trainingData";
import { buildAssessmentRecord } from "../../assessment/record";
import { expectedAssessmentBeats, type AssessmentRawResult } from "../../assessment/scoring";
import { beatRecord, colorRecord } from "../result/fixtures";
import { LeaderboardScreen, type BoardSubject } from "./LeaderboardScreen";
import { MembersScreen, type MembersScreenProps } from "./MembersScreen";
import { RecordsScreen } from "./RecordsScreen";

const NOW = new Date("2026-03-11T15:00:00+08:00");
const at = (local: string) => new Date(`${local}+08:00`).toISOString();
let view: Rendered | undefined;
afterEach(() => {
  view?.unmount();
  view = undefined;
});

const show = (node: React.ReactNode) => {
  view = render(node);
  return view.container;
};
const buttons = (root: HTMLElement) => [...root.querySelectorAll("button")];
const byText = (root: HTMLElement, text: string) => buttons(root).find((b) => b.textContent === text) as HTMLButtonElement;

describe("records screen", () => {
  const records: SessionRecord[] = [
    beatRecord({ startedAt: at("2026-03-03T10:00:00"), errors: [0, 30, 500, 40] }),
    beatRecord({ startedAt: at("2026-03-05T10:00:00"), errors: [0, 10, 20, 30] }),
    colorRecord(4, 3, at("2026-03-11T09:00:00")),
    beatRecord({ startedAt: at("2026-03-11T10:00:00"), extra: { protocolVersion: "rhythm-assessment-v1" } }),
  ];

  it("overview, stage comparison and the per-game list", () => {
    const onOpen = vi.fn();
    const root = show(<RecordsScreen subjectName="小明" records={records} onOpenRecord={onOpen} onOpenLeaderboard={vi.fn()} now={NOW} />);
    expect(root.querySelector("h1")?.textContent).toBe("训练记录");
    expect(root.textContent).toContain("小明 · 从 3/3 开始");
    const figures = [...root.querySelectorAll(".rec-figures li")].map((li) => li.textContent);
    expect(figures).toEqual(["3累计训练", "3 天训练天数", "2 次近 7 天", "3 分钟累计时长", "1 天连续练习"]);
    expect(root.textContent).toContain("节拍类游戏 · 按天");
    expect(root.querySelector(".rec-stage-line")?.textContent).toBe("3/3 75%→3/5 100%提升 25%");
    act(() => byText(root, "中位误差").click());
    expect(root.querySelector(".rec-stage-line")?.textContent).toBe("3/3 35 毫秒→3/5 15 毫秒更准 20 毫秒");
    const rows = [...root.querySelectorAll(".rec-panel .rec-row")];
    expect(rows.map((r) => r.querySelector("strong")?.textContent)).toEqual(["毛球节拍", "节拍命中"]);
    expect(rows[1]!.textContent).toContain("2 次 · 最佳 100%");
    // a trend needs two runs: the colour game's one run draws no (empty) trend box
    expect(rows.map((r) => r.querySelectorAll(".rec-spark polyline").length)).toEqual([0, 1]);
    expect(rows[0]!.querySelector(".rec-spark")).toBeNull();
    act(() => (rows[1] as HTMLButtonElement).click());
    expect(onOpen).toHaveBeenCalledWith(records[1]);
    expect(byText(root, "勋章 3")).toBeDefined(); // first, three stars, and the assessment
    expect(byText(root, "评估")).toBeDefined(); // the assessment above is not a complete record
  });

  it("recent runs with time, tempo and grade; empty texts; badges", () => {
    const root = show(<RecordsScreen subjectName="小明" records={records.slice(0, 2)} onOpenRecord={vi.fn()} onOpenLeaderboard={vi.fn()} now={NOW} />);
    act(() => byText(root, "最近训练").click());
    const first = root.querySelector(".rec-panel .rec-row")!;
    expect(first.textContent).toContain("3/5 10:00 · 60 BPM");
    expect(first.querySelector(".rec-grade")?.getAttribute("title")).toMatch(/^综合 [\d.]+ 分 · /);
    act(() => byText(root, "评估").click());
    expect(root.querySelector(".rec-panel")?.textContent).toBe("还没有做过节拍评估");
    act(() => byText(root, "勋章 2").click());
    expect(root.querySelectorAll(".rec-badge")).toHaveLength(11);
    expect(root.querySelectorAll(".rec-badge-earned")).toHaveLength(2);
    view!.unmount();
    view = undefined;
    const empty = show(<RecordsScreen subjectName="小明" records={[]} onOpenRecord={vi.fn()} onOpenLeaderboard={vi.fn()} now={NOW} />);
    expect(empty.querySelector(".rec-panel")?.textContent).toBe("还没有训练记录");
    expect(empty.textContent).toContain("完成两次节拍类训练后，这里显示阶段变化");
  });
});

describe("assessments on the records screen", () => {
  const raw = (status: "completed" | "interrupted", elapsedMs: number, latencyMs?: number): AssessmentRawResult => ({
    bpm: 54,
    durationSeconds: 60,
    targetWindowMs: 100,
    targetCount: 54,
    elapsedMs,
    status,
    inputMode: "wrist",
    taps: expectedAssessmentBeats().map((atMs) => ({ atMs, source: "wrist", ...(latencyMs !== undefined ? { latencyMs } : {}) })),
    expectedAtMs: expectedAssessmentBeats(),
  });
  const assessment = (r: AssessmentRawResult, local: string) => {
    const built = buildAssessmentRecord("p1", r, at(local));
    if (!built.ok) throw new Error(built.error);
    return built.record as SessionRecord;
  };

  it("valid assessments newest first with their state and hit rate; opening one hands it to the application", () => {
    const done = assessment(raw("completed", 60000), "2026-03-10T09:05:00");
    const review = assessment(raw("completed", 60000, 300), "2026-03-09T09:05:00");
    const stopped = assessment(raw("interrupted", 30000), "2026-03-08T09:05:00");
    const onOpen = vi.fn();
    const root = show(<RecordsScreen subjectName="小明" records={[stopped, done, review]} onOpenRecord={onOpen} onOpenLeaderboard={vi.fn()} now={NOW} />);
    act(() => byText(root, "评估 3").click());
    const rows = [...root.querySelectorAll(".rec-panel .rec-row")].map((r) => r.textContent);
    expect(rows).toEqual([
      "节拍评估3/10 9:05 · 已完成100% 跟拍率",
      "节拍评估3/9 9:05 · 时序需复核—",
      "节拍评估3/8 9:05 · 已中断—",
    ]);
    act(() => (root.querySelector(".rec-panel .rec-row") as HTMLButtonElement).click());
    expect(onOpen).toHaveBeenCalledWith(done);
    act(() => byText(root, "最近训练").click());
    expect(root.querySelector(".rec-panel")?.textContent).toBe("还没有训练记录");
  });
});

describe("leaderboard screen", () => {
  const subjects: BoardSubject[] = [
    { id: "a", name: "张三", age: 8 },
    { id: "b", name: "李四", age: 8 },
    { id: "c", name: "王五", age: 8 },
    { id: "d", name: "赵六", age: 30 },
  ];
  const run = (id: string, errors: number[]) =>
    beatRecord({ participantId: id, task: "rhythmDrum", rhythmLevel: 2, startedAt: at("2026-03-10T10:00:00"), errors });

  it("defaults from the subject's last level run, podium 2-1-3, my footer with gap and goal", () => {
    const records = [run("a", [0, 0, 0, 0]), run("b", [0, 0, 0, 500]), run("c", [0, 0, 500, 500]), run("d", [0, 0, 0, 0])];
    const root = show(<LeaderboardScreen records={records} subjects={subjects} currentSubjectId="c" now={NOW} />);
    expect(root.textContent).toContain("本周 · 3月9日–15日 · 周日 24 点结算");
    expect((root.querySelector('select[aria-label="游戏"]') as HTMLSelectElement).value).toBe("rhythmDrum");
    expect(root.textContent).toContain("节奏鼓阵 · 第 2 关 · 本周最好成绩");
    expect(byText(root, "同龄榜 · 7–9 岁").getAttribute("aria-selected")).toBe("true");
    const podium = [...root.querySelectorAll(".lb-step")].map((li) => li.querySelector(".lb-name")?.textContent);
    expect(podium).toEqual(["李四", "张三", "王五"]);
    expect(root.querySelector(".lb-step-1 .lb-crown")?.textContent).toBe("♛");
    expect(root.querySelector(".lb-step-1 .lb-avatar")?.textContent).toBe("三");
    expect(root.querySelector(".lb-mine")?.textContent).toBe("3五王五（我）再高 25% · 超过第 2 名50%");
    act(() => byText(root, "全国榜").click());
    expect(root.querySelectorAll(".lb-step:not(.lb-step-empty)")).toHaveLength(3);
    expect(root.querySelector(".lb-rows")?.textContent).toContain("王五 · 8 岁");
  });

  it("level stepper, empty boards and the texts when not listed", () => {
    const root = show(<LeaderboardScreen records={[run("a", [0])]} subjects={subjects} currentSubjectId="d" now={NOW} />);
    expect(root.textContent).toContain("节拍消失 · 第 1 关 · 本周最好成绩");
    const prev = root.querySelector('[aria-label="上一关"]') as HTMLButtonElement;
    expect(prev.disabled).toBe(true);
    expect(root.textContent).toContain("这个榜还没有人上榜");
    expect(root.textContent).toContain("本周去「节拍消失」打一局第 1 关，就能上榜");
    act(() => (root.querySelector('[aria-label="下一关"]') as HTMLButtonElement).click());
    expect(root.textContent).toContain("第 2 关");
    expect(root.querySelector(".lb-mine")?.textContent).toBe("六赵六（我）本周还没上榜");
    act(() => byText(root, "7–9 岁").click());
    expect(root.querySelector(".lb-mine")?.textContent).toBe("六赵六（我）不在这个年龄段");
    act(() => byText(root, "打卡榜").click());
    expect(root.textContent).toContain("每天练一次，断一天从头算");
    expect(root.querySelector('select[aria-label="游戏"]')).toBeNull();
    expect(root.querySelector(".lb-step-1")?.textContent).toContain("1 天");
    act(() => byText(root, "进步榜").click());
    expect(root.textContent).toContain("上周和本周都练过，就能上进步榜");
  });
});

describe("members screen", () => {
  const subjects = [
    { id: "p1", name: "Amy", birthDate: "2018-03-11", gender: "female" },
    { id: "p2", name: "小明", gender: "male" },
  ] as Participant[];

  function showMembers(overrides: Partial<MembersScreenProps> = {}) {
    const props: MembersScreenProps = {
      subjects,
      records: [beatRecord({ participantId: "p1" }), beatRecord({ participantId: "p1" })],
      currentSubjectId: "p1",
      onSelect: vi.fn(),
      onAddSubject: vi.fn(async () => undefined),
      now: NOW,
      ...overrides,
    };
    return { props, root: show(<MembersScreen {...props} />) };
  }

  const type = (input: HTMLInputElement, value: string) =>
    act(() => {
      const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
      setter.call(input, value);
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
  const field = (root: HTMLElement, name: string) => root.querySelector(`[aria-label="${name}"]`) as HTMLInputElement;

  it("list, search and choosing a subject", () => {
    const { root, props } = showMembers();
    expect([...root.querySelectorAll(".rec-list .rec-row")].map((b) => b.textContent)).toEqual(["AAmy2018-03-112次训练", "小小明0次训练"]);
    type(field(root, "搜索训练对象"), " AMY ");
    expect(root.querySelectorAll(".rec-list .rec-row")).toHaveLength(1);
    type(field(root, "搜索训练对象"), " 小红 ");
    expect(root.textContent).toContain("没有找到「小红」");
    type(field(root, "搜索训练对象"), "");
    act(() => byText(root, "小小明0次训练").click());
    expect(props.onSelect).toHaveBeenCalledWith("p2");
  });

  it("birth date fields keep digits, move focus and show the age; the form checks and saves", async () => {
    const { root, props } = showMembers();
    const alert = () => root.querySelector('[role="alert"]')?.textContent;
    const nameField = root.querySelector(".mem-form label input") as HTMLInputElement;
    // the page checks the fields itself, with no browser bubbles, and says what is missing
    expect((root.querySelector(".mem-form") as HTMLFormElement).noValidate).toBe(true);
    type(nameField, "   ");
    await act(async () => byText(root, "保存并开始训练").click());
    expect(alert()).toBe("请输入姓名");
    expect(document.activeElement).toBe(nameField);
    // 21 characters are refused with the limit; control characters do not count and are not kept
    type(nameField, "小".repeat(21));
    await act(async () => byText(root, "保存并开始训练").click());
    expect(alert()).toBe("姓名不能超过 20 个字");
    expect(props.onAddSubject).not.toHaveBeenCalled();
    type(nameField, "  小\u0007红\n ");
    expect(alert()).toBeUndefined();
    type(field(root, "出生年份"), "20a18x");
    expect(field(root, "出生年份").value).toBe("2018");
    expect(document.activeElement).toBe(field(root, "出生月份"));
    type(field(root, "出生月份"), "3");
    expect(document.activeElement).toBe(field(root, "出生日"));
    type(field(root, "出生日"), "111");
    expect(field(root, "出生日").value).toBe("11");
    expect(root.querySelector(".mem-birth legend")?.textContent).toBe("出生日期 8 岁");
    const submit = byText(root, "保存并开始训练");
    await act(async () => submit.click());
    expect(root.querySelector('[role="alert"]')?.textContent).toBe("请选择性别");
    act(() => (root.querySelector('input[type="radio"]') as HTMLInputElement).click());
    type(field(root, "出生月份"), "2");
    type(field(root, "出生日"), "29");
    await act(async () => submit.click());
    expect(root.querySelector('[role="alert"]')?.textContent).toBe("出生日期不对，请检查年月日");
    type(field(root, "出生年份"), "2020");
    expect(alert()).toBeUndefined();
    await act(async () => submit.click());
    await flush();
    expect(props.onAddSubject).toHaveBeenCalledWith({ name: "小红", birthDate: "2020-02-29", gender: "female" });
    expect(field(root, "出生年份").value).toBe("");
  });

  it("a failure shows its message, or the default text", async () => {
    const { root } = showMembers({ onAddSubject: vi.fn(async () => Promise.reject(new Error(""))) });
    type(root.querySelector(".mem-form label input") as HTMLInputElement, "小红");
    act(() => (root.querySelectorAll('input[type="radio"]')[1] as HTMLInputElement).click());
    await act(async () => byText(root, "保存并开始训练").click());
    await flush();
    expect(root.querySelector('[role="alert"]')?.textContent).toBe("训练对象保存失败。");
    expect((root.querySelector(".mem-form label input") as HTMLInputElement).value).toBe("小红");
  });
});

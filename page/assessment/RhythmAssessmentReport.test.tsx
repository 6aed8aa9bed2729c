// @vitest-environment jsdom
// Local times are those of a fixed time zone (China, no clock changes).
process.env.TZ = "Asia/Shanghai";
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { render, type Rendered } from "../rhythm/testing/render";
import { buildAssessmentRecord } from "./record";
import { exportFailureText, recordSlices, savePdf, type SaveDeps } from "./reportExport";
import { RhythmAssessmentReport } from "./RhythmAssessmentReport";
import { expectedAssessmentBeats, type AssessmentRawResult } from "./scoring";

const beats = expectedAssessmentBeats();
const participant = { id: "p1", name: "小林", birthDate: "2016-01-02" };

function record(raw: Partial<AssessmentRawResult>) {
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
      taps: beats.map((at) => ({ atMs: at - 120, source: "keyboard" as const })),
      expectedAtMs: beats,
      ...raw,
    },
    "2026-03-01T02:00:00Z",
  );
  if (!built.ok) throw new Error(built.error);
  return built.record;
}

let shown: Rendered | null = null;
afterEach(() => {
  shown?.unmount();
  shown = null;
});

const text = () => shown!.container.textContent ?? "";
const button = (name: string) =>
  Array.from(shown!.container.querySelectorAll("button")).find((b) => b.textContent === name || b.getAttribute("aria-label") === name);

describe("the report", () => {
  it("shows a conclusive report: type, headline, figures, six phrases a group for a child", () => {
    const onPrescribe = vi.fn();
    shown = render(
      <RhythmAssessmentReport participant={participant} session={record({})} onRetry={vi.fn()} onDone={vi.fn()} onPrescribe={onPrescribe} />,
    );
    expect(text()).toContain("10 岁 · 2026/03/01 10:00");
    expect(text()).toContain("抢拍型");
    expect(text()).toContain("总是等不及那一拍，提前出手");
    expect(text()).toContain("小学阶段，生活中可能会这样");
    expect(text()).toContain("早 120 毫秒");
    expect(text()).toContain("±0 毫秒");
    expect(shown.container.querySelectorAll(".as-life-group li")).toHaveLength(24);
    expect(shown.container.querySelector('[aria-label="每一拍的早晚"]')).not.toBeNull();
    act(() => button("生成训练处方")!.click());
    expect(onPrescribe.mock.calls[0]![0]).toMatchObject({ type: "rush", meanMs: -120, band: "child" });
  });

  it("an interrupted assessment shows its notice, — for the type and rates, and no prescription", () => {
    const raw = { status: "interrupted" as const, elapsedMs: 20000, interruptionReason: "评估窗口失去焦点，本次记录已中断。" };
    shown = render(
      <RhythmAssessmentReport participant={participant} session={record(raw)} onRetry={vi.fn()} onDone={vi.fn()} onPrescribe={vi.fn()} />,
    );
    expect(text()).toContain("本次没做完，做满一轮后才会出结论。");
    expect(shown.container.querySelector(".as-type")!.textContent).toBe("—");
    expect(text()).toContain("拍早 —");
    expect(button("生成训练处方")).toBeUndefined();
    expect(shown.container.querySelectorAll(".as-life-group")).toHaveLength(0);
  });

  it.each([
    [{ ...record({}), participantId: "p2" }, "报告与当前学员不一致，请返回后重新打开。"],
    [{ task: "rhythm" }, "这条记录缺少完整的节拍评估信息。"],
  ])("refuses a record it cannot show", (session, reason) => {
    const onDone = vi.fn();
    shown = render(<RhythmAssessmentReport participant={participant} session={session} onRetry={vi.fn()} onDone={onDone} />);
    expect(text()).toContain("暂时无法显示这份报告");
    expect(text()).toContain(reason);
    act(() => button("返回训练首页")!.click());
    expect(onDone).toHaveBeenCalled();
  });

  it("opens the records dialog and closes it by its button, Escape and a click outside", () => {
    shown = render(<RhythmAssessmentReport participant={participant} session={record({})} onRetry={vi.fn()} onDone={vi.fn()} saveFailed onRetrySave={vi.fn()} />);
    expect(text()).toContain("记录尚未保存到本机");
    const open = () => act(() => button("逐拍记录")!.click());
    const dialog = () => document.querySelector('[role="dialog"]');
    open();
    expect(dialog()!.textContent).toContain("54 个目标拍 · 匹配 54 拍 · 漏拍 0 次 · 多拍 0 次");
    expect(dialog()!.querySelectorAll("tbody tr")).toHaveLength(54);
    expect(dialog()!.querySelector("tbody tr")!.textContent).toBe("第 1 拍0.556 秒0.436 秒离鼓点较远早了 120.0 毫秒");
    act(() => button("关闭")!.click());
    expect(dialog()).toBeNull();
    open();
    act(() => void document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" })));
    expect(dialog()).toBeNull();
    open();
    act(() => void document.querySelector(".as-backdrop")!.dispatchEvent(new MouseEvent("mousedown", { bubbles: true })));
    expect(dialog()).toBeNull();
  });
});

describe("saving the PDF", () => {
  const bytes = new Uint8Array([37, 80, 68, 70]);
  function deps(picked: string | null, refuse?: (path: string) => boolean) {
    const written: string[] = [];
    const d: SaveDeps = {
      insideShell: () => true,
      save: vi.fn(async () => picked),
      writeFile: vi.fn(async (path: string) => {
        if (refuse?.(path)) throw "path not allowed";
        written.push(path);
      }),
      download: vi.fn(),
    };
    return { d, written };
  }

  it("says a cancelled dialog and writes nothing", async () => {
    const { d, written } = deps(null);
    expect(await savePdf(bytes, "a.pdf", d)).toEqual({ ok: true, message: "已取消导出。" });
    expect(written).toEqual([]);
    expect(d.save).toHaveBeenCalledWith({ defaultPath: "a.pdf", filters: [{ name: "PDF 报告", extensions: ["pdf"] }] });
  });

  it("adds .pdf, and writes the picked path itself when the shell refuses the longer one", async () => {
    const first = deps("/home/u/报告");
    expect((await savePdf(bytes, "a.pdf", first.d)).message).toBe("PDF 已保存到：/home/u/报告.pdf");
    const refused = deps("/home/u/报告", (p) => p.endsWith(".pdf"));
    expect((await savePdf(bytes, "a.pdf", refused.d)).message).toBe("PDF 已保存到：/home/u/报告");
    expect(refused.written).toEqual(["/home/u/报告"]);
  });

  it("downloads outside the shell", async () => {
    const { d } = deps(null);
    d.insideShell = () => false;
    expect((await savePdf(bytes, "a.pdf", d)).message).toBe("PDF 已开始下载。");
    expect(d.download).toHaveBeenCalledWith(bytes, "a.pdf");
  });
});

describe("the records pages of the PDF", () => {
  // (whether a page of them stays inside the PDF page and canvas limits depends on the laid-out
  // rows: the end-to-end export test checks it on its pages)
  it("splits hundreds of rows over pages of at most 100 rows", () => {
    expect(recordSlices(54)).toEqual([{ from: 0, to: 54 }]);
    expect(recordSlices(0)).toEqual([{ from: 0, to: 0 }]);
    expect(recordSlices(400).map((s) => s.to - s.from)).toEqual([100, 100, 100, 100]);
  });

  it("never fails silently", () => {
    expect(exportFailureText(new Error("报告内容未能准备完成"))).toBe("导出失败：报告内容未能准备完成");
    expect(exportFailureText("Command refused")).toBe("导出失败：请重试。");
  });
});

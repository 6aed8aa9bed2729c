// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { render, flush, type Rendered } from "../../rhythm/testing/render";
import { FakeShell, installFakeShell, removeFakeShell } from "../../shell/testing/fakeShell";
import { ResultScreen, type ResultScreenProps } from "./ResultScreen";
import { beatRecord, colorRecord, errorsWithMedian } from "./fixtures";
import { saveBlobFile } from "./share";

// The page-capture library needs a real canvas; here it hands back a canvas whose PNG is fixed bytes.
const capture = vi.hoisted(() => ({ fail: false }));
vi.mock("html2canvas", () => ({
  default: vi.fn(async () => ({
    toBlob: (done: (blob: Blob | null) => void) => done(capture.fail ? null : new Blob([new Uint8Array([137, 80, 78, 71])], { type: "image/png" })),
  })),
}));

const NOW = new Date("2026-03-10T12:00:00.000Z");
let shell: FakeShell;
let view: Rendered | undefined;
let dialogAnswer: string | null;

beforeEach(() => {
  shell = installFakeShell(new FakeShell());
  dialogAnswer = "/home/user/share.png";
  shell.handlers.set("plugin:dialog|save", () => dialogAnswer);
  capture.fail = false;
});

afterEach(() => {
  view?.unmount();
  view = undefined;
  removeFakeShell();
});

function show(overrides: Partial<ResultScreenProps> = {}) {
  const record = overrides.record ?? beatRecord({ errors: errorsWithMedian(60), startedAt: "2026-03-10T10:00:00.000Z" });
  const props: ResultScreenProps = {
    subjectName: "小明",
    gameName: "节拍命中",
    parameterLine: "60 秒 · 60 BPM",
    record,
    records: [record],
    saveFailed: false,
    brainTag: "小脑 · 时间预测",
    org: { name: "" },
    onAgain: vi.fn(),
    onAdjust: vi.fn(),
    onHome: vi.fn(),
    now: NOW,
    ...overrides,
  };
  view = render(<ResultScreen {...props} />);
  return { props, root: view.container };
}

const text = (root: HTMLElement) => root.textContent ?? "";
const button = (root: HTMLElement, name: string) =>
  [...root.querySelectorAll("button")].find((b) => b.textContent === name) as HTMLButtonElement;

describe("result screen", () => {
  it("a first run: header, stars, headline, comparison, single-point chart and actions", () => {
    const { root, props } = show();
    expect(text(root)).toContain("小明 · 节拍命中");
    expect(text(root)).toContain("这个游戏第 1 次");
    expect(root.querySelector('[aria-label="3 颗星"]')).not.toBeNull();
    expect(text(root)).toContain("节拍正确率");
    expect(text(root)).toContain("中位误差 60 毫秒");
    expect(text(root)).toContain("这是这个游戏的第一次记录，再练一次就能看到趋势");
    expect(text(root)).toContain("🌱 新勋章 · 第一次训练");
    expect(root.querySelector('[aria-label="控制精度 100 分"]')).not.toBeNull();
    expect(root.querySelector('[aria-label="反应速度 无数据"]')).not.toBeNull();
    expect([...root.querySelectorAll(".rs-actions button")].map((b) => b.textContent)).toEqual([
      "再来一次",
      "调整参数",
      "分享卡",
      "返回首页",
    ]);
    act(() => button(root, "返回首页").click());
    expect(props.onHome).toHaveBeenCalled();
    // The hidden share card carries the record id.
    expect(document.getElementById(`rs-card-${props.record.id}`)).not.toBeNull();
  });

  it("a failed save: warning, failure mark and no next-level action", () => {
    const record = beatRecord({ rhythmLevel: 3, errors: [0, 0, 0] });
    const { root } = show({ record, records: [record], saveFailed: true, extraAction: { label: "下一关 · 第 4 关", onSelect: vi.fn() } });
    expect(root.querySelector('[role="alert"]')?.textContent).toBe("本次记录还没有写入主数据文件，已暂存在恢复缓存中；原因和处理办法见页面顶部的数据保存提醒。");
    expect(text(root)).toContain("60 秒 · 60 BPM · 保存失败");
    expect(root.querySelector(".rs-mark")?.textContent).toBe("!");
    expect(button(root, "下一关 · 第 4 关")).toBeUndefined();
  });

  it("the extra action comes first and is the primary one", () => {
    const onSelect = vi.fn();
    const { root } = show({ extraAction: { label: "下一关 · 第 4 关", onSelect } });
    const first = root.querySelector(".rs-actions button") as HTMLButtonElement;
    expect(first.textContent).toBe("下一关 · 第 4 关");
    expect(first.className).toBe("rs-primary");
    expect(button(root, "再来一次").className).toBe("rs-secondary");
    act(() => first.click());
    expect(onSelect).toHaveBeenCalled();
  });

  it("drive and colour runs: their own headline and tiles, no stars, no distribution", () => {
    const drive = { ...beatRecord(), task: "rhythmDrive", coins: 12, collisions: 1, trials: [], durationSeconds: 44.6 } as never;
    let root = show({ record: drive, records: [drive] }).root;
    expect(root.querySelector(".rs-stars")).toBeNull();
    expect(root.querySelector(".rs-headline")?.textContent).toBe("金币得分12 枚");
    expect([...root.querySelectorAll(".rs-main .rs-headline-block .rs-tile")].map((t) => t.textContent)).toEqual(["45 秒行驶时间", "0%道路判断正确", "1 / 3碰撞"]);
    expect(root.querySelector(".rs-distribution")).toBeNull();
    expect(root.querySelector('[aria-label="稳定性 无数据"]')).not.toBeNull();
    view!.unmount();
    const color = colorRecord(20, 15, "2026-03-10T10:00:00.000Z");
    root = show({ record: color, records: [color] }).root;
    expect(root.querySelector(".rs-headline")?.textContent).toBe("该拍时拍对75%");
    expect(text(root)).toContain("拍击正确率趋势");
  });

  it("window buttons appear with more than ten points; the last ten are shown first", () => {
    const records = Array.from({ length: 14 }, (_, i) =>
      beatRecord({ errors: errorsWithMedian(20 + i), startedAt: new Date(Date.UTC(2026, 1, 20 + i, 10)).toISOString() }),
    );
    const { root } = show({ record: records[13], records });
    const windows = [...root.querySelectorAll(".rs-window")].map((b) => b.textContent);
    expect(windows).toEqual(["近 10 次", "近 30 次", "全部"]);
    const dots = () => root.querySelectorAll(".rs-trend circle").length;
    expect(dots()).toBe(10);
    act(() => button(root, "全部").click());
    expect(dots()).toBe(14);
  });
});

describe("share picture", () => {
  it("saved through the dialog and the file plug-in under a safe name", async () => {
    const record = beatRecord({ startedAt: "2026-03-05T10:00:00" });
    const { root } = show({ record, records: [record], subjectName: "a/b:c" });
    await act(async () => {
      button(root, "分享卡").click();
      button(root, "分享卡").click(); // ignored while the picture is being made
    });
    await flush();
    expect(text(root)).toContain("已保存，可以发给家长");
    expect(shell.callsOf("plugin:dialog|save")).toHaveLength(1);
    const [dialog] = shell.callsOf("plugin:dialog|save");
    expect(dialog!.args).toEqual({ options: { defaultPath: "a_b_c-节拍命中-3月5日.png", filters: [{ name: "分享图片", extensions: ["png"] }] } });
    expect([...shell.writtenFiles.get("/home/user/share.png")!]).toEqual([137, 80, 78, 71]);
  });

  it("a cancelled dialog leaves no status; a failed encoding or write says so", async () => {
    dialogAnswer = null;
    const { root } = show();
    const status = () => root.querySelector(".rs-share-status")?.textContent;
    await act(async () => button(root, "分享卡").click());
    await flush();
    expect(status()).toBe("");
    expect(shell.writtenFiles.size).toBe(0);

    capture.fail = true;
    await act(async () => button(root, "分享卡").click());
    await flush();
    expect(status()).toBe("生成失败，请再试一次");

    capture.fail = false;
    dialogAnswer = "/home/user/x.png";
    shell.fail("plugin:fs|write_file", "forbidden path: /home/user/x.png");
    await act(async () => button(root, "分享卡").click());
    await flush();
    expect(status()).toBe("生成失败，请再试一次");
  });
});

describe("share card branding", () => {
  const QR = "data:image/png;base64,iVBORw0KGgo=";
  const LOGO = "data:image/png;base64,iVBORw0KGgoA";
  const card = (root: HTMLElement) => root.ownerDocument.querySelector('[id^="rs-card-"]') as HTMLElement;

  it("shows the organisation's QR picture and logo only when they are set", () => {
    const branded = show({ org: { name: "星光琴房", logo: LOGO, qr: QR } });
    let pictures = [...card(branded.root).querySelectorAll("img")].map((img) => img.getAttribute("src"));
    expect(pictures).toContain(QR);
    expect(pictures).toContain(LOGO);
    expect(card(branded.root).textContent).toContain("星光琴房");
    view?.unmount();

    const plain = show({ org: { name: "" } });
    pictures = [...card(plain.root).querySelectorAll("img")].map((img) => img.getAttribute("src"));
    // Only the brain picture is left: no logo, and the QR place stays empty.
    expect(pictures).toHaveLength(1);
    expect(pictures[0]).toMatch(/brain/);
    expect(card(plain.root).textContent).toContain("Tempodeck");
  });
});

describe("saving outside the shell", () => {
  it("starts a download of the blob under the default name", async () => {
    removeFakeShell();
    const clicked: string[] = [];
    const created = vi.fn(() => "blob:x");
    Object.assign(URL, { createObjectURL: created, revokeObjectURL: vi.fn() });
    const click = vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (this: HTMLAnchorElement) {
      clicked.push(this.download);
    });
    const outcome = await saveBlobFile(new Blob(["x"]), "小明-节拍命中-3月5日.png", "分享图片", "png");
    expect(outcome).toEqual({ kind: "saved", path: "小明-节拍命中-3月5日.png" });
    expect(clicked).toEqual(["小明-节拍命中-3月5日.png"]);
    click.mockRestore();
  });
});

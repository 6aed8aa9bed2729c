// @vitest-environment jsdom
import { act, useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { render, typeInto, type Rendered } from "../../rhythm/testing/render";
import { DUAL_KEY_BINDINGS_KEY, INPUT_CAPTURE_EVENT } from "../../rhythm/keys";
import type { SessionRecord } from "../../shell/records";
import { DEFAULT_DUAL_CONFIG, type DualRhythmConfig } from "../../games/dual/patterns";
import type { ColorConfig } from "../../games/color/types";
import { defaultColorConfig } from "../../games/color/config";
import { GameSettingsScreen, type GameSettingsScreenProps, type PlayMode } from "./GameSettingsScreen";
import { togglePaletteColour } from "./ColorSettingsPanel";

let view: Rendered;
let latest: { bpm: number; level: number; durationSeconds: number; color: ColorConfig; dual: DualRhythmConfig };
const onStart = vi.fn();
const onStartLevel = vi.fn();
const onSoundModeChange = vi.fn();

beforeEach(() => {
  localStorage.clear();
  onStart.mockReset();
  onStartLevel.mockReset();
  onSoundModeChange.mockReset();
});
afterEach(() => view?.unmount());

function record(level: number | undefined, accuracy: number): SessionRecord {
  const trials = Array.from({ length: 20 }, (_, i) => ({
    id: `t${i}`, expectedAtMs: i, tapAtMs: i, timingErrorMs: 0, correct: i < (accuracy / 100) * 20,
    reactionTimeMs: 0, answeredAt: "2026-01-01T00:00:00Z", inputSource: "screen",
  }));
  return {
    id: `r${level}-${accuracy}`, participantId: "p", task: "rhythm", protocolVersion: "rhythm-v2", mode: "practice",
    startedAt: "2026-01-01T00:00:00Z", endedAt: "2026-01-01T00:01:00Z", durationSeconds: 60, trials,
    ...(level ? { rhythmLevel: level } : {}),
  };
}

function Harness(props: { task: string; records?: SessionRecord[]; bpm?: number; playMode?: PlayMode; hint?: string; dual?: DualRhythmConfig }) {
  const [bpm, setBpm] = useState(props.bpm ?? 60);
  const [level, setLevel] = useState(2);
  const [durationSeconds, setDuration] = useState(60);
  const [playMode, setPlayMode] = useState<PlayMode>(props.playMode ?? "free");
  const [smartTempo, setSmartTempo] = useState(true);
  const [color, setColor] = useState<ColorConfig>(defaultColorConfig());
  const [dual, setDual] = useState<DualRhythmConfig>(props.dual ?? DEFAULT_DUAL_CONFIG);
  const [volumes, setVolumes] = useState({ music: 300, effects: 300 });
  latest = { bpm, level, durationSeconds, color, dual };
  const screen: GameSettingsScreenProps = {
    subject: { id: "p", accountId: "a", name: "小明", gender: "unspecified", notes: "", archived: false, createdAt: "", updatedAt: "" },
    records: props.records ?? [],
    task: props.task,
    level, bpm, durationSeconds, soundMode: "classic", volumes, colorConfig: color, dualConfig: dual, playMode, smartTempo,
    hint: props.hint ?? "",
    onLevelChange: setLevel, onBpmChange: setBpm, onDurationChange: setDuration, onSoundModeChange, onVolumesChange: setVolumes,
    onColorConfigChange: setColor, onDualConfigChange: setDual, onPlayModeChange: setPlayMode, onSmartTempoChange: setSmartTempo,
    onBack: () => {}, onStart, onStartLevel,
  };
  return <GameSettingsScreen {...screen} />;
}

const text = () => view.container.textContent ?? "";
const byName = (name: string) => view.container.querySelector<HTMLButtonElement>(`[aria-label="${name}"]`)!;
const button = (label: string) =>
  [...view.container.querySelectorAll("button")].find((b) => b.textContent === label) as HTMLButtonElement;
const buttonContaining = (label: string) =>
  [...view.container.querySelectorAll("button")].find((b) => b.textContent?.includes(label)) as HTMLButtonElement;
const click = (element: HTMLElement) => act(() => element.click());

describe("GameSettingsScreen: level play", () => {
  it("shows stars, locks and the selected level, and starts it", () => {
    view = render(<Harness task="rhythm" playMode="levels" records={[record(1, 95), record(2, 80), record(2, 50), record(undefined, 100)]} />);
    expect(text()).toContain("★ 5 / 30");
    expect(byName("第 1 关，3 颗星")).toBeTruthy();
    expect(byName("第 2 关，2 颗星")).toBeTruthy();
    expect(byName("第 3 关，0 颗星").disabled).toBe(false);
    expect(byName("第 4 关，未解锁").disabled).toBe(true);
    expect(byName("第 4 关，未解锁").textContent).toBe("🔒");
    expect(byName("第 1 关，3 颗星").className).toContain("vx-level--full");
    expect(text()).toContain("第 3 关 · 66 BPM · 初级 · 45 秒");
    click(button("开始第 3 关"));
    expect(onStartLevel).toHaveBeenCalledWith(3);
    click(byName("第 1 关，3 颗星"));
    expect(text()).toContain("第 1 关 · 54 BPM · 初级 · 30 秒");
    click(button("开始第 1 关"));
    expect(onStartLevel).toHaveBeenLastCalledWith(1);
    expect(text()).not.toContain("速度");
  });
});

describe("GameSettingsScreen: free practice", () => {
  it("clamps a carried-over tempo and keeps every tempo change within 40..120", () => {
    view = render(<Harness task="rhythm" bpm={240} hint="上次低于 60%，放慢到 54 BPM" />);
    expect(latest.bpm).toBe(120);
    expect(text()).toContain("120 BPM");
    expect(text()).toContain("上次低于 60%，放慢到 54 BPM");
    click(byName("加快 1 拍"));
    expect(latest.bpm).toBe(120);
    click(buttonContaining("轻快"));
    expect(latest.bpm).toBe(72);
    click(byName("减慢 1 拍"));
    expect(latest.bpm).toBe(71);
    expect(text()).toContain("约 71 拍");
    click(button("不限时"));
    expect(text()).toContain("正计时，手动结束");
    expect(text()).toContain("完美窗口 ±50 毫秒");
    click(button("高级"));
    expect(text()).toContain("完美窗口 ±30 毫秒");
    click(button("智能调速"));
    expect(text()).not.toContain("放慢到");
    click(button("开始训练"));
    expect(onStart).toHaveBeenCalledTimes(1);
  });

  it("opens the drawer, plays a sound choice, and tells capturing panels to stop when it closes", () => {
    view = render(<Harness task="rhythm" />);
    click(button("声音与设备 ›"));
    const drawer = view.container.querySelector('[role="dialog"]')!;
    expect(drawer.getAttribute("aria-label")).toBe("声音与设备");
    expect(drawer.textContent).toContain("节拍音量");
    expect(drawer.textContent).toContain("连击伴奏");
    expect(drawer.textContent).toContain("无线按钮");
    expect(drawer.textContent).toContain("脚踏板");
    expect(drawer.textContent).not.toContain("连接左右手设备");
    click(buttonContaining("清脆木鱼"));
    expect(onSoundModeChange).toHaveBeenCalledWith("wood");
    click(buttonContaining("开 · 连击越高乐器越多"));
    expect(localStorage.getItem("vx-rhythm-music-layers")).toBe("off");
    const details: unknown[] = [];
    const listen = (e: Event) => details.push((e as CustomEvent).detail);
    window.addEventListener(INPUT_CAPTURE_EVENT, listen);
    click(byName("关闭"));
    window.removeEventListener(INPUT_CAPTURE_EVENT, listen);
    expect(details).toEqual([null]);
    expect(view.container.querySelector('[role="dialog"]')).toBeNull();
  });
});

describe("GameSettingsScreen: colour game", () => {
  it("lowers the tempo to 120 for the reaction task and blocks the start on a validation message", () => {
    view = render(<Harness task="rhythmColor" bpm={150} />);
    expect(view.container.querySelector('[aria-label="毛球节拍设置"]')).toBeTruthy();
    click(buttonContaining("反应力"));
    expect(latest.bpm).toBe(120);
    expect(latest.color).toMatchObject({ task: "reaction", difficulty: "custom" });
    click(button("不限时"));
    expect(view.container.querySelector('[role="alert"]')?.textContent).toBe("闯关需要设置结束时间；不限时可在自由练习中使用。");
    expect(button("开始训练").disabled).toBe(true);
  });

  it("tempo and duration fields keep what is typed and normalise it on leaving the field or on Enter", () => {
    view = render(<Harness task="rhythmColor" bpm={60} />);
    const [tempo, seconds] = [...view.container.querySelectorAll<HTMLInputElement>('input[type="number"]')];
    typeInto(tempo!, "9");
    expect(tempo!.value).toBe("9");
    expect(latest.bpm).toBe(60);
    typeInto(tempo!, "90");
    act(() => tempo!.blur());
    expect([tempo!.value, latest.bpm]).toEqual(["90", 90]);
    typeInto(tempo!, "300");
    act(() => void tempo!.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })));
    expect([tempo!.value, latest.bpm]).toEqual(["240", 240]);
    typeInto(tempo!, "");
    act(() => tempo!.blur());
    expect([tempo!.value, latest.bpm]).toEqual(["240", 240]);

    typeInto(seconds!, "4");
    expect(seconds!.value).toBe("4");
    expect(view.container.querySelector('[role="alert"]')).toBeNull();
    typeInto(seconds!, "45");
    act(() => seconds!.blur());
    expect([seconds!.value, latest.durationSeconds]).toEqual(["45", 45]);
    typeInto(seconds!, "5");
    act(() => seconds!.blur());
    expect([seconds!.value, latest.durationSeconds]).toEqual(["10", 10]);
    typeInto(seconds!, ""); // an empty duration field means without time limit
    act(() => seconds!.blur());
    expect([seconds!.value, latest.durationSeconds]).toEqual(["", 0]);
  });

  it("never empties the palette and keeps the target inside it", () => {
    const config: ColorConfig = { ...defaultColorConfig(), palette: ["green", "pink"], target: "green", replaySeed: 5 };
    const without = togglePaletteColour(config, "green")!;
    expect(without).toMatchObject({ palette: ["pink"], target: "pink", difficulty: "custom" });
    expect("replaySeed" in without).toBe(false);
    expect(togglePaletteColour(without, "pink")).toBeNull();
    expect(togglePaletteColour(without, "green")!.palette).toEqual(["green", "pink"]);
  });
});

describe("GameSettingsScreen: two-hand game", () => {
  it("in free play offers no tempo and starts free play", () => {
    view = render(<Harness task="rhythmDual" dual={{ ...DEFAULT_DUAL_CONFIG, practiceMode: "freePlay" }} />);
    expect(text()).toContain("按自己的节奏，想敲就敲。");
    expect(text()).not.toContain("速度");
    click(button("开始自由练习"));
    expect(onStart).toHaveBeenCalledTimes(1);
  });

  it("refuses a hand key equal to the other hand's and swaps the note values", () => {
    view = render(<Harness task="rhythmDual" dual={{ ...DEFAULT_DUAL_CONFIG, practiceMode: "free", mode: "cycle" }} />);
    expect(text()).toContain("约 60 拍");
    click(button("声音与设备 ›"));
    // Outside the desktop shell the pairing panel shows its title only.
    expect(text()).toContain("双设备连接");
    click(buttonContaining("左右节奏互换"));
    expect(latest.dual).toMatchObject({ leftNote: "eighth", rightNote: "quarter", mode: "notation" });
    const summary = view.container.querySelector(".vx-dual-keys > summary") as HTMLElement;
    expect(summary.textContent).toContain("左手 A · 右手 L");
    act(() => {
      (view.container.querySelector(".vx-dual-keys") as HTMLDetailsElement).open = true;
      view.container.querySelector(".vx-dual-keys")!.dispatchEvent(new Event("toggle"));
    });
    click(buttonContaining("左手拍击"));
    expect(text()).toContain("请按左手的新按键");
    act(() => void window.dispatchEvent(new KeyboardEvent("keydown", { code: "KeyL", key: "l", bubbles: true, cancelable: true })));
    expect(text()).toContain("左右手不能使用同一个按键，请换一个键。");
    expect(localStorage.getItem(DUAL_KEY_BINDINGS_KEY)).toBeNull();
    act(() => void window.dispatchEvent(new KeyboardEvent("keydown", { code: "KeyS", key: "s", bubbles: true, cancelable: true })));
    expect(text()).toContain("已保存：左手使用 S。");
    expect(JSON.parse(localStorage.getItem(DUAL_KEY_BINDINGS_KEY)!)).toEqual({ left: "KeyS", right: "KeyL" });
  });
});

// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act } from "react";
import { ComboMilestone } from "./ComboMilestone";
import { FakeAudioContext } from "./testing/fakeAudio";
import { render, type Rendered } from "./testing/render";

let view: Rendered;
beforeEach(() => {
  vi.useFakeTimers();
  (globalThis as { AudioContext?: unknown }).AudioContext = FakeAudioContext;
});
afterEach(() => {
  view.unmount();
  vi.useRealTimers();
  delete (globalThis as { AudioContext?: unknown }).AudioContext;
});

function play(combos: number[]): string[] {
  const seen: string[] = [];
  view = render(<ComboMilestone combo={combos[0]!} />);
  for (const combo of combos.slice(1)) {
    view.rerender(<ComboMilestone combo={combo} />);
    const banner = view.container.querySelector(".rcm");
    if (banner) seen.push(`${combo}:${banner.className}:${banner.textContent}`);
  }
  return seen;
}

describe("ComboMilestone", () => {
  it("shows the banner once when the combo climbs through a milestone", () => {
    expect(play([9, 10, 11])).toEqual(["10:rcm rcm-10:10连击 · 漂亮", "11:rcm rcm-10:10连击 · 漂亮"]);
    act(() => vi.advanceTimersByTime(1300));
    expect(view.container.querySelector(".rcm")).toBeNull();
    expect(view.container.querySelector('[role="status"][aria-live="polite"]')).not.toBeNull();
  });

  it("shows it again after the combo falls and climbs back; falling alone shows nothing", () => {
    view = render(<ComboMilestone combo={12} />);
    view.rerender(<ComboMilestone combo={0} />);
    expect(view.container.querySelector(".rcm")).toBeNull();
    for (let c = 1; c <= 10; c += 1) view.rerender(<ComboMilestone combo={c} />);
    expect(view.container.querySelector(".rcm")?.textContent).toBe("10连击 · 漂亮");
  });

  it("a later milestone replaces the banner at once and plays its fanfare", () => {
    const notes = () => FakeAudioContext.instances.flatMap((c) => c.oscillators).length;
    view = render(<ComboMilestone combo={49} />);
    const before = notes();
    view.rerender(<ComboMilestone combo={50} />);
    act(() => vi.advanceTimersByTime(1000));
    expect(view.container.querySelector(".rcm-50")?.textContent).toBe("50连击 · 无敌");
    // The fanfare for 50 has four notes.
    expect(notes() - before).toBe(4);
    view.rerender(<ComboMilestone combo={100} />);
    expect(view.container.querySelector(".rcm")?.className).toBe("rcm rcm-100");
    act(() => vi.advanceTimersByTime(1000));
    expect(view.container.querySelector(".rcm-100")).not.toBeNull();
    act(() => vi.advanceTimersByTime(300));
    expect(view.container.querySelector(".rcm")).toBeNull();
  });
});

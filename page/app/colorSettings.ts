// The colour game's stored settings as the application root holds them: read at start,
// written back on every change. Unknown or broken values give the defaults.
import type { ColorConfig } from "../shell/rules/color";
import { readLocalSafe } from "../shell/platform";
import { writeQuietly } from "./preferences";

export const COLOR_SETTINGS_KEY = "vx-rhythm-color-settings-v1";
export const COLOR_PALETTE = ["green", "purple", "pink", "blue", "orange", "yellow", "mint", "rose"] as const;

export function defaultColorConfig(): ColorConfig {
  return {
    level: 1,
    mode: "react",
    play: "challenge",
    colorMode: "dynamic",
    target: "green",
    palette: [...COLOR_PALETTE],
    input: "single",
    feedbackSound: true,
    switchEvery: 8,
    toleranceMs: 180,
    task: "sync",
    difficulty: "beginner",
    randomPositions: false,
    reactionWindowMs: 1000,
  };
}

export function loadColorConfig(): ColorConfig {
  try {
    const value = JSON.parse(readLocalSafe(COLOR_SETTINGS_KEY) ?? "null") as unknown;
    if (typeof value !== "object" || value === null || Array.isArray(value)) return defaultColorConfig();
    return { ...defaultColorConfig(), ...(value as Partial<ColorConfig>) };
  } catch {
    return defaultColorConfig();
  }
}

export function saveColorConfig(config: ColorConfig): void {
  writeQuietly(COLOR_SETTINGS_KEY, JSON.stringify(config));
}

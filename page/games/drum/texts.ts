// Every visible text and accessible name of the drum game.

export const DRUM_COUNTDOWN_TITLE = "节奏鼓阵";
export const DRUM_COUNTDOWN_HINT = "鼓点到达鼓面时拍击";
export const DRUM_LINE = "节奏鼓阵 · 实时演奏";
export const DRUM_HINT = "光环到鼓面时拍击";
export const DRUM_STAGE_NAMES = ["木鼓练习", "光影合奏", "暮色鼓阵"] as const;
export const DRUM_SCORE_MARK = "★";
export const DRUM_STREAK = "连续命中";
export const DRUM_HIT_BUTTON = "击鼓";
export const DRUM_PLAY_AREA = "节奏鼓阵击打区域";
export const DRUM_FALLBACK_MARK = "拍";
export const DRUM_PERFECT = (signed: string) => `正中鼓点 · ${signed} ms`;
export const DRUM_EARLY = "早了";
export const DRUM_FAR_EARLY = "明显早了";
export const DRUM_LATE = "晚了";
export const DRUM_FAR_LATE = "明显晚了";
export const DRUM_OFF = (word: string, ms: number) => `${word} ${ms} ms`;
export const DRUM_COMBO = (combo: number) => ` · 连击 ${combo}`;

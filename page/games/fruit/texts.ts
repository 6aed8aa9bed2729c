// Every visible text and accessible name of the fruit game.

export const FRUIT_COUNTDOWN_TITLE = "节拍切水果";
export const FRUIT_PLAY_AREA = "节拍切水果区域";
export const FRUIT_TRACK = "节拍切水果节拍条";
export const FRUIT_PERFECT = (signed: string) => `PERFECT · ${signed} ms`;
export const FRUIT_EARLY = (ms: number) => `早了 ${ms} ms · 切上半段或切空`;
export const FRUIT_LATE = (ms: number) => `晚了 ${ms} ms · 切下半段或切空`;
export const FRUIT_COMBO = (combo: number) => ` · ×${combo}`;

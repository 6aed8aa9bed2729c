// Every visible text and accessible name of the cannon and paintball games.

export const GAME_NAMES = { cannon: "大炮射击", paintball: "彩弹射击" } as const;
export const TRACK_LABEL = (name: string) => `${name}节拍发射区域`;
export const SHOT_FIRED = { cannon: "炮弹发射", paintball: "彩弹发射" } as const;
export const SHOT_PERFECT = { cannon: "正中靶心", paintball: "彩弹命中" } as const;
export const SHOT_WITH_ERROR = (word: string, signed: string) => `${word} · ${signed} ms`;
export const SHOT_EARLY_MISS = (ms: number) => `提前发射 · 目标未到中线 ${ms} ms`;
export const SHOT_LATE_MISS = (ms: number) => `延后发射 · 目标越过中线 ${ms} ms`;
export const SHOT_HIT = (signed: string) => `命中目标 · ${signed} ms`;
export const SHOT_COMBO = (combo: number) => ` · ×${combo}`;
export const RANGE_FALLBACK = "靶场画面无法显示（WebGL 不可用），仍可按节拍发射。";

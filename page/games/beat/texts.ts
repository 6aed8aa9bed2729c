// Every visible text and accessible name of the beat-hit and beat-vanish games.

export const BEAT_HIT_TITLE = "节拍命中训练";
export const BEAT_VANISH_TITLE = "节拍消失继续拍";

// Beat-hit feedback.
export const HIT_PERFECT = (signedError: string) => `PERFECT · ${signedError} ms`;
export const HIT_COMBO = (combo: number) => ` · ×${combo}`;
export const HIT_EARLY = (ms: number) => `早了 ${ms} ms`;
export const HIT_LATE = (ms: number) => `晚了 ${ms} ms`;
export const HIT_FAR_EARLY = "明显过早";
export const HIT_FAR_LATE = "明显过晚";
export const HIT_FAR = (word: string, ms: number) => `${word} · ${ms} ms`;
export const HIT_MISS = "MISS";
export const MISSED_BEAT = "漏拍 · 连击中断";
export const EXTRA_TAP = "多拍了 · 连击中断";

// Beat-vanish feedback.
export const VANISH_PERFECT = "对准";
export const VANISH_EXTRA_TAP = "多拍了";
export const VANISH_CUE = "继续拍";
export const PHASE_HITS = (hits: number, total: number) => `${hits}/${total} 在拍上`;
export const PHASE_FASTER = " · 越拍越快";
export const PHASE_SLOWER = " · 越拍越慢";
export const PHASE_STEADY = " · 节奏很稳";

// Screen.
export const FINISH_NOW = "完成训练";
export const PAUSE = "Ⅱ 暂停";
export const STAGE_NAME = "节拍击掌区域";

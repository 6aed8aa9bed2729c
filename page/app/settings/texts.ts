// Every visible text and accessible name of the game settings screen.

// Tempo suggestion.
export const SUGGEST_FASTER = (bpm: number) => `上两次都在 85% 以上，提速到 ${bpm} BPM`;
export const SUGGEST_HARDER = "速度已到上限，难度提高一档";
export const SUGGEST_SLOWER = (bpm: number) => `上次低于 60%，放慢到 ${bpm} BPM`;
export const SUGGEST_EASIER = "速度已最慢，难度降低一档";

export const DIFFICULTY_NAMES: Readonly<Record<number, string>> = { 1: "初级", 2: "中级", 3: "高级" };

export const TEMPO_PRESETS: readonly { name: string; bpm: number }[] = [
  { name: "舒缓", bpm: 54 },
  { name: "轻快", bpm: 72 },
  { name: "挑战", bpm: 90 },
];
export const DURATION_CHOICES: readonly { label: string; seconds: number }[] = [
  { label: "30 秒", seconds: 30 },
  { label: "60 秒", seconds: 60 },
  { label: "90 秒", seconds: 90 },
  { label: "不限时", seconds: 0 },
];

// Settings panel.
export const PANEL_NAME = "训练设置";
export const DUAL_FREE_PLAY_LINE = "按自己的节奏，想敲就敲。";
export const MODE_LEVELS = "闯关";
export const MODE_FREE = "自由练习";
export const SMART_TEMPO = "智能调速";
export const TEMPO_LABEL = "速度";
export const BPM_SUFFIX = " BPM";
export const SLOWER_NAME = "减慢 1 拍";
export const FASTER_NAME = "加快 1 拍";
export const MINUS_SIGN = "−";
export const PLUS_SIGN = "+";
export const DURATION_LABEL = "时长";
export const ABOUT_BEATS = (beats: number) => `约 ${beats} 拍`;
export const UNLIMITED_NOTE = "正计时，手动结束";
export const DIFFICULTY_LABEL = "难度";
export const PERFECT_WINDOW_NOTE = (ms: number) => `完美窗口 ±${ms} 毫秒`;
export const PRACTICE_MODE_LABEL = "练习方式";
export const DUAL_PRACTICE_MODES: readonly { value: "guided" | "free" | "freePlay"; title: string; detail: string }[] = [
  { value: "guided", title: "带练", detail: "先看后练" },
  { value: "free", title: "跟拍", detail: "连续练习" },
  { value: "freePlay", title: "自由", detail: "不计分" },
];

// Start button.
export const START_LEVEL = (n: number) => `开始第 ${n} 关`;
export const START_FREE_PLAY = "开始自由练习";
export const START_TRAINING = "开始训练";
export const OPEN_DRAWER = "声音与设备 ›";

// Level map.
export const STAR_TOTAL = (total: number, max: number) => `★ ${total} / ${max}`;
export const LOCK_SIGN = "🔒";
export const LEVEL_NAME = (n: number) => `第 ${n} 关`;
export const LOCKED_SUFFIX = "，未解锁";
export const STARS_SUFFIX = (k: number) => `，${k} 颗星`;
export const LEVEL_INFO = (n: number, bpm: number, difficulty: string, seconds: number) =>
  `第 ${n} 关 · ${bpm} BPM · ${difficulty} · ${seconds} 秒`;

// Drawer.
export const DRAWER_TITLE = "声音与设备";
export const CLOSE_SIGN = "×";
export const CLOSE_NAME = "关闭";
export const MUSIC_VOLUME = "节拍音量";
export const MUSIC_VOLUME_COLOR = "鼓点音量";
export const EFFECTS_VOLUME = "音效音量";
export const EFFECTS_VOLUME_COLOR = "反馈音量";
export const BEAT_SOUND = "节拍音色";
export const TRY_IT = "点一下试听";
export const COMBO_MUSIC = "连击伴奏";
export const COMBO_MUSIC_ON = "开 · 连击越高乐器越多";
export const COMBO_MUSIC_OFF = "关";

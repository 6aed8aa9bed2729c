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

// Colour panel.
export const COLOR_PANEL_NAME = "毛球节拍设置";
export const COLOR_TARGET = "目标颜色";
export const COLOR_TEMPO_REACTION = "每分钟线索次数";
export const COLOR_TEMPO_BEAT = "每分钟拍数（BPM）";
export const COLOR_TEMPO_SLIDER = "速度滑杆";
export const COLOR_DURATION = "训练时长（秒）";
export const COLOR_UNLIMITED = "不限时";
export const COLOR_SECONDS = (n: number) => `${n} 秒`;
export const COLOR_MORE = "更多设置";
export const COLOR_CUSTOM_NOTE = "当前为自定义参数";
export const COLOR_PRESET_NOTE = "内容关卡与速度仍可分别调整";
export const COLOR_PLAY = "练习方式";
export const COLOR_PLAY_CHALLENGE = "逐关挑战";
export const COLOR_PLAY_PRACTICE = "自由练习";
export const COLOR_RULE = "拍击规则";
export const COLOR_RULE_REACT = "遇到目标拍";
export const COLOR_RULE_INHIBIT = "遇到目标停";
export const COLOR_SHARE = "目标色比例";
export const COLOR_SHARE_ADAPTIVE = "智能调节";
export const COLOR_ALTERNATE = "每 16 拍切换拍停规则";
export const COLOR_REACTION_WINDOW = "最长反应窗口（ms）";
export const COLOR_TOLERANCE = "跟拍允许偏差（ms）";
export const COLOR_LEVEL = "选择关卡";
export const COLOR_POSITIONS = "呈现位置";
export const COLOR_POSITIONS_FIXED = "逐格练习";
export const COLOR_POSITIONS_RANDOM = "随机位置";
export const COLOR_MODE = "目标颜色";
export const COLOR_MODES: readonly { value: "fixed" | "randomStart" | "dynamic"; label: string }[] = [
  { value: "fixed", label: "手动选择" },
  { value: "randomStart", label: "开场随机" },
  { value: "dynamic", label: "训练中换色" },
];
export const COLOR_FIXED_TARGET = "指定目标";
export const COLOR_SWITCH_EVERY = "每隔多少拍换色";
export const COLOR_PALETTE = "可用颜色";
export const COLOR_IN_PALETTE = "✓";
export const COLOR_ADD = "+";
export const COLOR_INPUT = "响应方式";
export const COLOR_INPUT_SINGLE = "任一手／脚拍击";
export const COLOR_INPUT_SIDES = "左右手／脚对应";
export const COLOR_SOUND = "判定声音";
export const COLOR_SOUND_ON = "开启";
export const COLOR_SOUND_OFF = "关闭";

// Two-hand panel.
export const DUAL_HEADING = "双手基本功";
export const DUAL_TEMPO_LINE = (bpm: number) => `一拍 = 一个四分音符，两只手共用 ${bpm} BPM。`;
export const DUAL_SWAP_SIGN = "⇄";
export const DUAL_SWAP = "左右节奏互换";
export const HAND_NAMES = { left: "左手", right: "右手" } as const;
export const DUAL_NOTE_TITLE = (hand: string) => `${hand}音符`;
export const DUAL_PER_BEAT = (n: number) => `每拍 ${n} 下`;
export const DUAL_NOTE_NAME = (hand: string, name: string, n: number) => `${hand}：${name}，每拍 ${n} 下`;
export const DUAL_COMBOS = "常用组合";
export const DUAL_COMBOS_NOTE = "按左手：右手排列";
export const DUAL_COMBO_VALUE = (left: number, right: number) => `${left}：${right}`;
export const DUAL_PREVIEW = "节奏预览";
export const DUAL_KEYS_SECTION = "按键与声音";
export const DUAL_KEYS_SUMMARY = (left: string, right: string) => `左手 ${left} · 右手 ${right}`;
export const DUAL_KEYS_HEADING = "电脑拍击按键";
export const DUAL_KEYS_RESET = "恢复 A / L";
export const DUAL_KEY_CARD = (hand: string) => `${hand}拍击`;
export const DUAL_KEY_PRESS_NEW = "请按新按键";
export const DUAL_KEY_CLICK = "点击更改按键";
export const DUAL_KEY_CANCELLED = "已取消，原来的键位保持不变。";
export const DUAL_KEY_SINGLE = "请直接按一个键，不要同时按 Control、Command 或 Alt / Option。";
export const DUAL_KEY_SAVED = (hand: string, label: string) => `已保存：${hand}使用 ${label}。`;
export const DUAL_KEY_NOT_SAVED = "按键未保存，仍使用原来的键位。请重试。";
export const DUAL_KEY_CANCEL = "取消设置（Esc）";
export const DUAL_KEY_PROMPT = (hand: string) => `请按${hand}的新按键`;
export const DUAL_KEYS_RESET_SAVED = (left: string, right: string) => `已保存：左手 ${left}，右手 ${right}。`;
export const DUAL_DRUM_VOLUME = "架子鼓音量";
export const DUAL_TAP_SOUND_HEADING = "标准鼓声提示";
export const DUAL_TAP_SOUND = "拍击发声";
export const DUAL_DRUM_KIT = (hand: string) => `${hand}架子鼓`;
export const DUAL_TRY = "点击试听";

// Every user-facing text of the beat and input layer, in one place.

// Beat engine: pause texts.
export const PAUSE_DEFAULT_TEXT = "休息一下，准备好后继续。";
export const PAUSE_SUSPEND_FAILED_TEXT = "声音暂停失败，请结束本次训练。";
export const RESUME_FAILED_TEXT = "声音未恢复，请再次点击继续。";
export const AUTO_PAUSE_TEXT = "已切到其他窗口，训练已暂停。";
export const OUTPUT_LOST_TEXT = "音频输出中断，训练已暂停。请检查声音设备，或结束并保存本次练习。";
export const OUTPUT_NOT_BACK_TEXT = "音频输出仍未恢复，请检查声音设备，或结束并保存本次练习。";
export const NO_OUTPUT_TEXT = "音频输出中断，请检查声音设备后点击继续。";
export const OUTPUT_RECONNECTING_TEXT = "声音设备已恢复，正在重新连接声音，页面将重新载入…";
export const OUTPUT_NEEDS_RESTART_TEXT = "声音设备已恢复，但本次打开的 App 无法再播放节拍。请结束本次练习，重新打开 App。";

// Combo milestones.
export const COMBO_MILESTONE_TEXTS: Readonly<Record<number, string>> = {
  10: "漂亮",
  20: "太稳了",
  30: "节奏大师",
  50: "无敌",
  100: "传奇",
};
export const COMBO_BANNER_PREFIX = "连击 · ";

// Sound tables.
export const BEAT_SOUND_MODE_TEXTS = {
  classic: { label: "原声鼓点", description: "现有的低沉鼓声", symbol: "●" },
  bright: { label: "明亮铃音", description: "高频清楚，听感更响", symbol: "✦" },
  wood: { label: "清脆木鱼", description: "短促利落，边界分明", symbol: "◆" },
  strong: { label: "有力节拍", description: "厚实突出，力度更强", symbol: "◉" },
  soft: { label: "柔和轻拍", description: "轻柔圆润，不易刺耳", symbol: "○" },
} as const;
export const DRUM_VOICE_TEXTS = {
  kick: { label: "底鼓", description: "低沉、有力", symbol: "●" },
  snare: { label: "军鼓", description: "清脆、醒目", symbol: "✦" },
  hihat: { label: "闭镲", description: "短促、明亮", symbol: "×" },
  tom: { label: "桶鼓", description: "浑厚、有弹性", symbol: "◒" },
} as const;

// Wrist sensors: battery.
export const BATTERY_UNKNOWN_TEXT = "电量 --";
export const BATTERY_CHARGING_TEXT = "充电中";
export const BATTERY_SEPARATOR = " · ";

// Keys.
export const KEY_UNSET_LABEL = "未设置";
export const NUMPAD_LABEL_PREFIX = "小键盘 ";
export const KEY_LABEL_TEXTS: Readonly<Record<string, string>> = {
  Space: "空格",
  ArrowUp: "↑",
  ArrowDown: "↓",
  ArrowLeft: "←",
  ArrowRight: "→",
  IntlBackslash: "国际键 \\",
  NumpadDecimal: "小键盘 .",
  NumpadAdd: "小键盘 +",
  NumpadSubtract: "小键盘 -",
  NumpadMultiply: "小键盘 *",
  NumpadDivide: "小键盘 /",
  Backquote: "`",
  Minus: "-",
  Equal: "=",
  BracketLeft: "[",
  BracketRight: "]",
  Backslash: "\\",
  Semicolon: ";",
  Quote: "'",
  Comma: ",",
  Period: ".",
  Slash: "/",
};

// Key binding validation.
export const DUAL_KEY_KIND_TEXT =
  "请选择字母、数字、方向键、空格或常用标点键；Esc、Tab、Enter 和修饰键不能用作拍击键。";
export const DUAL_KEY_SAME_TEXT = "左右手不能使用同一个按键，请换一个键。";
export const PEDAL_INVALID_TEXT = "踏板设置无效，请重新录入。";
export const PEDAL_KEY_KIND_TEXT =
  "踏板请使用字母、数字、方向键、空格、常用标点或 F13–F24；不支持组合键和系统按键。";
export const PEDAL_SAME_TEXT = "左右踏板不能使用同一个按键，请先给两个踩键设置不同键值。";
export const PEDAL_LEFT_CONFLICT_TEXT = "左踏板与右侧键盘按键冲突，请更换其中一个键值。";
export const PEDAL_RIGHT_CONFLICT_TEXT = "右踏板与左侧键盘按键冲突，请更换其中一个键值。";
export const WIRELESS_KEY_KIND_TEXT =
  "无线按钮请使用回车、字母、数字、方向键、空格、常用标点或 F13–F24；不支持组合键和系统按键。";
export const WIRELESS_HAND_KEY_CONFLICT_TEXT = "无线按钮与左右手键盘按键冲突，请更换其中一个键值。";
export const WIRELESS_PEDAL_CONFLICT_TEXT = "无线按钮与踏板按键冲突，请更换其中一个键值。";

// Pedal settings panel.
export const PEDAL_PANEL_TITLE = "脚踏板";
export const PEDAL_SIDE_NAMES = { left: "左踏板", right: "右踏板" } as const;
export const PEDAL_SUMMARY_LEFT = "左 ";
export const PEDAL_SUMMARY_RIGHT = " · 右 ";
export const PEDAL_CAPTURE_LABEL = "录入";
export const PEDAL_PRESS_NOW = "请踩一下";
export const PEDAL_CAPTURE_PROMPT = "踩一下";
export const PEDAL_TEST = "测试";
export const PEDAL_TEST_END = "结束测试";
export const PEDAL_SWAP = "互换";
export const PEDAL_RESET = "恢复默认";
export const PEDAL_CANCEL = "取消";
export const PEDAL_SAVED = "已保存";
export const PEDAL_NOT_SAVED = "踏板设置未保存，请重试。";
export const PEDAL_SINGLE_KEY_ONLY = "请单独踩一个踏板";
export const PEDAL_KEY_UNUSABLE = "这个按键不能用";
export const PEDAL_NOT_BOUND = "这个踏板还没录入";
export const PEDAL_TEST_GROUP = "踏板测试计数";
export const PEDAL_TEST_TIMES = "次";

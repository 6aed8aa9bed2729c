// Every text the colour game shows, in one place.

export const GAME_TITLE = "毛球节拍";

export const COLOR_LABELS = {
  green: "绿色",
  purple: "紫色",
  pink: "粉色",
  blue: "蓝色",
  orange: "橙色",
  yellow: "黄色",
  mint: "青绿色",
  rose: "玫红色",
} as const;

export const TASK_TEXTS = {
  sync: { title: "跟节拍", detail: "每拍跟着鼓点拍。" },
  select: { title: "自制力", detail: "看颜色，决定拍或停。" },
  reaction: { title: "反应力", detail: "看见目标，尽快拍。" },
} as const;

export const LEVEL_TEXTS: readonly { name: string; detail: string }[] = [
  { name: "认识毛球", detail: "3 种干扰色随机出现" },
  { name: "找到目标", detail: "出现间隔随机，3 种干扰色" },
  { name: "分清颜色", detail: "4 种干扰色随机出现" },
  { name: "多色观察", detail: "5 种干扰色随机出现" },
  { name: "专注目标", detail: "6 种干扰色随机出现" },
  { name: "换个目标", detail: "5 种干扰，每 16 拍换目标" },
  { name: "快速更新", detail: "6 种干扰，每 8 拍换目标" },
  { name: "相近辨色", detail: "加入相近颜色，每 8 拍换目标" },
  { name: "左右配合", detail: "增加左右手／脚判断" },
  { name: "规则切换", detail: "左右判断，每 16 拍切换拍／停规则" },
];

export const PRESET_TEXTS = {
  beginner: { title: "入门", detail: "单规则跟拍，建立拍点" },
  advanced: { title: "进阶", detail: "自制力，随机左右" },
  challenge: { title: "挑战", detail: "换色与规则切换，完成 3 段" },
} as const;

export const FEEDBACK_TEXTS = {
  hit: "拍对了",
  held: "停得对",
  falseAlarm: "这拍应停",
  miss: "漏拍了",
  duplicate: "重复拍击",
  wrongSide: "左右拍反了",
  early: "偏早",
  late: "偏晚",
  premature: "提前预判",
} as const;

// Settings validation.
export const INVALID_BPM = "速度请设为 20～240 BPM。";
export const INVALID_SECONDS = "时长请设为 10～3600 秒，或选择不限时。";
export const INVALID_TOLERANCE = "跟拍偏差请设为 60～400 ms。";
export const INVALID_SWITCH = "换色间隔请设为 4～64 拍。";
export const INVALID_REACTION_WINDOW = "最长反应窗口请设为 250～2500 ms。";
export const INVALID_REACTION_RATE = "反应力请设为 20～120 次／分钟。";
export const TOO_FEW_COLORS = (level: number) => `第 ${level} 关需要至少 2 种颜色，请增加可用颜色。`;
export const CHALLENGE_NEEDS_END = "闯关需要设置结束时间；不限时可在自由练习中使用。";
export const CHALLENGE_NEEDS_SWITCHING = "第 6～10 关需要训练中换色；固定目标可在自由练习中使用。";
export const TOO_FEW_CUES = (cues: number) => `本轮目标至少需要 ${cues} 次线索，请增加时长或速度。`;

// Round goal.
export const GOAL_SEGMENTS = (alternating: boolean) => `完成 3 段${alternating ? "规则挑战" : "训练"}，每段正确率达到 80%`;
export const GOAL_REACTIONS = (count: number) => `完成 ${count} 次有效目标反应`;
export const GOAL_TAPS = (count: number) => `完成 ${count} 次正确跟拍`;

// Screen.
export const START = "开始练习";
export const CONTINUE = "继续练习";
export const EXIT = "‹ 退出";
export const PAUSE = "Ⅱ 暂停";
export const FINISH_UNLIMITED = "完成练习";
export const FINISH_AND_SAVE = "结束并保存成绩";
export const BACK_TO_SETTINGS = "返回设置";
export const ABANDON = "放弃本轮，返回设置";
export const SCREEN_TITLE = (level: number) => `${GAME_TITLE} · 第 ${level} 关`;
export const OVERLAY_LEVEL = (level: number, name: string) => `第 ${level} 关 · ${name}`;
export const TEMPO_REACTION = (bpm: number) => `每分钟 ${bpm} 次`;
export const TEMPO_BEAT = (bpm: number) => `${bpm} BPM`;
export const RULE_SYNC = "跟着鼓点拍";
// Texts in parts: a narrow panel wraps them between their parts, never inside a word.
export const RULE_REACT_PARTS = (reaction: boolean, label: string) => [reaction ? "看到" : "鼓点时遇到", `${label}拍`];
export const RULE_INHIBIT_PARTS = (label: string) => ["遇到", `${label}停`];
export const NEXT_SWITCH_PARTS = (distance: number) => [`${distance} 次后`, "换目标／规则"];
export const STREAK = (streak: number) => `连续正确 ${streak}`;
export const GOAL_LINE = (current: number, target: number, reached: boolean) =>
  `本轮目标 ${current} / ${target}${reached ? " · 已完成" : ""}`;
export const SIDE_LEFT = "左手／左脚";
export const SIDE_RIGHT = "右手／右脚";
export const TAP = "拍击";
export const TAP_LEFT = "左侧拍击";
export const TAP_RIGHT = "右侧拍击";
export const GRADE_TEXTS = { early: "偏早", perfect: "Perfect", late: "偏晚" } as const;
export const REACTION_TIMEOUT = "反应超时";
export const SAVING = "正在保存成绩";
export const ALMOST_DONE = "本轮即将完成";
export const LOOK_FIRST = "看清目标，再拍击";
export const IDLE_SYMBOL = "·";
export const SYMBOLS = { perfect: "✦", early: "‹", late: "›", good: "✓", bad: "×" } as const;
export const HEADING_CONFIRM = "结束本轮练习？";
export const HEADING_PAUSED = "练习已暂停";
export const TEXT_CONFIRM = "可以保存已完成的拍次，也可以继续练习。";
export const TEXT_PAUSED = "时间和鼓点已暂停，继续后接着当前拍。";
export const READY_SYNC = "每拍跟着鼓点拍。";
export const READY_REACTION = "毛球随机出现，看清后尽快判断，提前猜拍会记错。";
export const READY_REACT = "看到目标色，在鼓点上拍；其他颜色停一拍。";
export const READY_INHIBIT = "跟着鼓点拍，遇到目标色停一拍。";
export const READY_SIDES = "左边用左侧，右边用右侧。";
export const READY_GOAL = (label: string) => `本轮目标：${label}。`;
export const LEGEND_GOOD = "✓ 拍对／停对";
export const LEGEND_BAD = "× 错误原因";

// Alerts.
export const STALL_ALERT = "画面短暂卡顿，练习已暂停。点击继续后接着练。";
export const AUDIO_FAILED = "声音未能启动，请再次点击开始。";
export const SENSORS_UNAVAILABLE = "左右设备暂未连接，可先使用屏幕或按键练习。";

// Accessible names of parts without a visible label.
export const GRID_NAME = "毛球格子";
export const PROGRESS_NAME = "本轮进度";

// Every text the drive game shows, in one place.

export const DRIVE_TITLE = "节奏驾车";
export const TIER_NAMES = ["入门", "进阶", "挑战"] as const;
export const SPEED_NAMES = { slow: "慢速", normal: "标准", fast: "快速" } as const;
export const UNLIMITED = "不限时";
export const SECONDS_SUFFIX = " 秒";

export const MODE_TEXTS = {
  single: { title: "单掌换道", detail: "拍一下换道，不拍保持" },
  hands: { title: "双掌选道", detail: "左手选左道，右手选右道" },
  pedals: { title: "双脚选道", detail: "左脚选左道，右脚选右道" },
  dual: { title: "双车控制", detail: "左侧控制金车，右侧控制蓝车" },
} as const;

export const TASK_TEXTS = {
  free: {
    title: "自主驾车",
    detail: "提前选道，收集金币和避障",
    headline: "收集金币，避开路障",
    longDetail: "看准车道，收集金币并避开路障。",
    rapidDetail: "路况会突然出现。看清金币和路障，马上判断是否换道。",
  },
  rhythm: {
    title: "按拍换道",
    detail: "看清路线，在鼓点换道",
    headline: "看准路线，按拍换道",
    longDetail: "在指定鼓点换道，提前进入正确车道也需要等到下一组拍点。",
    rapidDetail: "看到路况后判断保持或换道，需要换道时踩准鼓点。",
  },
  reaction: {
    title: "信号反应",
    detail: "方向提示出现后，尽快换道",
    headline: "看到方向提示，尽快换道",
    longDetail: "方向提示出现前保持车道，看到后完成换道。只统计提示后的有效反应。",
    rapidDetail: "看到箭头后判断保持或换道，需要换道时在 300 毫秒内拍击。",
  },
} as const;

// Round goals.
export const goalCoins = (a: number) => `收集 ${a} 枚金币`;
export const goalPairs = (a: number) => `双车同时通过 ${a} 组`;
export const goalStreak = (a: number) => `连续完成 ${a} 次有效判断`;

// Feedback during a round.
export const crashMessage = (left: number) => `碰到路障 · 剩余 ${left} 次机会`;
export const RESPONSE_MESSAGES = {
  early: "拍早了，下一次等鼓点",
  premature: "提前预判，本次不计有效反应",
  miss: "本次漏响应，准备下一组",
  rapidLate: "拍晚了，准备下一组",
  other: "本次未完成，准备下一组",
} as const;
export const coinStreakMessage = (streak: number) => `连续收集 ${streak} 枚 · 金币 +1`;
export const COIN_MESSAGE = "金币 +1";
export const WAIT_RAPID = "等路况提示出现再判断";
export const WAIT_SIGNAL = "等方向提示出现后再换道";
export const SENSORS_MISSING = "设备暂未连接，请在设置中检查左右设备。";

// Running view.
export const BACK = "‹ 返回";
export const SETTINGS = "设置";
export const coinCounter = (coins: number) => `金币 ${coins}`;
export const heartsLabel = (left: number) => `剩余 ${left} 次机会`;
export const stageLine = (level: number) => `第 ${level} 阶段 · `;
export const speedUpIn = (s: number) => `${s} 秒后加速`;
export const TOP_STAGE = "最高阶段";
export const fixedRemaining = (s: number) => `固定难度 · 剩余 ${s} 秒`;
export const FIXED_UNLIMITED = "固定难度 · 不限时";
export const chainBadge = (streak: number) => `连续收集 ${streak}`;
export const GOAL_REACHED = "目标达成";
export const GOAL_HEADING = "本局目标";
export const RHYTHM_HINT = "在换道线跟鼓点换道";
export const RHYTHM_HINT_RAPID = "判断保持或跟鼓点换道";
export const BEAT_PROGRESS = "当前节拍进度";
export const COUNTDOWN_HEADING = "准备出发";
export const PAUSED_HEADING = "已暂停";
export const PAUSED_LINE = "道路和计时已暂停。";
export const RESUME = "继续驾车";
export const FINISH_SAVE = "结束并保存成绩";
export const PAUSE = "Ⅱ 暂停";
export const CONTINUE = "▶ 继续";
export const END_TRAINING = "■ 结束训练";

// Screen buttons.
export const SINGLE_BUTTON = "拍一下 · 换道";
export const BUTTONS = {
  dual: { left: "金车换道", right: "蓝车换道" },
  pedals: { left: "左脚 · 左道", right: "右脚 · 右道" },
  hands: { left: "左手 · 左道", right: "右手 · 右道" },
} as const;

// Road scene.
export const LANE_LINE = "换道线";
export const ARROWS = ["←", "→"] as const;
export const CAR_NAMES = ["金车", "蓝车"] as const;
export const CARD_DIRECTION = "方向";
export const CARD_CHANGE = "换道";
export const LANE_NAMES = ["左道", "右道"] as const;
export const SCENE_LABELS = {
  reaction: "方向提示出现后换道，金车和蓝车分别独立控制",
  rhythm: "金币和路障经过换道线时跟鼓点换道",
  twoCars: "四车道双车公路，金币和路障从上方出现",
  oneCar: "双车道公路，金币和路障从上方出现",
} as const;

// Ready screen and settings dialog.
export const START = "开始驾车 →";
export const MORE_SETTINGS = "更多设置";
export const PREVIEW_LABEL = "场景预览";
export const GROUP_PLAY = "玩法";
export const GROUP_TIER = "难度";
export const GROUP_SPEED = "车速";
export const GROUP_DURATION = "时长";
export const GROUP_BPM = "节拍速度";
export const BPM_UNIT = "BPM";
export const DIALOG_HEADING = "训练设置";
export const CLOSE = "×";
export const DONE = "完成设置";
export const DIALOG_TASK = "练习任务";
export const DIALOG_MODE = "控制模式";
export const DIALOG_TIER = "难度预设";
export const DIALOG_SPEED = "道路速度";
export const DIALOG_DURATION = "每局时长";
export const DIALOG_PROGRESSION = "速度进程";
export const PROGRESSION_NAMES = { fixed: "固定难度", ramp: "原版持续加速" } as const;
export const DIALOG_ROUTE = "道路路线";
export const ROUTE_NAMES = { fixed: "固定路线", random: "随机路线" } as const;
export const NEW_ROUTE = "换一条新路线";
export const DEVICES = "输入设备与按键";
export const SINGLE_INPUT_LINE = "单掌设备、空格键、任一已绑定踏板或屏幕按钮均可换道。";
export const pedalsLine = (left: string, right: string) => `左踏板：${left}；右踏板：${right}。`;
export const keysLine = (left: string, right: string) => `左右按键：${left}、${right}；也可使用已绑定的左右手掌设备或踏板。`;

// Every text the two-hand rhythm screens show.
import type { Hand } from "./hands";

export const HAND_NAMES: Readonly<Record<Hand, string>> = { left: "左手", right: "右手" };

export const NOTATION_LABEL = (left: string, right: string) => `左 ${left} · 右 ${right}`;
export const CUSTOM_LABEL = "自定义节奏";
export const PRESET_LABELS = {
  sameFour: "双手同拍 4：4",
  leftFourRightTwo: "左手快 4：2",
  leftTwoRightFour: "右手快 2：4",
  leftThreeRightTwo: "左三右二 3：2",
  leftTwoRightThree: "左二右三 2：3",
} as const;

// Review sentences after a guided stage.
export const REVIEW_NO_TAPS = "这轮还没拍击，下一轮跟着手掌抬起、落下试一试。";
export const REVIEW_MISSES_GROUP = (group: string) => `${group}有几下没跟上，下一轮先看手掌抬起，落下时跟着拍。`;
export const REVIEW_EXTRAS_GROUP = (group: string) => `${group}多拍了，下一轮只在手掌落到横线时拍。`;
export const REVIEW_EARLY = (hand: string) => `${hand}拍得偏早，下一轮等手掌落到横线再拍。`;
export const REVIEW_LATE = (hand: string) => `${hand}拍得偏晚，下一轮提前看好要拍的手。`;
export const REVIEW_SOME_MISSES = "有几下没跟上，下一轮留意手掌落到横线的时刻。";
export const REVIEW_GOOD = "这轮跟得很好，可以再练一轮或进入下一步。";
export const BOTH_HANDS_GROUP = "两只手";

// The play screen.
export const FEEDBACK_MISS = "漏拍 · 跟上下一颗音符";
export const FEEDBACK_EXTRA = "多打了一下 · 等下一颗音符";
export const FEEDBACK_PERFECT = "准确";
export const FEEDBACK_EARLY = (ms: number) => `早了 ${ms} ms`;
export const FEEDBACK_LATE = (ms: number) => `晚了 ${ms} ms`;
export const FEEDBACK_NONE = "跟着拍";
export const LEAD_IN = (n: number) => `预备 ${n}`;
export const NEXT_STRIKE = "下一下";
export const NEXT_BOTH = "一起拍";
export const NEXT_LEFT = "左手拍";
export const NEXT_RIGHT = "右手拍";
export const NEXT_DONE = "这一段完成";
export const EXIT_DEMO = "结束示范";
export const EXIT_STAGE = "结束这一段";
export const EXIT_UNLIMITED = "完成训练";
export const EXIT_TIMED = "退出训练";
export const TITLES = {
  demo: "先看示范",
  left: "只练左手",
  right: "只练右手",
  both: "双手一起练",
  free: "双手节奏",
} as const;
export const INSTRUCTIONS = {
  demo: "先看手掌抬起、落下，这一段不用拍。",
  left: "右手交给系统，左手落到横线时拍。",
  right: "左手交给系统，右手落到横线时拍。",
  other: "跟着手掌抬起、落下，落到横线时拍。",
} as const;
export const COMBO_LABEL = "连击";
export const AUDIO_FAILED = "鼓声未能启动，请退出后重新开始。";
export const SYSTEM_PLAYS = "系统示范";
export const FOLLOW_DRUM = "跟随鼓声";
export const STRIKE_LINE = "到线拍";
export const KEY_PEDAL_SEPARATOR = "／";
export const PEDAL_NAMES: Readonly<Record<Hand, string>> = { left: "左踏板", right: "右踏板" };
export const MARK_HIT = "✓";
export const MARK_MISS = "×";

// Guided practice.
export const GUIDED_TITLE = "双手带练";
export const GUIDED_TEMPO = (bpm: number) => `${bpm} BPM`;
export const GUIDED_PROGRESS = "带练进度";
export const STAGE_LABELS = { demo: "看示范", left: "练左手", right: "练右手", both: "双手一起" } as const;
export const EXIT_SAVE = "结束并保存";
export const BACK_TO_SETTINGS = "返回设置";
export const ARROW = " →";
export const INTRO_HEADING = "先看一遍，再跟着拍";
export const INTRO_MESSAGE = "手掌先抬起，再落下。落到横线时拍。";
export const START_DEMO = "开始示范";
export const AFTER_DEMO_HEADING = "现在试试左手";
export const AFTER_DEMO_MESSAGE = "你拍左手，右手由系统示范。";
export const START_LEFT = "开始练左手";
export const WATCH_AGAIN = "再看一遍";
export const AFTER_LEFT_HEADING = "左手这一段结束";
export const START_RIGHT = "继续练右手";
export const AFTER_RIGHT_HEADING = "右手这一段结束";
export const START_BOTH = "试试双手一起";
export const AFTER_BOTH_HEADING = "双手这一段结束";
export const FINISH_PRACTICE = "完成练习";
export const PRACTICE_AGAIN = "再练一遍";
export const EXPLAINER = "看懂这个节奏";
export const EXPLAINER_NOTES = (left: string, right: string) => `左手 ${left} · 右手 ${right}`;
export const GRID_LABEL = "每格时间相同，圆点表示等待，然后重复";
export const GRID_BOTH = "一起";
export const GRID_LEFT = "左";
export const GRID_RIGHT = "右";
export const GRID_NONE = "·";

// Free drumming.
export const FREE_TITLE = "自由敲鼓";
export const FREE_HEADING = "按自己的节奏";
export const FREE_LINE = "按一下，响一下。";
export const PADS_GROUP = "左右手鼓垫";
export const PAD_NAME = (hand: Hand) => `${HAND_NAMES[hand]}拍击`;
export const MUTED = "声音已静音";
export const SOUND_ON = "本轮打开声音";
export const FREE_AUDIO_FAILED = "鼓声未能启动，请重试。";
export const RETRY_SOUND = "重试声音";

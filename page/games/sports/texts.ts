// Every text the sports screens show or announce.
import type { Sport } from "./stage/types";

export const SPORT_WORD: Readonly<Record<Sport, string>> = {
  basketball: "投篮",
  soccer: "足球射门",
};

export const PAUSE_BUTTON = "Ⅱ 暂停";

export const TRACK_LABEL: Readonly<Record<Sport, string>> = {
  basketball: "节拍投篮区域",
  soccer: "节拍射门区域",
};

export const FINISH_WORD = {
  swish: "空心命中",
  "left-rim": "左框滚进",
  "right-rim": "右框滚进",
} as const;

export const BASKETBALL_EARLY = "早了 · 偏左 ";
export const BASKETBALL_LATE = "晚了 · 偏右 ";
export const SOCCER_CENTRE = "正中球门";
export const SOCCER_IN = "球进了";
export const SOCCER_EARLY = "早了 · 射偏左侧 ";
export const SOCCER_LATE = "晚了 · 射偏右侧 ";
export const MS = " ms";
export const SEPARATOR = " · ";
export const COMBO_MARK = "×";

export const MISSED_BEAT_TEXT = "漏拍 · 连击中断";
export const EXTRA_TAP_TEXT = "多拍了 · 连击中断";

/** The scene preview page. */
export const PREVIEW_PANEL_LABEL: Readonly<Record<Sport, string>> = {
  basketball: "篮球模型预览",
  soccer: "足球模型预览",
};
export const PREVIEW_TITLE = "场景预览";

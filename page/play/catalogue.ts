// The game catalogue: the eleven training games in the order of the home grid,
// their titles, brain-region tags and descriptions, and which of them are beat games.
import type { SessionRecord } from "../shell/records";

export interface CatalogueEntry {
  task: string;
  title: string;
  tag: string;
  description: string;
}

export const gameCatalogue: readonly CatalogueEntry[] = [
  { task: "rhythm", title: "节拍命中", tag: "小脑 · 时间预测", description: "在圆球经过金色目标的鼓点时击掌。" },
  {
    task: "rhythmContinue",
    title: "节拍消失",
    tag: "小脑 · 内部计时",
    description: "先跟着鼓声拍，鼓声消失后靠脑子里的节拍继续拍。",
  },
  {
    task: "rhythmDrive",
    title: "节奏驾车",
    tag: "顶叶 · 视觉运动",
    description: "选择自主驾车、按拍换道或信号反应，挑战单车与双车任务。",
  },
  { task: "rhythmFruit", title: "切水果", tag: "小脑 · 手眼协调", description: "在水果到达最高点的鼓点时击掌切开。" },
  {
    task: "rhythmDrum",
    title: "节奏鼓阵",
    tag: "基底节 · 节律序列",
    description: "观察鼓点靠近鼓面，在鼓点落入发光区域时完成拍击。",
  },
  {
    task: "rhythmBasketball",
    title: "投篮",
    tag: "小脑 · 预判时机",
    description: "按节拍校准投篮方向，正中节拍时投向篮筐中心。",
  },
  {
    task: "rhythmSoccer",
    title: "足球射门",
    tag: "小脑 · 预判时机",
    description: "按节拍校准射门方向，正中节拍时射向球门中央。",
  },
  {
    task: "rhythmCannon",
    title: "大炮射击",
    tag: "小脑 · 视听整合",
    description: "小动物经过中线时完成发射，练习稳定的节奏控制。",
  },
  { task: "rhythmPaintball", title: "彩弹射击", tag: "小脑 · 视听整合", description: "小动物经过中线时完成彩弹发射。" },
  { task: "rhythmColor", title: "毛球节拍", tag: "前额叶 · 抑制控制", description: "选自制力、反应力或跟节拍。" },
  {
    task: "rhythmDual",
    title: "双手节奏基本功",
    tag: "胼胝体 · 双侧协调",
    description: "像架子鼓基本功一样练习：左右手各选一种音符，跟随标准鼓声合奏。",
  },
];

export const UNKNOWN_GAME_TITLE = "节奏训练";
export const RETIRED_ENGLISH_TITLE = "英语切水果（已移除）";
export const GUIDED_DUAL_TITLE = "双手带练";

export function catalogueEntry(task: string): CatalogueEntry | undefined {
  return gameCatalogue.find((entry) => entry.task === task);
}

/** The title of a task; a guided two-hand record has its own title. */
export function gameTitle(task: string, record?: Pick<SessionRecord, "protocolVersion"> | null): string {
  if (task === "rhythmDual" && record && isGuidedDualRecord(record)) return GUIDED_DUAL_TITLE;
  if (task === "rhythmEnglish") return RETIRED_ENGLISH_TITLE;
  return catalogueEntry(task)?.title ?? UNKNOWN_GAME_TITLE;
}

export const GUIDED_DUAL_PROTOCOL = "rhythm-dual-v4";

export function isGuidedDualRecord(record: Pick<SessionRecord, "protocolVersion">): boolean {
  return record.protocolVersion === GUIDED_DUAL_PROTOCOL;
}

/** The eight games that run on the beat engine and share the level table. */
export const BEAT_GAMES = [
  "rhythm",
  "rhythmContinue",
  "rhythmFruit",
  "rhythmDrum",
  "rhythmBasketball",
  "rhythmSoccer",
  "rhythmCannon",
  "rhythmPaintball",
] as const;

export function isBeatGame(task: unknown): boolean {
  return typeof task === "string" && (BEAT_GAMES as readonly string[]).includes(task);
}

export const ASSESSMENT_PROTOCOL = "rhythm-assessment-v1";

/** An assessment record by task and protocol; such a record is never a training run. */
export function isAssessmentProtocol(record: { task?: unknown; protocolVersion?: unknown } | null | undefined): boolean {
  return !!record && record.task === "rhythm" && record.protocolVersion === ASSESSMENT_PROTOCOL;
}

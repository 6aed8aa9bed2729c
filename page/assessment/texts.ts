// User-facing texts of the assessment scoring, the record and the training prescription.

export const ASSESSMENT_TEXTS = {
  invalidStart: "节拍评估开始时间无效",
} as const;

export const PRESCRIPTION_TEXTS = {
  labelPrefix: "训练处方：",
  separator: " · ",
  basisEarly: (ms: number) => `评估多数提前 ${ms} 毫秒 · `,
  basisLate: (ms: number) => `评估多数晚 ${ms} 毫秒 · `,
  judgeWindow: (ms: number) => `判定 ±${ms} 毫秒`,
  tempo: (bpm: number) => `${bpm} BPM`,
  lastAccuracy: (percent: number) => ` · 上次 ${percent}%`,
  stripTitle: "今日处方",
  reassess: "复测",
  doneMark: "✓",
} as const;

/** Why each game is prescribed, by timing type, in the order of the items. */
export const PRESCRIBED_GAMES = {
  rush: [
    ["rhythm", "纯听鼓声，练「等到点再拍」"],
    ["rhythmDrum", "光环收拢到鼓面才拍，用画面压住抢拍"],
    ["rhythmCannon", "看准落点再出手"],
  ],
  drag: [
    ["rhythmFruit", "水果飞来提前准备，练预判出手"],
    ["rhythmBasketball", "算好时机提前出手"],
    ["rhythm", "只靠听觉，练脑子里先数到下一拍"],
  ],
  unsteady: [
    ["rhythm", "同一速度反复稳拍，先求不乱"],
    ["rhythmDrum", "固定节律重复，巩固内部节拍"],
    ["rhythmCannon", "看听结合，稳住每一拍"],
  ],
  lost: [
    ["rhythmFruit", "有画面引导，先跟上"],
    ["rhythm", "最慢速建立节拍感"],
    ["rhythmDrum", "一拍一下慢慢来"],
  ],
  steady: [
    ["rhythmSoccer", "提速后保持稳准"],
    ["rhythmPaintball", "更快的视听整合"],
    ["rhythmBasketball", "快节奏下的预判"],
  ],
} as const;

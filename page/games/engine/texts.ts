// Texts shared by the fruit, drum and shooting games' common shell.

export const PAUSE = "Ⅱ 暂停";
export const MISSED_BEAT = "漏拍 · 连击中断";
export const EXTRA_TAP = "多拍了 · 连击中断";

// Every visible text of the training view.

export const NOT_READY_HEADING = "训练场景即将上线";
export const NOT_READY_LINE = (title: string) => `“${title}”还在制作中，暂时无法开始。请先选择其他训练。`;
export const NOT_READY_BACK = "返回";
export const UNKNOWN_GAME_TITLE = "节奏训练";

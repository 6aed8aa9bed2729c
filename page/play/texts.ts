// Every visible text and accessible name of the shared play widgets.

// Beat counter.
export const COUNTER_UNLIMITED = (done: number) => `第${done}拍`;
export const COUNTER_UNLIMITED_NAME = (done: number) => `第 ${done} 拍`;
export const COUNTER_REMAINING = "剩余";
export const COUNTER_BEATS = "拍";
export const COUNTER_DONE = (done: number, total: number) => `已完成 ${done}/${total}`;
export const COUNTER_NAME = (left: number, done: number) => `剩余 ${left} 拍，已完成 ${done} 拍`;

// Countdown and lead-in.
export const COUNTDOWN_SUFFIX = "即将开始";
export const LEAD_IN = "预备";
export const LEAD_IN_NAME = (n: number) => `预备 ${n}`;

// Combo.
export const COMBO = "连击";

// Hit feedback.
export const FEEDBACK_EARLY = "早";
export const FEEDBACK_LATE = "晚";
export const PERFECT_TITLE = "完美";

// Pause overlay.
export const PAUSE_SIGN = "Ⅱ";
export const PAUSE_LINE = "节拍、进度已暂停";
export const PAUSE_HEADING = "休息一下";
export const PAUSE_HITS = "已命中";
export const PAUSE_RESUME = "继续训练";
export const PAUSE_FINISH = "结束并保存本次练习";
export const PAUSE_CANCEL = "放弃本局并返回";

// Wireless-button panel.
export const WIRELESS_TITLE = "无线按钮";
export const WIRELESS_BOUND = (label: string) => `已录入 · ${label}`;
export const WIRELESS_LEFT_HAND = " · 左手";
export const WIRELESS_UNBOUND = "未录入";
export const WIRELESS_ENTER_LABEL = "回车";
export const WIRELESS_CAPTURE = "录入按钮";
export const WIRELESS_RECAPTURE = "重新录入";
export const WIRELESS_WAITING = "等待按下…";
export const WIRELESS_TEST = "测试";
export const WIRELESS_TEST_END = "结束测试";
export const WIRELESS_CANCEL = "取消";
export const WIRELESS_UNBIND = "解绑";
export const WIRELESS_PRESS_PROMPT = "按一下无线按钮";
export const WIRELESS_TEST_PROMPT = "按按钮试试";
export const WIRELESS_SINGLE_KEY = "请用单个按键";
export const WIRELESS_RELEASE = "松开按钮";
export const WIRELESS_SAVED = "已保存";
export const WIRELESS_NOT_SAVED = "未保存，请重录";
export const WIRELESS_WRONG_KEY = "不是已录入的按钮";
export const WIRELESS_COUNT = (n: number) => `拍击 ${n} 次`;
export const WIRELESS_UNBIND_FAILED = "解绑失败，请重试";

// Two-hand sensor pairing.
export const PAIRING_TITLE = "双设备连接";
export const PAIRING_HEADING = "连接左右手设备";
export const PAIRING_RESCAN = "重新扫描";
export const PAIRING_SCANNING = "扫描中";
export const PAIRING_LEFT = "左手";
export const PAIRING_RIGHT = "右手";
export const PAIRING_CONNECTED = "已连接";
export const PAIRING_DISCONNECTED = "未连接";
export const PAIRING_EMPTY = "未发现设备，请打开两台传感器后重新扫描。";
export const PAIRING_ID = (id: string) => `编号 ${id}`;
export const PAIRING_CONNECTING = "正在连接两台设备…";
export const PAIRING_READY = "两台设备已分配，进入训练后按左右轨道分别击打。";
export const PAIRING_PICK = "先分别点选左手和右手设备。";
export const SIGNAL_UNKNOWN = "信号未知";
export const SIGNAL_STRONG = "信号强";
export const SIGNAL_MEDIUM = "信号中等";
export const SIGNAL_WEAK = "信号较弱";

// Fur monster.
export const MONSTER_NAME = (colour: string) => `${colour}毛球`;

/** A sensor failure whose own words are not the user's. */
export const SENSOR_FAILED = "腕部传感器暂时无法使用，请确认电脑的蓝牙已打开后重试。";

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

/** The sensor picker's texts. */
export const PICKER_TEXTS = {
  outsideShell: "请在桌面版训练软件中连接设备",
  defaultName: "腕部传感器",
  connectedPrefix: "已连接 · ",
  connectTitle: "连接腕部设备",
  connectSubtitle: "蓝牙动作输入",
  chevron: "⌄",
  menuLabel: "腕部传感器列表",
  heading: "腕部传感器",
  oneDevice: "每次训练使用 1 台设备",
  rescan: "↻",
  rescanLabel: "重新扫描",
  scanning: "正在扫描附近设备…",
  scanningHint: "首次使用请在系统提示中点「允许」",
  nothingFound: "没有发现设备，请确认设备开关已打开。",
  leftHand: "左手 · ",
  rightHand: "右手 · ",
  idPrefix: "编号 ",
  separator: " · ",
  rowConnecting: "正在连接",
  rowSelected: "当前使用",
  rowAvailable: "可选择",
  rowConnect: "点击连接",
  release: "断开当前设备",
  failed: "腕部传感器暂时无法使用，请确认电脑的蓝牙已打开后重试。",
} as const;

/** The assessment screen's texts, and every reason a start can fail or a run can end. */
export const RUN_TEXTS = {
  productName: "Tempodeck",
  back: "返回训练场景",
  preview: "试听",
  moreSettings: "更多设置",
  inputHeading: "本次使用的输入方式",
  inputLabel: "评估输入方式",
  inputKeyboard: "键盘／无线按钮／脚踏板",
  inputScreen: "屏幕拍击",
  inputWrist: "腕部传感器",
  needsDesktop: "（需桌面 App）",
  transportLabel: "腕带连接方式",
  transportBluetooth: "蓝牙腕带",
  transportUsb: "USB 腕带",
  volumeLabel: "本轮节拍音量",
  percent: "%",
  title: "节拍评估",
  currentUser: "当前用户：",
  start: "开始评估",
  starting: "正在准备…",
  wristNotConnected: "腕带未连接",
  connectDevice: "连接设备",
  cancel: "取消",
  end: "结束评估",
  listen: "先听节拍",
  follow: "跟着鼓声拍",
  screenHint: "点这里，一拍一次",
  otherHint: "一拍一次",
  tapKeysPrefix: "拍击键：",
  tapKeySeparator: "／",
  leftPedal: "左踏板 ",
  rightPedal: "右踏板 ",
  wirelessButton: "无线按钮 ",
  stageLabel: "评估拍击",
} as const;

/** The USB receiver panel of the wrist transport "USB 腕带". */
export const USB_TEXTS = {
  heading: "USB 接收器",
  connected: (name: string, port: string) => `已连接：${name}（${port}）`,
  notFound: "没有找到腕带的 USB 接收器。请把接收器插入电脑的 USB 口，插好后会自动连接。",
  openFailed: "找到了 USB 接收器，但无法打开它。请拔下接收器后重新插入，并确认没有其他程序正在使用它。",
  searching: "正在查找接收器…",
  search: "查找接收器",
} as const;

export const START_FAILURES = {
  wristNotReady: "请先连接腕部传感器。",
  bluetoothNotConnected: "蓝牙腕带尚未连接，请先选择一台设备。",
  usbNotConnected: "USB 腕带尚未连接，请检查接收器与设备。",
  interruptedWhilePreparing: "准备期间腕带连接已中断，请重新连接后再开始。",
  audioNotReady: "声音尚未就绪，请检查音频输出后重试。",
  generic: "评估未能启动，请重试。",
} as const;

export const INTERRUPTIONS = {
  audioStopped: "音频输出中断，请检查声音设备后再测。",
  frameStall: "评估画面长时间中断，请重新完成评估。",
  usbDropped: "USB 腕部传感器连接中断，请重新连接后再测。",
  bluetoothDropped: "本轮蓝牙腕带连接中断，请重新连接后再测。",
  hidden: "评估期间切换到后台，本次记录已中断。",
  blurred: "评估窗口失去焦点，本次记录已中断。",
  userEnded: "已主动结束本次评估。",
} as const;
export type InterruptionCause = keyof typeof INTERRUPTIONS;

/** The report's texts. */
export const REPORT_TEXTS = {
  unavailableTitle: "暂时无法显示这份报告",
  incompleteRecord: "这条记录缺少完整的节拍评估信息。",
  otherParticipant: "报告与当前学员不一致，请返回后重新打开。",
  backHome: "返回训练首页",
  notSaved: "记录尚未保存到本机",
  retrySave: "重试保存",
  unnamed: "未命名学员",
  ageSuffix: " 岁 · ",
  noTime: "时间未记录",
  title: "节拍评估报告",
  notCompleted: "本次没做完，做满一轮后才会出结论。",
  notTrusted: "设备记录有延迟或断开，结果可能不准。",
  lifeHeading: (bandLabel: string) => `${bandLabel}，生活中可能会这样`,
  keptUp: "跟上鼓点",
  percent: "%",
  dash: "—",
  mostly: "多数时候",
  exact: "正好",
  early: "早",
  late: "晚",
  ms: " 毫秒",
  spread: "快慢波动",
  plusMinus: "±",
  chartLabel: "每一拍的早晚",
  legendEarly: "拍早 ",
  legendLate: "拍晚 ",
  legendExact: "正好 ",
  legendMissed: "漏拍 ",
  records: "逐拍记录",
  retry: "再测一次",
  exportPdf: "导出 PDF",
  exporting: "正在生成 PDF…",
  prescribe: "生成训练处方",
  home: "返回首页",
  close: "关闭",
  closeMark: "×",
  countsCompleted: (n: number) => `${n} 个目标拍`,
  countsSettled: (n: number) => `已结算 ${n} 个目标拍`,
  countsRest: (matched: number, missed: number, extra: number) => ` · 匹配 ${matched} 拍 · 漏拍 ${missed} 次 · 多拍 ${extra} 次`,
  columns: ["拍次", "鼓点响起", "你拍的时间", "结果", "早了还是晚了"],
  beatNumber: (k: number) => `第 ${k} 拍`,
  extraSuffix: " · 多拍",
  seconds: " 秒",
  resultExtra: "多拍",
  resultMissed: "漏拍",
  resultCorrect: "接近鼓点",
  resultFar: "离鼓点较远",
  checkTime: "时间需检查",
  onTime: "准点",
  earlier: "早了",
  later: "晚了",
  noRows: "还没有可以显示的拍击记录。",
  detailFigures: (hitRate: string, offset: string, sd: string) => `跟上鼓点 ${hitRate} · 多数时候 ${offset} · 快慢波动 ±${sd} 毫秒`,
} as const;

export const EXPORT_TEXTS = {
  missingElement: "报告内容未能准备完成",
  filterName: "PDF 报告",
  cancelled: "已取消导出。",
  saved: (path: string) => `PDF 已保存到：${path}`,
  downloading: "PDF 已开始下载。",
  failedPrefix: "导出失败：",
  retry: "请重试。",
  fileName: (name: string, time: string) => `节拍评估报告-${name}-${time}.pdf`,
} as const;

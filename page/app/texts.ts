// Texts of the application root: loading panels, the header bar and the storage banner.
export const APP_TEXTS = {
  loadingData: "正在读取账号和节奏训练数据…",
  openingScene: "正在打开训练场景…",
  brand: "Tempodeck",
  navHome: "训练场景",
  navAssessment: "节拍评估",
  navMembers: "训练对象",
  navAccounts: "账号管理",
  subjectSelector: "当前训练对象",
  noSubjectOption: "尚未建立",
  signOut: "退出登录",
  bannerTitle: "数据保存提醒",
  bannerClose: "关闭",
} as const;

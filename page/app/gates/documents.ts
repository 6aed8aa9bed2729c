// The two documents of the agreement gate and the contact lines of their footer.
export interface DocumentSection {
  heading: string;
  paragraphs: string[];
}

export interface GateDocument {
  title: string;
  sections: DocumentSection[];
}

export const USER_AGREEMENT: GateDocument = {
  title: "用户协议",
  sections: [
    {
      heading: "一、服务内容",
      paragraphs: [
        "Tempodeck 是一款在本机运行的节奏与时间感训练软件，提供节拍训练游戏、节拍评估、训练记录和排行榜等功能。",
        "训练结果用于练习参考，不作为医学诊断或治疗依据。",
      ],
    },
    {
      heading: "二、账号与使用",
      paragraphs: [
        "账号保存在本机。请妥善保管登录密码，不要把账号借给他人使用。",
        "机构工作人员可以为学员建立训练对象、调整账号权限和重设密码，请只在获得学员或监护人同意后使用这些功能。",
      ],
    },
    {
      heading: "三、安全训练",
      paragraphs: [
        "训练时请留出足够的活动空间，佩戴腕部传感器时注意固定牢靠。",
        "如在训练中感到不适，请立即停止并休息。未成年人应在监护人或老师陪同下训练。",
      ],
    },
    {
      heading: "四、协议变更",
      paragraphs: ["协议内容更新时，软件会在启动时再次提示。继续使用即表示同意更新后的协议。"],
    },
  ],
};

export const PRIVACY_POLICY: GateDocument = {
  title: "隐私政策",
  sections: [
    {
      heading: "一、我们保存哪些信息",
      paragraphs: [
        "账号的姓名或昵称、手机号码和加密后的密码；训练对象的姓名、出生日期和性别；每次训练的节拍记录。",
        "密码只以加盐散列的形式保存，任何人都无法从本机数据中读出原密码。",
      ],
    },
    {
      heading: "二、信息保存在哪里",
      paragraphs: [
        "以上信息保存在本机的数据文件中，并在浏览器存储里保留一份恢复副本。",
        "机构开启云端同步后，训练记录会上传到机构的训练服务，用于在其他设备上查看成绩。",
      ],
    },
    {
      heading: "三、信息如何使用",
      paragraphs: ["训练记录只用于生成成绩、趋势、勋章、排行榜和训练处方，不会用于广告，也不会出售给任何第三方。"],
    },
    {
      heading: "四、您的权利",
      paragraphs: ["您可以随时联系机构工作人员查看、更正或删除您的训练对象和训练记录。"],
    },
  ],
};

export const CONTACT_LINES: readonly string[] = ["如有疑问，请联系客服", "服务时间：工作日 9:00–18:00", "微信扫码添加客服"];

// The texts that the window itself shows the user, in one place.
#pragma once

namespace wexel::gtk {

// The page's process ended again and again within a minute: the page is not loaded again
// without the user.
inline constexpr char kPageKeepsEndingTitle[] = "训练页面多次意外退出";
inline constexpr char kPageKeepsEndingText[] =
    "训练页面在一分钟内多次意外退出，已暂停自动重新载入。已完成并保存的训练记录不受影响。"
    "可以重新载入页面再试一次，或退出程序后重新打开。";
inline constexpr char kReloadButton[] = "重新载入";
inline constexpr char kQuitButton[] = "退出程序";

}  // namespace wexel::gtk

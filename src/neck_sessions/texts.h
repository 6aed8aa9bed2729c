// Every text the neck-training session store shows to the page.
#pragma once

#include <string_view>

namespace orvik_lib::neck_sessions {

inline constexpr std::string_view kIdInvalid = "颈部训练原始数据标识无效";
inline constexpr std::string_view kSamplesInvalid = "颈部训练原始数据格式无效";
inline constexpr std::string_view kBackupSamplesInvalid = "备份中的颈部训练原始数据格式无效";
inline constexpr std::string_view kDirUnresolved = "无法确定颈部训练数据目录：{}";
inline constexpr std::string_view kDirCreateFailed = "无法创建颈部训练数据目录：{}";
inline constexpr std::string_view kEncodeFailed = "无法编码颈部训练原始数据：{}";
inline constexpr std::string_view kWriteFailed = "无法写入颈部训练原始数据：{}";
inline constexpr std::string_view kSaveFailed = "无法保存颈部训练原始数据：{}";
inline constexpr std::string_view kReadFailed = "无法读取颈部训练数据：{}";
inline constexpr std::string_view kCorrupt = "颈部训练原始数据已损坏：{}";

// Relative path of a session file as the save command reports it.
inline constexpr std::string_view kRelativeSessionPath = "neck-raw/{}/{}.json";
inline constexpr std::string_view kRootFolder = "neck-raw";

}  // namespace orvik_lib::neck_sessions

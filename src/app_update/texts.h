// Every text the update module shows the page or writes to the update log.
#pragma once

#include <string_view>

namespace orvik_lib::app_update::texts {

// Page-facing replies and update-log messages.
inline constexpr std::string_view kNotConfigured = "本构建未启用自动更新";
inline constexpr std::string_view kServerScheme = "更新服务器地址必须是 http 或 https";
inline constexpr std::string_view kInvalidSlug = "软件标识无效";
inline constexpr std::string_view kInvalidUrl = "更新地址无效：{}";
inline constexpr std::string_view kCheckFailed = "检查失败：{}";
// Returned when locking the pending-update slot throws.
inline constexpr std::string_view kStateBroken = "更新状态异常";
inline constexpr std::string_view kNoPendingUpdate = "没有待安装的更新";
inline constexpr std::string_view kInstallFailed = "安装 {} 失败：{}";
inline constexpr std::string_view kInstalled = "已安装 {}，重新启动";
inline constexpr std::string_view kStderrLine = "自动更新：{}";
inline constexpr std::string_view kLogFileName = "update.log";

// The updater's own descriptions of its failures.
inline constexpr std::string_view kInsecureEndpoint =
    "The configured updater endpoint must use a secure protocol like `https`.";
inline constexpr std::string_view kReleaseFetchFailed =
    "Could not fetch a valid release JSON from the remote";
inline constexpr std::string_view kDownloadStatus = "`Download request failed with status: {}`";
inline constexpr std::string_view kNoEndpoints = "no updater endpoint is configured";
// The placeholder takes the JSON parser's own message.
inline constexpr std::string_view kManifestNotJson = "the update manifest is not valid JSON: {}";
inline constexpr std::string_view kManifestTooLarge = "the update manifest is larger than {} bytes";
inline constexpr std::string_view kManifestNotObject = "the update manifest is not a JSON object";
// Covers a version that is absent, not text, or not a semantic version.
inline constexpr std::string_view kManifestVersion = "the update manifest has no valid `version`";
// Used for `notes` and `pub_date` of a wrong type, and also when `platforms` is missing
// altogether.
inline constexpr std::string_view kManifestField =
    "the update manifest field `{}` has the wrong type";
// Means the key is absent; an entry that exists but is malformed gets the next text.
inline constexpr std::string_view kPlatformMissing =
    "the platform `{}` was not found in the update manifest's `platforms` object";
inline constexpr std::string_view kPlatformEntry =
    "the update manifest entry for `{}` needs the texts `url` and `signature`";
inline constexpr std::string_view kRequestFailed = "the update request failed: {}";
inline constexpr std::string_view kPackageNotHttps = "the package address must use `https`: {}";
inline constexpr std::string_view kDownloadStalled = "the download made no progress for {} seconds";
// An outer frame: the placeholder takes one of the inner descriptions further down, so a key text
// of three lines ends in "expected 2 lines".
inline constexpr std::string_view kPublicKeyInvalid = "the updater public key cannot be read: {}";
// The same frame for signature texts.
inline constexpr std::string_view kSignatureInvalid = "the package signature cannot be read: {}";
// The signature's key id comes first, then the id of the configured key; swapping the placeholders
// would mislead the reader.
inline constexpr std::string_view kSignatureKeyMismatch =
    "the package was signed with another key (key id {}, expected {})";
inline constexpr std::string_view kSignatureMismatch = "the package signature does not verify";
// Reported only after the package signature itself has verified.
inline constexpr std::string_view kTrustedCommentMismatch =
    "the signature's trusted comment does not verify";
// Inner descriptions of unreadable key and signature texts.
inline constexpr std::string_view kNoUntrustedComment =
    "the first line must be an untrusted comment";
inline constexpr std::string_view kNoTrustedComment = "the third line must be a trusted comment";
inline constexpr std::string_view kBadBase64 = "line {} is not valid base64 of {} bytes";
// Filled with 2 for a key text and 4 for a signature text.
inline constexpr std::string_view kBadLineCount = "expected {} lines";
// For a key, anything but "Ed"; for a signature, anything but "ED" or "Ed".
inline constexpr std::string_view kBadAlgorithm = "unsupported algorithm";
// Concerns the outer base64 layer around the whole key text; a bad line inside it is reported with
// the line number instead.
inline constexpr std::string_view kKeyNotBase64 = "the key is not valid base64 text";
inline constexpr std::string_view kSignatureNotBase64 = "the signature is not valid base64 text";
// Takes the system's error text when examining, mapping or reading the open package fails.
inline constexpr std::string_view kReadFailed = "cannot read the package: {}";
inline constexpr std::string_view kRunningVersion =
    "the running version {} is not a semantic version";
inline constexpr std::string_view kNoExecutable = "cannot find the running executable: {}";
inline constexpr std::string_view kNotStartedFrom =
    "{} is no longer the program that runs (it was replaced or moved after the start): start it "
    "again, then update";
inline constexpr std::string_view kTempFileFailed = "cannot create the update file in {}: {}";
inline constexpr std::string_view kWriteFailed = "cannot write the update file: {}";
inline constexpr std::string_view kReplaceFailed = "cannot replace {}: {}";

}  // namespace orvik_lib::app_update::texts

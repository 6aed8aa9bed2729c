// The texts that the shell's plug-ins answer the page with, in one place.
#pragma once

#include <string_view>

namespace wexel::plugins::texts {

// The slots are filled in the order key, command, cause. The cause is usually one of the next two
// texts, already formatted.
inline constexpr std::string_view kInvalidArgs = "invalid args `{}` for command `{}`: {}";
inline constexpr std::string_view kMissingField = "missing field `{}`";
// The slot takes a noun phrase with its article, such as "a string", giving "expected a string".
inline constexpr std::string_view kWrongType = "expected {}";
// Also the answer to closing the same id twice, since the first close removes it from the table.
inline constexpr std::string_view kInvalidResource = "resource id {} is invalid";
// The slot receives the command's name as the page sent it.
inline constexpr std::string_view kNotSupported = "{} is not supported by this application";

// Store
inline constexpr std::string_view kInvalidStorePath =
    "invalid store path: {} (a relative path inside the data directory is expected)";
inline constexpr std::string_view kNotAStoreFile =
    "invalid store path: {} (a store file is named <name>.json, and neither it nor its folders "
    "start with a dot)";
inline constexpr std::string_view kStoreUnreadable = "failed to read store {}: {}";
inline constexpr std::string_view kStoreNotObject = "the file does not hold a JSON object";
inline constexpr std::string_view kNulInFile = "the file holds a NUL byte";
inline constexpr std::string_view kNotAFile = "not a regular file";
inline constexpr std::string_view kStoreTooDeep =
    "the file nests arrays and objects deeper than {} levels";
inline constexpr std::string_view kStoreSaveFailed = "failed to save store {}: {}";
// The first slot is the store, the second the file that received the contents instead.
inline constexpr std::string_view kStoreChangedElsewhere =
    "store {} was replaced or changed by another program since it was read: it was left as it "
    "is, and this store's contents were written to {} beside it";
inline constexpr std::string_view kNoListToPrepend = "store {}: key {} holds no list `{}`";
inline constexpr std::string_view kStoreNotUnreadable =
    "store {} can be read: only a file that cannot be read is set aside";
inline constexpr std::string_view kStoreIsOpen =
    "store {} is open: only a closed store is set aside";
inline constexpr std::string_view kStoreMissing = "store {} has no file to set aside";
inline constexpr std::string_view kStoreChangedMeanwhile =
    "the file was replaced while it was being set aside";
inline constexpr std::string_view kStoreSetAsideFailed = "failed to set aside store {}: {}";
inline constexpr std::string_view kNoDataDirectory = "no data directory: {}";

// File access
inline constexpr std::string_view kForbiddenPath = "forbidden path: {}";
// The slots are a verb, its object and the cause, in that order.
inline constexpr std::string_view kFileError = "failed to {} {}: {}";

// Dialogs
inline constexpr std::string_view kNoWindowForDialog = "a dialog needs a window";

// Web view, events, paths
inline constexpr std::string_view kWindowNotFound = "window not found: {}";
inline constexpr std::string_view kInvalidZoom = "invalid zoom factor: {}";
// Has no slots and is sent unchanged. The character list must stay in step with valid_event_name,
// which also rejects an empty name with this text.
inline constexpr std::string_view kInvalidEventName =
    "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";
// Covers both a name that is not in the list and a known directory that has no location on this
// system.
inline constexpr std::string_view kUnknownDirectory = "unknown base directory: {}";
inline constexpr std::string_view kNoParent = "path has no parent: {}";
// A name that ends in a bare dot is answered with this too.
inline constexpr std::string_view kNoExtension = "path has no extension: {}";
inline constexpr std::string_view kNoFileName = "path has no file name: {}";

}  // namespace wexel::plugins::texts

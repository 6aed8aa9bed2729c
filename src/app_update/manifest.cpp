/*
 * Reads the server's update manifest in two stages. Parsing checks the top-level fields and keeps
 * the platforms object as raw JSON; the lookup then checks just the entry of the platform asked
 * for. A malformed entry for another platform therefore does not block an update. Failures come
 * back as error texts, and parser exceptions are turned into such texts too.
 */
#include "app_update/manifest.h"

#include "app_update/texts.h"
#include "wexel/text.h"

namespace orvik_lib::app_update {

namespace {

// Absent and null both give an empty optional; a value of another type is an error naming the key,
// so a number in `notes` rejects the whole manifest.
wexel::Result<std::optional<std::string>> optional_text(const wexel::Json& object,
                                                        const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return wexel::err(wexel::format_text(texts::kManifestField, {key}));
  return std::optional<std::string>(it->get<std::string>());
}

}  // namespace

wexel::Result<ReleaseManifest> parse_release_manifest(std::string_view body) {
  wexel::Json json;
  try {
    json = wexel::Json::parse(body);
  } catch (const wexel::Json::exception& e) {
    return wexel::err(wexel::format_text(texts::kManifestNotJson, {e.what()}));
  }
  if (!json.is_object()) return wexel::err(std::string(texts::kManifestNotObject));

  ReleaseManifest manifest;
  auto version = json.find("version");
  if (version == json.end() || !version->is_string())
    return wexel::err(std::string(texts::kManifestVersion));
  auto parsed = wexel::parse_semver(version->get_ref<const std::string&>());
  // A version that is text but not a semantic version gets the same error as a missing one.
  if (!parsed) return wexel::err(std::string(texts::kManifestVersion));
  manifest.version = *parsed;

  auto notes = optional_text(json, "notes");
  if (!notes) return wexel::err(std::move(notes).error());
  manifest.notes = std::move(*notes);
  auto pub_date = optional_text(json, "pub_date");
  if (!pub_date) return wexel::err(std::move(pub_date).error());
  manifest.pub_date = std::move(*pub_date);

  auto platforms = json.find("platforms");
  // Unlike the optional fields, a missing or null `platforms` is an error here.
  if (platforms == json.end() || !platforms->is_object())
    return wexel::err(wexel::format_text(texts::kManifestField, {"platforms"}));
  manifest.platforms = std::move(*platforms);
  return manifest;
}

wexel::Result<PlatformPackage> platform_package(const ReleaseManifest& manifest,
                                                std::string_view platform) {
  auto entry = manifest.platforms.find(std::string(platform));
  if (entry == manifest.platforms.end())
    return wexel::err(wexel::format_text(texts::kPlatformMissing, {platform}));
  // This check comes before the lookups below, which need an object.
  if (!entry->is_object()) return wexel::err(wexel::format_text(texts::kPlatformEntry, {platform}));
  auto url = entry->find("url");
  auto signature = entry->find("signature");
  if (url == entry->end() || !url->is_string() || signature == entry->end() ||
      !signature->is_string())
    return wexel::err(wexel::format_text(texts::kPlatformEntry, {platform}));
  return PlatformPackage{url->get<std::string>(), signature->get<std::string>()};
}

}  // namespace orvik_lib::app_update

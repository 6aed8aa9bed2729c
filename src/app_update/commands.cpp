/*
 * Carries out the two update commands. A check asks the server for a release and stores what it
 * finds in a PendingUpdate; an install takes it from there, downloads and installs it, then
 * restarts the application. That PendingUpdate is the only link between them, so an install with
 * nothing pending answers an error text. app_update_check and app_update_install just bind the
 * application's configuration, version, log, channel and restart to check_for_update and
 * install_update, which hold the logic and run without an application handle.
 */
#include "app_update/commands.h"

#include <algorithm>

#include "app_update/endpoint.h"
#include "app_update/install_progress.h"
#include "app_update/texts.h"
#include "app_update/update_log.h"
#include "app_update/updater.h"
#include "wexel/text.h"

namespace orvik_lib::app_update {

namespace {

class UpdaterPlugin final : public wexel::Plugin {
 public:
  std::string_view name() const override { return "updater"; }
  // Claims no command, so the plug-in contributes only its name; the update commands are the free
  // functions below.
  bool handle(std::string_view, wexel::Invoke&) override { return false; }
};

}  // namespace

bool updater_configured(const wexel::AppConfig& config) {
  return !configured_pubkey(config).empty();
}

std::unique_ptr<wexel::Plugin> make_updater_plugin() { return std::make_unique<UpdaterPlugin>(); }

std::chrono::milliseconds check_timeout(std::optional<std::uint64_t> timeout_ms) {
  if (!timeout_ms) return std::chrono::milliseconds(5000);
  // 200 becomes 1000, 12000 stays as it is and 60000 becomes 30000. Clamping the unsigned 64-bit
  // value first keeps a huge request from overflowing the signed millisecond count.
  return std::chrono::milliseconds(std::clamp<std::uint64_t>(*timeout_ms, 1000, 30000));
}

wexel::OrderedJson update_check_result(const UpdateDescriptor& update) {
  wexel::OrderedJson out = wexel::OrderedJson::object();
  out["version"] = update.version;
  out["currentVersion"] = update.current_version;
  // A release without notes still carries the key, with null as its value.
  out["notes"] = update.notes ? wexel::OrderedJson(*update.notes) : wexel::OrderedJson(nullptr);
  return out;
}

wexel::Result<wexel::OrderedJson> check_for_update(
    const wexel::AppConfig& config, const std::string& current_version, PendingUpdate& pending,
    const std::string& server, const std::string& slug, std::optional<std::uint64_t> timeout_ms,
    const UpdateLog& log) {
  // This answer comes before the fail helper exists, so a build without a public key writes
  // nothing to the log.
  if (!updater_configured(config)) return wexel::err(std::string(texts::kNotConfigured));
  // Logs the wrapped text but returns the bare one. The log line is formatted first because the
  // text is then moved into the result.
  auto fail = [&](std::string text) -> wexel::Result<wexel::OrderedJson> {
    log(wexel::format_text(texts::kCheckFailed, {text}));
    return wexel::err(std::move(text));
  };

  auto endpoint = update_endpoint(server, slug);
  if (!endpoint) return fail(std::move(endpoint).error());
  UpdaterBuilder builder(configured_pubkey(config), current_version);
  if (auto s = builder.endpoints({*endpoint}); !s) return fail(std::move(s).error());
  builder.timeout(check_timeout(timeout_ms));
  auto updater = builder.build();
  if (!updater) return fail(std::move(updater).error());

  auto found = updater->check();
  if (!found) return fail(std::move(found).error());
  // No update is a success, answered as null; pending is not touched on this path.
  if (!*found) return wexel::OrderedJson(nullptr);

  // The reply must be built before the next step, which moves the descriptor out of found.
  auto reply = update_check_result(**found);
  if (auto s = store_pending_update(pending, std::move(**found)); !s)
    return wexel::err(std::move(s).error());
  return reply;
}

std::string format_installed_message(std::string_view version) {
  return wexel::format_text(texts::kInstalled, {version});
}

wexel::Result<wexel::OrderedJson> install_update(PendingUpdate& pending,
                                                 const InstallHooks& hooks) {
  auto taken = take_pending_update(pending);
  if (!taken) return wexel::err(std::move(taken).error());
  if (!*taken) return wexel::err(std::string(texts::kNoPendingUpdate));
  // Held in a local so that the descriptor lives through the whole download, independent of
  // pending.
  const UpdateDescriptor update = std::move(**taken);
  const std::string version = update.version;

  auto fail = [&](std::string_view cause) -> wexel::Result<wexel::OrderedJson> {
    auto text = wexel::format_text(texts::kInstallFailed, {version, cause});
    hooks.log(text);
    return wexel::err(std::move(text));
  };

  // Found before the download starts, so an unknown executable path fails without any transfer.
  auto target = hooks.target();
  if (!target) return fail(target.error());

  InstallProgressReporter reporter([&](const UpdateInstallProgress& message) {
    (void)hooks.send(to_json(message));  // a page that dropped its channel changes nothing
  });
  InstallOptions options{*target, hooks.stall_limit};
  if (auto s = download_and_install(
          update, options,
          [&](std::size_t n, std::optional<std::uint64_t> total) { reporter.on_chunk(n, total); },
          [&] { reporter.on_finish(); });
      !s)
    return fail(s.error());

  // Logged before the restart, since a successful restart does not come back here. A failed one is
  // reported through the same install-failure text, after this line is already in the log.
  hooks.log(format_installed_message(version));
  if (auto s = hooks.restart(); !s) return fail(s.error());
  return wexel::OrderedJson(nullptr);
}

wexel::Result<wexel::OrderedJson> app_update_check(const wexel::AppHandle& app,
                                                   PendingUpdate& pending,
                                                   const std::string& server,
                                                   const std::string& slug,
                                                   std::optional<std::uint64_t> timeout_ms) {
  return check_for_update(app.config(), app.package_info().version.to_string(), pending, server,
                          slug, timeout_ms,
                          [&](std::string_view message) { append_update_log(app, message); });
}

wexel::Result<wexel::OrderedJson> app_update_install(const wexel::AppHandle& app,
                                                     PendingUpdate& pending,
                                                     const wexel::Channel& on_event) {
  // The hooks capture app and on_event by reference, which holds because install_update calls them
  // before it returns. The stall limit keeps its default of 30 seconds.
  InstallHooks hooks;
  hooks.send = [&](const wexel::OrderedJson& message) { return on_event.send(message); };
  hooks.log = [&](std::string_view message) { append_update_log(app, message); };
  hooks.target = running_executable;
  hooks.restart = [&] { return app.restart(); };
  return install_update(pending, hooks);
}

}  // namespace orvik_lib::app_update

/*
 * Starts the application: it builds the context on a separate thread with a stack of fixed size,
 * registers the shared states, the call handler and the plugins with the builder, then builds the
 * application and enters its loop. The context comes first because the builder consumes it
 * finished. Failures of the thread, the context or the build all end in wexel::fatal() with a text
 * from the constants below.
 */
#include "lib/run.h"

#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "assets/embedded_assets.h"
#include "bluetooth_motion/state.h"
#include "config/app_config.h"
#include "lib/app_setup.h"
#include "lib/invoke_handler.h"
#include "mic_capture/state.h"
#include "motion_device/state.h"
#include "wexel/builder.h"
#include "wexel/plugins.h"

namespace orvik_lib {

namespace {

constexpr const char* kContextThreadName = "generated wexel context creation";
constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;
constexpr const char* kThreadCreateFailed = "unable to create thread with 8MiB stack";
constexpr const char* kContextPanicked = "the generated Wexel `Context` panicked during creation";
constexpr const char* kBuildFailed = "error while running wexel application";

// Shared between create_context() and the thread. It sits on the creator's stack and the thread
// gets a bare pointer to it, so create_context() has to join before it returns or reads `result`.
struct ContextJob {
  ContextBuilder build;
  std::unique_ptr<wexel::Assets> assets;
  std::optional<wexel::Result<wexel::Context>> result;
};

void* build_context_thread(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  // The system keeps the first 15 bytes of a thread name.
  const std::string name = std::string(kContextThreadName).substr(0, 15);
  // The cut name is "generated wexel"; pthread_setname_np refuses a name over 15 bytes with ERANGE
  // instead of shortening it.
  pthread_setname_np(pthread_self(), name.c_str());
  // What the builder throws is a failed build like any other; it must not leave the thread.
  try {
    job->result.emplace(job->build(std::move(job->assets)));
  } catch (const std::exception& e) {
    job->result.emplace(wexel::err(std::string(e.what())));
  } catch (...) {
    job->result.emplace(wexel::err(std::string("unknown exception")));
  }
  return nullptr;
}

}  // namespace

// Builds the context on its own thread with an 8 MiB stack and waits for it.
wexel::Context create_context(ContextBuilder build, std::unique_ptr<wexel::Assets> assets) {
  ContextJob job{std::move(build), std::move(assets), std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextThreadStack);
  pthread_t thread;
  // pthread_create returns its error code and does not set errno, hence strerror(rc).
  if (int rc = pthread_create(&thread, &attr, build_context_thread, &job); rc != 0) {
    pthread_attr_destroy(&attr);
    wexel::fatal(std::string(kThreadCreateFailed) + ": " + std::strerror(rc));
  }
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
  // An empty `result` would mean the thread ended without storing one; then there is no cause to
  // print.
  if (!job.result || !*job.result) {
    if (job.result)
      std::fprintf(stderr, "thread '%s' panicked: %s\n", kContextThreadName,
                   job.result->error().c_str());
    wexel::fatal(kContextPanicked);
  }
  return std::move(*job.result).value();
}

void run() {
  wexel::Context context =
      create_context(&config::build_app_context, assets::make_embedded_asset_provider());

  wexel::Builder builder;
  builder.manage(std::make_shared<motion_device::MotionDeviceState>())
      .manage(std::make_shared<bluetooth_motion::BluetoothMotionState>())
      .manage(std::make_shared<mic_capture::MicCaptureState>())
      .invoke_handler([](wexel::Invoke& invoke) { return invoke_handler(invoke); })
      .plugin(wexel::plugins::dialog())
      .plugin(wexel::plugins::fs())
      .plugin(wexel::plugins::store())
      .setup(app_setup);

  auto app = builder.build(std::move(context));
  if (!app) wexel::fatal(std::string(kBuildFailed) + ": " + app.error());
  app->run();
}

}  // namespace orvik_lib

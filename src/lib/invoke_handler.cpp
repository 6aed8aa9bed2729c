/*
 * Takes a page call from its name to its answer. dispatch() finds the row with match_command(),
 * and the row number selects both the spec and the body; run_call() then decodes the arguments,
 * calls the body and hands its Reply to answer(). Inline commands go through this before
 * dispatch() returns, task commands in a closure that owns the call. The bodies rely on
 * kCommandSpecs for the position and kind of their arguments, so a changed row there needs a
 * matching change in kBodyRows.
 */
#include "lib/invoke_handler.h"

#include <exception>
#include <utility>

#include "app_update/commands.h"
#include "app_update/pending_update.h"
#include "audio_device/commands.h"
#include "bluetooth_motion/commands.h"
#include "bluetooth_motion/state.h"
#include "mic_capture/commands.h"
#include "mic_capture/state.h"
#include "motion_device/commands.h"
#include "motion_device/state.h"
#include "neck_sessions/commands.h"

namespace orvik_lib {

namespace {

using app_update::PendingUpdate;
using bluetooth_motion::BluetoothMotionState;
using mic_capture::MicCaptureState;
using motion_device::MotionDeviceState;

// Ties a state class to its tag at compile time. The primary template stays undefined, so
// state<T>() with a class that has no specialization here fails to compile. A new managed state
// needs a specialization and a case in resolve_state().
template <class T>
struct ManagedType;
template <>
struct ManagedType<MotionDeviceState> {
  static constexpr StateType kType = StateType::MotionDevice;
};
template <>
struct ManagedType<BluetoothMotionState> {
  static constexpr StateType kType = StateType::BluetoothMotion;
};
template <>
struct ManagedType<MicCaptureState> {
  static constexpr StateType kType = StateType::MicCapture;
};
template <>
struct ManagedType<PendingUpdate> {
  static constexpr StateType kType = StateType::PendingUpdate;
};

// Looks up a managed state by tag and erases its type. Each case has to name the class that
// carries the same tag in ManagedType, because state() casts the pointer back on the strength of
// the tag alone.
std::shared_ptr<void> resolve_state(const wexel::StateRegistry& states, StateType type) {
  switch (type) {
    case StateType::MotionDevice:
      return states.try_get<MotionDeviceState>();
    case StateType::BluetoothMotion:
      return states.try_get<BluetoothMotionState>();
    case StateType::MicCapture:
      return states.try_get<MicCaptureState>();
    case StateType::PendingUpdate:
      return states.try_get<PendingUpdate>();
  }
  return nullptr;
}

// The managed state decoded at position `i`; the table row and the body agree on its type.
template <class T>
T& state(const DecodedArgs& args, std::size_t i) {
  const StateRef& ref = args.state(i);
  // A differing tag means the body asks for another class than the row decoded; the process ends
  // here, since the cast below would otherwise reinterpret an unrelated object.
  if (ref.type != ManagedType<T>::kType) std::terminate();
  return *static_cast<T*>(ref.value.get());
}

// Turns a successful install into NoAnswer, for which answer() abandons the responder; an error
// passes through and rejects the call.
Reply install_reply(wexel::Result<wexel::OrderedJson> result) {
  if (result.ok()) return NoAnswer{};
  return result;
}

using App = const wexel::AppHandle&;
using Args = const DecodedArgs&;

// One body per row of kCommandSpecs, in the same order.
struct BodyRow {
  std::string_view name;
  CommandBody run;
};

// The numbers passed to the accessors are positions in the row's argument list, managed state
// included: for app_update_check, kPending is 0, server 1, slug 2 and timeoutMs 3.
constexpr BodyRow kBodyRows[] = {
    {"audio_clock_now", [](App, Args) -> Reply { return audio_device::audio_clock_now(); }},
    {"has_audio_input", [](App, Args) -> Reply { return audio_device::has_audio_input(); }},
    {"audio_output_latency_ms",
     [](App, Args) -> Reply { return audio_device::audio_output_latency_ms(); }},
    {"audio_output_onsets",
     [](App app, Args) -> Reply { return audio_device::audio_output_onsets(app); }},
    {"default_audio_output_name",
     [](App app, Args) -> Reply { return audio_device::default_audio_output_name(app); }},
    {"start_mic_capture",
     [](App app, Args a) -> Reply {
       return mic_capture::start_mic_capture(app, state<MicCaptureState>(a, 0));
     }},
    {"stop_mic_capture",
     [](App app, Args a) -> Reply {
       return mic_capture::stop_mic_capture(app, state<MicCaptureState>(a, 0), a.optional_bool(1));
     }},
    {"write_calibration_debug",
     [](App app, Args a) -> Reply {
       return mic_capture::write_calibration_debug(app, a.string(0));
     }},
    {"open_microphone_settings",
     [](App, Args) -> Reply { return audio_device::open_microphone_settings(); }},
    {"restart_page_for_sound",
     [](App app, Args) -> Reply { return audio_device::restart_page_for_sound(app); }},
    {"connect_motion_device",
     [](App app, Args a) -> Reply {
       return motion_device::connect_motion_device(app, state<MotionDeviceState>(a, 0));
     }},
    {"scan_bluetooth_motion_devices",
     [](App app, Args a) -> Reply {
       return bluetooth_motion::scan_bluetooth_motion_devices(app,
                                                              state<BluetoothMotionState>(a, 0));
     }},
    {"select_bluetooth_motion_device",
     [](App app, Args a) -> Reply {
       return bluetooth_motion::select_bluetooth_motion_device(
           app, state<BluetoothMotionState>(a, 0), a.string(1));
     }},
    {"select_bluetooth_motion_devices",
     [](App app, Args a) -> Reply {
       return bluetooth_motion::select_bluetooth_motion_devices(
           app, state<BluetoothMotionState>(a, 0), a.strings(1));
     }},
    {"disconnect_bluetooth_motion_devices",
     [](App app, Args a) -> Reply {
       return bluetooth_motion::disconnect_bluetooth_motion_devices(
           app, state<BluetoothMotionState>(a, 0));
     }},
    {"bluetooth_motion_status",
     [](App app, Args a) -> Reply {
       return bluetooth_motion::bluetooth_motion_status(app, state<BluetoothMotionState>(a, 0));
     }},
    {"save_neck_raw_session",
     [](App app, Args a) -> Reply {
       return neck_sessions::save_neck_raw_session(app, a.string(0), a.string(1), a.value(2));
     }},
    {"read_neck_raw_sessions",
     [](App app, Args a) -> Reply {
       return neck_sessions::read_neck_raw_sessions(app, a.strings(0));
     }},
    {"restore_neck_raw_sessions",
     [](App app, Args a) -> Reply {
       return neck_sessions::restore_neck_raw_sessions(app, a.value(0));
     }},
    {"app_update_check",
     [](App app, Args a) -> Reply {
       return app_update::app_update_check(app, state<PendingUpdate>(a, 0), a.string(1),
                                           a.string(2), a.optional_unsigned(3));
     }},
    {"app_update_install",
     [](App app, Args a) -> Reply {
       return install_reply(
           app_update::app_update_install(app, state<PendingUpdate>(a, 0), a.channel(1)));
     }},
};

static_assert(std::size(kBodyRows) == kCommandCount);
// Ties the two tables together by name, since run_call() is given a spec and a body picked by the
// same index. Only names are compared, so argument positions in the lambdas have to be kept in
// step by hand.
static_assert(
    [] {
      for (std::size_t i = 0; i < kCommandCount; ++i) {
        if (kBodyRows[i].name != kCommandSpecs[i].name) return false;
      }
      return true;
    }(),
    "kBodyRows must follow the order of kCommandSpecs");

constexpr CommandBodies kBodies = [] {
  CommandBodies bodies{};
  for (std::size_t i = 0; i < kCommandCount; ++i) bodies[i] = kBodyRows[i].run;
  return bodies;
}();

// Decodes and runs one matched call, then answers it. Whatever escapes a body still
// answers the call, so the page never waits for a call that is over.
void run_call(const CommandSpec& spec, CommandBody body, wexel::Invoke& invoke) {
  wexel::Responder& responder = *invoke.responder;
  try {
    const DecodeEnv env{invoke.app.state(), &resolve_state, &wexel::Channel::parse, invoke.app};
    auto args = decode_args(spec.args.specs(), spec.name, invoke.request.body, env);
    if (!args) {
      responder.reject(args.error());
      return;
    }
    answer(responder, body(invoke.app, *args));
  } catch (const std::exception& e) {
    responder.reject(e.what());
  }
}

}  // namespace

const CommandBodies& command_bodies() { return kBodies; }

void answer(wexel::Responder& responder, Reply reply) {
  std::visit(
      [&](auto& r) {
        using R = std::decay_t<decltype(r)>;
        // NoAnswer is singled out first because it has no ok(), and the discarded constexpr
        // branches keep the calls below from being compiled for it.
        if constexpr (std::is_same_v<R, NoAnswer>) {
          responder.abandon();
        } else if (!r.ok()) {
          responder.reject(r.error());
        } else if constexpr (std::is_same_v<R, wexel::Result<wexel::Bytes>>) {
          // Moving is allowed because answer() owns the reply by value; a long capture block need
          // not be copied out of it.
          responder.resolve_bytes(std::move(r).value());
        } else {
          responder.resolve(r.value());
        }
      },
      reply);
}

bool dispatch(wexel::Invoke& invoke, const CommandBodies& bodies) {
  const auto index = match_command(invoke.request.cmd);
  if (!index) return false;
  const CommandSpec& spec = kCommandSpecs[*index];
  const CommandBody body = bodies[*index];
  if (spec.runs == Runs::Inline) {
    run_call(spec, body, invoke);
    return true;
  }
  wexel::Runtime& runtime = invoke.app.runtime();
  // The call is moved into the task, so the caller must not use `invoke` for it after a true
  // return. The spec can be captured by reference because kCommandSpecs has static storage; the
  // body pointer is copied, so the task does not depend on the lifetime of `bodies`. `mutable`
  // lets run_call() take the owned call by non-const reference.
  runtime.spawn([&spec, body, call = std::move(invoke)]() mutable { run_call(spec, body, call); });
  return true;
}

bool invoke_handler(wexel::Invoke& invoke) { return dispatch(invoke, kBodies); }

}  // namespace orvik_lib

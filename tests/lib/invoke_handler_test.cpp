/*
 * Runs command calls through the dispatcher in a headless app, from name matching and argument
 * decoding to the reply that comes back. Most dispatcher tests go through one helper that turns
 * the reply callback into a future, so inline and task commands are checked alike. Echo bodies
 * show what was decoded, while the later tests run the program's own bodies against a temporary
 * directory. Managed states have to be registered before a call that needs them, because they are
 * resolved ahead of the payload. Teardown waits for running tasks before it deletes the directory
 * they may write to.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "app_update/pending_update.h"
#include "bluetooth_motion/state.h"
#include "lib/command_table.h"
#include "lib/invoke_handler.h"
#include "mic_capture/state.h"
#include "motion_device/state.h"
#include "wexel/headless.h"

namespace fs = std::filesystem;
using orvik_lib::CommandBodies;
using orvik_lib::DecodedArgs;
using orvik_lib::Reply;
using wexel::Bytes;
using wexel::IpcReply;
using wexel::Json;
using wexel::OrderedJson;

namespace {

// Bounds both the wait for a reply and the wait for idle at teardown, so a lost answer shows up as
// a failed expectation and not as a hung run.
constexpr auto kWait = std::chrono::seconds(10);

// Copies by range and not as a C string, so zero bytes inside a body survive the comparison.
std::string text_of(const Bytes& b) { return std::string(b.begin(), b.end()); }

// A body that runs no command but replies with what it was given, so a test sees the
// decoded arguments: states by type, channels as "channel:<id>", values as they are.
Reply echo_arguments(const wexel::AppHandle&, const DecodedArgs& args) {
  OrderedJson out = OrderedJson::array();
  for (const auto& v : args.values) {
    // The first empty slot ends the decoded arguments. Stopping here keeps unused slots out of the
    // reply, so a command without arguments echoes [].
    if (std::holds_alternative<std::monostate>(v)) break;
    std::visit(
        [&](const auto& x) {
          using T = std::decay_t<decltype(x)>;
          // The loop has already stopped before an empty slot, but std::visit needs code that
          // compiles for this alternative too.
          if constexpr (std::is_same_v<T, std::monostate>) {
          } else if constexpr (std::is_same_v<T, orvik_lib::StateRef>) {
            // Indexed by the numeric value of the state type, so the order of these names has to
            // follow that enumeration.
            static constexpr const char* kNames[] = {"MotionDeviceState", "BluetoothMotionState",
                                                     "MicCaptureState", "PendingUpdate"};
            out.push_back(kNames[static_cast<int>(x.type)]);
          } else if constexpr (std::is_same_v<T, const Json*>) {
            // The argument is a pointer to parsed JSON. Going through text turns it into the
            // ordered type that the reply array holds.
            out.push_back(OrderedJson::parse(x->dump()));
          } else if constexpr (std::is_same_v<T, wexel::Channel>) {
            out.push_back("channel:" + std::to_string(x.id()));
          } else if constexpr (std::is_same_v<T, std::optional<bool>> ||
                               std::is_same_v<T, std::optional<std::uint64_t>>) {
            // An absent optional is written as null, so its position stays visible:
            // stop_mic_capture with {} echoes ["MicCaptureState",null].
            out.push_back(x ? OrderedJson(*x) : OrderedJson(nullptr));
          } else {
            out.push_back(x);
          }
        },
        v);
  }
  return wexel::Result<OrderedJson>(std::move(out));
}

// Fills the whole table with the same body, so whichever index the dispatcher picks, the test sees
// the arguments and no real command runs.
CommandBodies echo_bodies() {
  CommandBodies bodies{};
  bodies.fill(&echo_arguments);
  return bodies;
}

// Tells three endings apart: name not taken, taken but not answered in time, and answered. The
// reply holds a real value only in the last case, so tests check answered before they read it.
struct Outcome {
  bool taken = false;
  bool answered = false;
  bool answered_on_caller = false;  // answered on the thread that called the dispatcher
  IpcReply reply;
};

// Gives each test its own directory and app. No state is managed at first, which lets a test
// choose between the decoded result and the "state not managed" error.
class Dispatcher : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/dispatch-XXXXXX";
    root_ = ::mkdtemp(tmpl);
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    wexel::Context ctx;
    // The identifier is also the last part of data_dir(), so the two literals have to change
    // together.
    ctx.config.identifier = "com.lumora.tempodeck.online";
    app_ = wexel::make_headless_app(std::move(ctx));
  }
  void TearDown() override {
    // Task commands can outlive the call that started them. Waiting first keeps them from writing
    // into a directory that is being removed, and EXPECT lets the removal go on even if the wait
    // times out.
    EXPECT_TRUE(app_.runtime().wait_idle(kWait));
    fs::remove_all(root_);
  }

  // Registers the four state types that echo_arguments can name. There is no counterpart that
  // removes them, so a test that needs the unmanaged case makes those calls first.
  void manage_all() {
    app_.manage(std::make_shared<orvik_lib::motion_device::MotionDeviceState>());
    app_.manage(std::make_shared<orvik_lib::bluetooth_motion::BluetoothMotionState>());
    app_.manage(std::make_shared<orvik_lib::mic_capture::MicCaptureState>());
    app_.manage(std::make_shared<orvik_lib::app_update::PendingUpdate>());
  }

  // Sends one call and waits for its reply. Without an explicit table the program's own bodies
  // run, so tests that only look at decoding have to pass echo_bodies().
  Outcome call(const std::string& name, wexel::Payload body,
               const CommandBodies& bodies = orvik_lib::command_bodies()) {
    // Shared with the callback because a late reply may arrive after this function has given up
    // waiting, and the promise must still exist then.
    auto promise = std::make_shared<std::promise<std::pair<IpcReply, std::thread::id>>>();
    auto fut = promise->get_future();
    auto responder = std::make_shared<wexel::Responder>([promise](IpcReply r) {
      // The thread id is taken inside the callback, since only there is it the id of the thread
      // that answers.
      promise->set_value({std::move(r), std::this_thread::get_id()});
    });
    wexel::Invoke invoke{
        {name, std::move(body), {"main", "wexel://localhost"}, {}}, responder, app_};
    Outcome out;
    out.taken = orvik_lib::dispatch(invoke, bodies);
    // Nobody will answer a call that was not taken, so this path asks the responder directly and
    // does not wait out the timeout.
    if (!out.taken) {
      out.answered = responder->answered();
      return out;
    }
    // On timeout the outcome keeps taken true and answered false, which the callers' checks on
    // answered report.
    if (fut.wait_for(kWait) != std::future_status::ready) return out;
    auto [reply, thread] = fut.get();
    out.answered = true;
    // An inline command has already run its callback on this thread before the wait began. A task
    // command answers from another thread, so the ids differ.
    out.answered_on_caller = thread == std::this_thread::get_id();
    out.reply = std::move(reply);
    return out;
  }

  // Only computes the path and creates nothing, so a test can still check that a refused call left
  // no data behind.
  fs::path data_dir() const { return root_ / "data" / "com.lumora.tempodeck.online"; }

  fs::path root_;
  wexel::AppHandle app_;
};

TEST(MatchCommand, ExactNamesOnly) {
  // The result must equal the position in the table, because the same index selects both the
  // command's spec and its body.
  for (std::size_t i = 0; i < orvik_lib::kCommandCount; ++i) {
    const auto name = orvik_lib::kCommandSpecs[i].name;
    EXPECT_EQ(orvik_lib::match_command(name), i) << name;
    // The same name held in another buffer, to compare bytes and not addresses.
    EXPECT_EQ(orvik_lib::match_command(std::string(name)), i) << name;
  }
  // Near misses of real names: changed case, added spaces, one character short, one character
  // different, one too many. The entry with a zero byte needs its explicit length of 16, the 15
  // characters of the name plus the zero, or the string would end early and match.
  const std::string misses[] = {
      "",
      "Audio_clock_now",
      "AUDIO_CLOCK_NOW",
      "audio_clock_now ",
      " audio_clock_now",
      "audio_clock_no",
      "audio_clock_nov",
      std::string("audio_clock_now\0", 16),
      "disconnect_bluetooth_motion_device_",
      "select_bluetooth_motion_devicesx",
      "plugin:store|load",
      "app_update",
      std::string(1000, 'a'),
  };
  for (const auto& name : misses) EXPECT_EQ(orvik_lib::match_command(name), std::nullopt) << name;
}

TEST_F(Dispatcher, UnknownNamesAreLeftToTheShellUnanswered) {
  // With the states registered, a refusal can only come from the name. The echo bodies would
  // answer at once if a name were matched by mistake.
  manage_all();
  for (const char* name : {"Audio_clock_now", "audio_clock_now ", "", "plugin:fs|open"}) {
    auto out = call(name, Json::object(), echo_bodies());
    EXPECT_FALSE(out.taken) << name;
    EXPECT_FALSE(out.answered) << name;
  }
}

// One call and its exact reply. The body is compared as text, so member order, spacing and
// escaping all count, not just the JSON value.
struct Row {
  const char* command;
  const char* payload;  // JSON text; nullptr: a raw byte payload
  bool managed;         // whether the managed states are registered
  int status;
  const char* body;  // the reply's JSON text
};

// Every row runs through echo bodies, so a success reply lists the decoded arguments.
const Row kDecodingRows[] = {
    // Commands without keyed arguments accept any payload.
    {"audio_clock_now", "{}", true, 200, "[]"},
    {"audio_clock_now", nullptr, true, 200, "[]"},
    {"has_audio_input", nullptr, true, 200, "[]"},
    {"connect_motion_device", nullptr, true, 200, R"(["MotionDeviceState"])"},
    {"default_audio_output_name", "[1,2]", true, 200, "[]"},
    {"open_microphone_settings", "{\"x\":1}", true, 200, "[]"},
    {"start_mic_capture", "{}", true, 200, R"(["MicCaptureState"])"},
    {"scan_bluetooth_motion_devices", "null", true, 200, R"(["BluetoothMotionState"])"},
    {"disconnect_bluetooth_motion_devices", "{}", true, 200, R"(["BluetoothMotionState"])"},
    {"bluetooth_motion_status", "{}", true, 200, R"(["BluetoothMotionState"])"},
    // Optional boolean.
    {"stop_mic_capture", "{}", true, 200, R"(["MicCaptureState",null])"},
    {"stop_mic_capture", R"({"debug":null})", true, 200, R"(["MicCaptureState",null])"},
    {"stop_mic_capture", R"({"debug":true})", true, 200, R"(["MicCaptureState",true])"},
    {"stop_mic_capture", R"({"debug":"yes"})", true, 400,
     R"("invalid args `debug` for command `stop_mic_capture`: expected a boolean, found the string \"yes\"")"},
    {"stop_mic_capture", nullptr, true, 400,
     R"("invalid args `debug` for command `stop_mic_capture`: command stop_mic_capture expected a value for key debug but the IPC call used a bytes payload")"},
    // Strings.
    {"write_calibration_debug", R"({"contents":"x","extra":[1]})", true, 200, R"(["x"])"},
    {"write_calibration_debug", nullptr, true, 400,
     R"("invalid args `contents` for command `write_calibration_debug`: command write_calibration_debug expected a value for key contents but the IPC call used a bytes payload")"},
    {"write_calibration_debug", "{}", true, 400,
     R"("invalid args `contents` for command `write_calibration_debug`: command write_calibration_debug missing required key contents")"},
    {"write_calibration_debug", R"({"contents":null})", true, 400,
     R"("invalid args `contents` for command `write_calibration_debug`: expected a string, found null")"},
    {"select_bluetooth_motion_device", R"({"deviceId":" a "})", true, 200,
     R"(["BluetoothMotionState"," a "])"},
    {"select_bluetooth_motion_device", R"({"deviceId":5})", true, 400,
     R"("invalid args `deviceId` for command `select_bluetooth_motion_device`: expected a string, found the number 5")"},
    // Lists of strings.
    {"select_bluetooth_motion_devices", R"({"deviceIds":["a","b"]})", true, 200,
     R"(["BluetoothMotionState",["a","b"]])"},
    {"select_bluetooth_motion_devices", R"({"deviceIds":[]})", true, 200,
     R"(["BluetoothMotionState",[]])"},
    {"select_bluetooth_motion_devices", R"({"deviceIds":["a",true]})", true, 400,
     R"("invalid args `deviceIds` for command `select_bluetooth_motion_devices`: expected a string at index 1, found the boolean true")"},
    {"select_bluetooth_motion_devices", R"({"deviceIds":"a"})", true, 400,
     R"("invalid args `deviceIds` for command `select_bluetooth_motion_devices`: expected an array of strings, found the string \"a\"")"},
    {"read_neck_raw_sessions", "[]", true, 400,
     R"("invalid args `accountIds` for command `read_neck_raw_sessions`: command read_neck_raw_sessions missing required key accountIds")"},
    // Several keys: the first missing key in table order is reported.
    {"save_neck_raw_session", "{}", true, 400,
     R"("invalid args `accountId` for command `save_neck_raw_session`: command save_neck_raw_session missing required key accountId")"},
    {"save_neck_raw_session", R"({"accountId":"a","samples":[]})", true, 400,
     R"("invalid args `sessionId` for command `save_neck_raw_session`: command save_neck_raw_session missing required key sessionId")"},
    {"save_neck_raw_session", R"({"accountId":"a","sessionId":"s"})", true, 400,
     R"("invalid args `samples` for command `save_neck_raw_session`: command save_neck_raw_session missing required key samples")"},
    {"save_neck_raw_session", R"({"sessionId":"s","accountId":"a","samples":null})", true, 200,
     R"(["a","s",null])"},
    {"save_neck_raw_session", nullptr, true, 400,
     R"("invalid args `accountId` for command `save_neck_raw_session`: command save_neck_raw_session expected a value for key accountId but the IPC call used a bytes payload")"},
    // Objects of objects.
    {"restore_neck_raw_sessions", R"({"sessions":{"a":{"s":[1]},"b":{}}})", true, 200,
     R"([{"a":{"s":[1]},"b":{}}])"},
    {"restore_neck_raw_sessions", R"({"sessions":{"a":[]}})", true, 400,
     R"("invalid args `sessions` for command `restore_neck_raw_sessions`: expected an object for member `a`, found an array")"},
    {"restore_neck_raw_sessions", R"({"sessions":[]})", true, 400,
     R"("invalid args `sessions` for command `restore_neck_raw_sessions`: expected an object of objects, found an array")"},
    // Optional unsigned integers.
    {"app_update_check", R"({"server":"https://u","slug":"q"})", true, 200,
     R"(["PendingUpdate","https://u","q",null])"},
    {"app_update_check", R"({"server":"s","slug":"q","timeoutMs":null})", true, 200,
     R"(["PendingUpdate","s","q",null])"},
    {"app_update_check", R"({"server":"s","slug":"q","timeoutMs":18446744073709551615})", true, 200,
     R"(["PendingUpdate","s","q",18446744073709551615])"},
    {"app_update_check", R"({"server":"s","slug":"q","timeoutMs":-1})", true, 400,
     R"("invalid args `timeoutMs` for command `app_update_check`: expected a non-negative integer, found the number -1")"},
    {"app_update_check", R"({"server":"s","slug":"q","timeoutMs":1.5})", true, 400,
     R"("invalid args `timeoutMs` for command `app_update_check`: expected a non-negative integer, found the number 1.5")"},
    {"app_update_check", R"({"slug":"q"})", true, 400,
     R"("invalid args `server` for command `app_update_check`: command app_update_check missing required key server")"},
    // Channels.
    {"app_update_install", R"({"onEvent":"__CHANNEL__:42"})", true, 200,
     R"(["PendingUpdate","channel:42"])"},
    {"app_update_install", R"({"onEvent":"abc"})", true, 400,
     R"("invalid channel value `abc`, expected a string in the `__CHANNEL__:ID` format")"},
    {"app_update_install", R"({"onEvent":42})", true, 400,
     R"("invalid args `onEvent` for command `app_update_install`: expected a string, found the number 42")"},
    // Managed state comes first and is resolved without reading the payload.
    {"app_update_check", R"({"server":5})", false, 400,
     R"("state not managed for field `pending` on command `app_update_check`. You must call `.manage()` before using this command")"},
    {"app_update_install", nullptr, false, 400,
     R"("state not managed for field `pending` on command `app_update_install`. You must call `.manage()` before using this command")"},
    {"stop_mic_capture", R"({"debug":1})", false, 400,
     R"("state not managed for field `state` on command `stop_mic_capture`. You must call `.manage()` before using this command")"},
    {"connect_motion_device", "{}", false, 400,
     R"("state not managed for field `state` on command `connect_motion_device`. You must call `.manage()` before using this command")"},
    {"audio_clock_now", "{}", false, 200, "[]"},
};

TEST_F(Dispatcher, DecodesArgumentsInTableOrder) {
  // The unmanaged rows have to run first, because states stay registered once manage_all() has
  // run. The second pass then covers the remaining rows on the same app.
  for (const bool managed : {false, true}) {
    if (managed) manage_all();
    for (const auto& row : kDecodingRows) {
      if (row.managed != managed) continue;
      // A null payload pointer becomes raw bytes. Commands with keyed arguments must refuse those
      // with the "bytes payload" text, while commands without keys accept them.
      wexel::Payload payload = row.payload ? wexel::Payload(Json::parse(row.payload))
                                           : wexel::Payload(Bytes{0x01, 0x7b, 0x7d});
      const auto out = call(row.command, std::move(payload), echo_bodies());
      const std::string what =
          std::string(row.command) + " " + (row.payload ? row.payload : "<bytes>");
      // Stops at the first row that gets no answer, since the checks below would otherwise compare
      // a default reply.
      ASSERT_TRUE(out.taken) << what;
      ASSERT_TRUE(out.answered) << what;
      EXPECT_EQ(out.reply.status, row.status) << what;
      // Holds for refused rows too: an error travels as a JSON string, never as plain text.
      EXPECT_EQ(out.reply.content_type, "application/json") << what;
      EXPECT_EQ(text_of(out.reply.body), row.body) << what;
      // Inline commands answer on the calling thread; task commands decode and answer in
      // their task, after the dispatcher has returned.
      const auto spec = orvik_lib::kCommandSpecs[*orvik_lib::match_command(row.command)];
      EXPECT_EQ(out.answered_on_caller, spec.runs == orvik_lib::Runs::Inline) << what;
    }
  }
}

// Checks how each kind of result becomes status, content type and bytes, with no dispatcher
// involved.
TEST(Answer, RepliesByKind) {
  // The ordered type keeps "b" before "a" as given, while the plain type sorts "a" first. Bytes go
  // out unchanged, even when empty, but an error from a bytes command is still a JSON string with
  // status 400, so a client has to look at the status or content type before it reads the body.
  const struct {
    Reply reply;
    int status;
    const char* content_type;
    // A std::string and not a C string, because one expected body starts with a zero byte.
    std::string body;
  } cases[] = {
      {wexel::Result<OrderedJson>(OrderedJson::parse(R"({"b":1,"a":[1,2.5,null]})")), 200,
       "application/json", R"({"b":1,"a":[1,2.5,null]})"},
      {wexel::Result<Json>(Json::parse(R"({"b":"名","a":{}})")), 200, "application/json",
       R"({"a":{},"b":"名"})"},
      {wexel::Result<Bytes>(Bytes{0, 1, 0x7f, 0xff}), 200, "application/octet-stream",
       std::string("\x00\x01\x7f\xff", 4)},
      {wexel::Result<Bytes>(Bytes{}), 200, "application/octet-stream", ""},
      {wexel::Result<OrderedJson>(wexel::err("nomic")), 400, "application/json", "\"nomic\""},
      {wexel::Result<Bytes>(wexel::err("not recording")), 400, "application/json",
       "\"not recording\""},
      {wexel::Result<Json>(wexel::err("颈部训练原始数据标识无效")), 400, "application/json",
       "\"颈部训练原始数据标识无效\""},
  };
  for (const auto& c : cases) {
    // Declared outside the inner scope so that it outlives the responder. An extra answer sent
    // while the responder is destroyed would then be counted as well.
    std::vector<IpcReply> replies;
    {
      wexel::Responder responder([&](IpcReply r) { replies.push_back(std::move(r)); });
      orvik_lib::answer(responder, c.reply);
    }
    // Exactly one reply is the rule, and the check also guards the accesses to the first element
    // below.
    ASSERT_EQ(replies.size(), 1u) << c.body;
    EXPECT_EQ(replies[0].status, c.status) << c.body;
    EXPECT_EQ(replies[0].content_type, c.content_type) << c.body;
    EXPECT_EQ(text_of(replies[0].body), c.body);
  }

  // A call left for a restart gets no answer, not even when its responder goes away.
  std::vector<IpcReply> replies;
  {
    wexel::Responder responder([&](IpcReply r) { replies.push_back(std::move(r)); });
    orvik_lib::answer(responder, orvik_lib::NoAnswer{});
  }
  EXPECT_TRUE(replies.empty());
}

TEST_F(Dispatcher, ABodyThatThrowsStillAnswersOnce) {
  manage_all();
  CommandBodies bodies = echo_bodies();
  // Replaces all bodies, so the two commands below reach a throwing one whatever their index is.
  for (auto& b : bodies) {
    b = [](const wexel::AppHandle&, const DecodedArgs&) -> Reply {
      throw std::runtime_error("body failed");
    };
  }
  for (const char* name : {"audio_clock_now", "bluetooth_motion_status"}) {
    const auto out = call(name, Json::object(), bodies);
    ASSERT_TRUE(out.answered) << name;
    EXPECT_EQ(out.reply.status, 400);
    // The exception's own text becomes the JSON error string, in the same form as an error that a
    // body returns.
    EXPECT_EQ(text_of(out.reply.body), "\"body failed\"");
  }
}

// Reads the file byte for byte. A file that cannot be opened gives an empty string, so an absent
// file fails a comparison with expected text and does not throw.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The program's own bodies for the session store, end to end through the dispatcher.
TEST_F(Dispatcher, NeckSessionCommandsRoundTrip) {
  manage_all();
  // The extra "note" key must neither cause an error nor reach the stored file.
  auto out = call("save_neck_raw_session",
                  Json::parse(R"({"accountId":"acc","sessionId":"s1","samples":[{"z":1,"a":2}],
                                  "note":"ignored"})"));
  ASSERT_TRUE(out.answered);
  EXPECT_TRUE(out.answered_on_caller);
  EXPECT_EQ(out.reply.status, 200);
  // The reply gives the path relative to the data directory, with the account as folder and the
  // session as file name.
  EXPECT_EQ(text_of(out.reply.body), R"("neck-raw/acc/s1.json")");
  // Only the samples are stored, as compact text with sorted keys: the "z" sent first comes out
  // after "a".
  EXPECT_EQ(slurp(data_dir() / "neck-raw/acc/s1.json"), R"([{"a":2,"z":1}])");

  // Restores a second session into an account that already has one. The read below expects both s1
  // and s2, so restoring has to add to the folder and not replace it.
  out = call("restore_neck_raw_sessions",
             Json::parse(R"({"sessions":{"acc":{"s2":[1.5]},"other":{}}})"));
  EXPECT_EQ(out.reply.status, 200);
  EXPECT_EQ(text_of(out.reply.body), "null");

  // An account that was never saved is not an error: "none" comes back as an empty object under
  // its own key.
  out = call("read_neck_raw_sessions", Json::parse(R"({"accountIds":["acc","none"]})"));
  EXPECT_EQ(out.reply.status, 200);
  // Compared as parsed values, so the order of accounts and sessions in the reply does not matter.
  EXPECT_EQ(Json::parse(text_of(out.reply.body)),
            Json::parse(R"({"acc":{"s1":[{"a":2,"z":1}],"s2":[1.5]},"none":{}})"));
}

TEST_F(Dispatcher, RefusedNeckSessionCallsWriteNothing) {
  manage_all();
  // The cases stop at different points. The first ends in decoding. The second has both a bad
  // account id and samples that are not an array, and the format text shows that the samples are
  // checked before the ids. The last two fail on the ids alone.
  const struct {
    const char* payload;
    const char* body;
  } cases[] = {
      {R"({"samples":[]})",
       R"("invalid args `accountId` for command `save_neck_raw_session`: command save_neck_raw_session missing required key accountId")"},
      {R"({"accountId":"a/b","sessionId":"s","samples":{}})", R"("颈部训练原始数据格式无效")"},
      {R"({"accountId":"..","sessionId":"s","samples":[]})", R"("颈部训练原始数据标识无效")"},
      {R"({"accountId":"a","sessionId":"s 1","samples":[]})", R"("颈部训练原始数据标识无效")"},
  };
  for (const auto& c : cases) {
    const auto out = call("save_neck_raw_session", Json::parse(c.payload));
    EXPECT_EQ(out.reply.status, 400) << c.payload;
    EXPECT_EQ(text_of(out.reply.body), c.body) << c.payload;
  }
  // Account "a" is valid and comes first, but "b" is an array. The whole call must be refused
  // before anything is written for "a".
  const auto out =
      call("restore_neck_raw_sessions", Json::parse(R"({"sessions":{"a":{"s":[1]},"b":[]}})"));
  EXPECT_EQ(out.reply.status, 400);
  // Looks at the parent of the application's folder, so even creating an empty directory would
  // fail the test.
  EXPECT_FALSE(fs::exists(root_ / "data"));
}

// Without a pending-update slot (the base edition) the update commands end in decoding.
TEST_F(Dispatcher, UpdateCommandsWithoutThePendingSlot) {
  // The payload holds the keys of both commands, so the missing state is the only thing left to
  // refuse. Both commands run as tasks, so the refusal does not come from the calling thread.
  for (const char* name : {"app_update_check", "app_update_install"}) {
    const auto out = call(name, Json::parse(R"({"server":"https://x","slug":"q",
                                               "onEvent":"__CHANNEL__:1"})"));
    ASSERT_TRUE(out.answered) << name;
    EXPECT_FALSE(out.answered_on_caller) << name;
    EXPECT_EQ(out.reply.status, 400);
    EXPECT_EQ(text_of(out.reply.body),
              "\"state not managed for field `pending` on command `" + std::string(name) +
                  "`. You must call `.manage()` before using this command\"");
  }
}

}  // namespace

namespace {

// The program's own bodies of the update and capture commands, through the router, with
// an updater configured: each argument must reach the body in its own place.
class RealBodies : public Dispatcher {
 protected:
  void SetUp() override {
    // Has to come first, since it creates root_, which the state path below builds on. The app it
    // makes is replaced further down by one with a version and updater settings.
    Dispatcher::SetUp();
    ::setenv("XDG_STATE_HOME", (root_ / "state").c_str(), 1);
    wexel::Context ctx;
    ctx.config.identifier = "com.lumora.tempodeck.online";
    ctx.config.version = "0.159.0";
    ctx.config.plugins["updater"] = {{"pubkey", "UldRZ2tleQ=="}};
    app_ = wexel::make_headless_app(std::move(ctx));
    // Only the capture and update states are registered here. A command that needs another state
    // would be refused in this fixture.
    app_.manage(mic_);
    app_.manage(pending_);
  }
  void TearDown() override {
    // Runs before the variable is cleared, so a task that is still finishing resolves its log
    // folder under the temporary root.
    Dispatcher::TearDown();
    ::unsetenv("XDG_STATE_HOME");
  }

  // Logs live under the state directory, not the data directory, so the two kinds of output can be
  // checked apart.
  fs::path log_dir() const { return root_ / "state" / "com.lumora.tempodeck.online" / "logs"; }

  // The test keeps its own pointer to the object the app manages, so it can plant a capture before
  // a call and look at the same object afterwards. The pending slot works the same way.
  std::shared_ptr<orvik_lib::mic_capture::MicCaptureState> mic_ =
      std::make_shared<orvik_lib::mic_capture::MicCaptureState>();
  std::shared_ptr<orvik_lib::app_update::PendingUpdate> pending_ =
      std::make_shared<orvik_lib::app_update::PendingUpdate>();
};

TEST_F(RealBodies, UpdateCheckTakesServerAndSlugFromTheirKeys) {
  // Each case gets past the checks of the one before. A good slug leads to the scheme check, which
  // rejects ftp, and plain http passes that one only to be stopped by the updater's demand for a
  // secure protocol. If the server and slug were swapped, these texts would not match.
  const struct {
    const char* payload;
    const char* error;
  } cases[] = {
      // Refused before any request is made.
      {R"({"server":"https://127.0.0.1:9","slug":"Bad Slug"})", "软件标识无效"},
      {R"({"server":"ftp://127.0.0.1:9","slug":"quillan"})", "更新服务器地址必须是 http 或 https"},
      {R"({"server":"http://127.0.0.1:9","slug":"quillan","timeoutMs":1000})",
       "The configured updater endpoint must use a secure protocol like `https`."},
  };
  std::string logged;
  for (const auto& c : cases) {
    const auto out = call("app_update_check", Json::parse(c.payload));
    ASSERT_TRUE(out.answered) << c.payload;
    EXPECT_FALSE(out.answered_on_caller) << c.payload;
    EXPECT_EQ(out.reply.status, 400) << c.payload;
    // Dumping the expected text adds the quotes and escapes, here needed for the backticks'
    // surrounding string form as well as the Chinese text.
    EXPECT_EQ(text_of(out.reply.body), Json(c.error).dump()) << c.payload;
    logged += std::string("检查失败：") + c.error + "\n";
  }
  // The failures went to the application's update log.
  std::string log = slurp(log_dir() / "update.log");
  std::string messages;
  // Drops what stands before the first space of each line and keeps the rest with its newline. For
  // "T ab\n" the space is at 1 and the newline at 4, so three characters from position 2 give
  // "ab\n". Later spaces belong to the message and stay.
  for (std::size_t at = 0; at < log.size();) {
    const auto blank = log.find(' ', at);
    const auto end = log.find('\n', at);
    messages += log.substr(blank + 1, end - blank);
    at = end + 1;
  }
  EXPECT_EQ(messages, logged);
}

TEST_F(RealBodies, UpdateInstallTakesTheManagedSlot) {
  // With the slot registered but empty, the command gets through decoding and the body itself
  // reports that no update is waiting.
  auto out = call("app_update_install", Json::parse(R"({"onEvent":"__CHANNEL__:7"})"));
  ASSERT_TRUE(out.answered);
  EXPECT_EQ(out.reply.status, 400);
  EXPECT_EQ(text_of(out.reply.body), R"("没有待安装的更新")");

  orvik_lib::app_update::UpdateDescriptor update;
  update.version = "2.0.0";
  update.current_version = "0.159.0";
  // Plain http is refused by the package check, so the test reaches the install path without
  // downloading anything.
  update.download_url = "http://127.0.0.1:9/package";
  pending_->update = update;
  out = call("app_update_install", Json::parse(R"({"onEvent":"__CHANNEL__:7"})"));
  ASSERT_TRUE(out.answered);
  EXPECT_EQ(out.reply.status, 400);
  EXPECT_EQ(text_of(out.reply.body), Json("安装 2.0.0 失败：the package address must use `https`: "
                                          "http://127.0.0.1:9/package")
                                         .dump());
  // The install ran as a task on another thread, so the slot is read under its lock. It must be
  // empty even though the install failed.
  std::lock_guard lock(pending_->lock);
  EXPECT_FALSE(pending_->update.has_value());  // taken out of the managed slot
}

// A stand-in for a capture stream that has stopped: the capture's samples are set by hand.
struct StoppedStream final : orvik_lib::audio_device::InputStream {
  wexel::Status play() override { return {}; }
};

TEST_F(RealBodies, StopCaptureAnswersRawBytesAndHonoursDebug) {
  auto out = call("stop_mic_capture", Json::object());
  ASSERT_TRUE(out.answered);
  EXPECT_TRUE(out.answered_on_caller);
  EXPECT_EQ(out.reply.status, 400);
  EXPECT_EQ(text_of(out.reply.body), R"("not recording")");

  // Stopping takes the session out of the state, so each pass of the loop below needs a new
  // capture.
  const auto record = [&] {
    auto buffer = std::make_shared<orvik_lib::mic_capture::SharedCaptureBuffer>();
    buffer->data.first_capture_ms = 1000.0;
    // The single estimate equals the first capture time, so the start time in the reply is exactly
    // 1000.0 and can be compared byte for byte.
    buffer->data.start_estimates_ms = {1000.0};
    buffer->data.sample_rate = 44100.0;
    buffer->data.mono_samples.push_back(0.5f);
    buffer->data.mono_samples.push_back(-0.25f);
    // The buffer is filled before the lock is taken, and the lock ends with the lambda, so it is
    // not held during the call that stops the capture.
    std::lock_guard lock(mic_->lock);
    mic_->session = orvik_lib::mic_capture::MicCaptureSession{std::make_unique<StoppedStream>(),
                                                              std::move(buffer)};
  };
  // 1000.0 and 44100.0 as little-endian binary64, then 0.5 and -0.25 as binary32.
  const Bytes expected = {0,    0,    0,    0,    0, 0x40, 0x8f, 0x40, 0, 0, 0,    0,
                          0x80, 0x88, 0xe5, 0x40, 0, 0,    0,    0x3f, 0, 0, 0x80, 0xbe};
  const fs::path wav = log_dir() / "button-calibration-last.wav";
  // False has to come first: the file written by the true pass stays on disk and would make the
  // check for its absence fail.
  for (const bool debug : {false, true}) {
    record();
    out = call("stop_mic_capture", Json{{"debug", debug}});
    ASSERT_TRUE(out.answered) << debug;
    EXPECT_EQ(out.reply.status, 200) << debug;
    EXPECT_EQ(out.reply.content_type, "application/octet-stream") << debug;
    // The same 24 bytes are expected in both passes, two 8-byte numbers and two 4-byte samples, so
    // the debug flag must not alter the reply.
    EXPECT_EQ(out.reply.body, expected) << debug;
    EXPECT_EQ(fs::exists(wav), debug);
  }
  // A 44-byte header and two 4-byte samples.
  EXPECT_EQ(fs::file_size(wav), 44u + 8u);
}

}  // namespace

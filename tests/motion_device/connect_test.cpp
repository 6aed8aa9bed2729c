/*
 * Drives connect_motion_device against pseudo-terminals that stand in for a wrist receiver, and
 * checks its reply, the events it emits and the connection record it leaves. The fixture owns one
 * app, one state and one port listing; each test sets the listing, calls connect(), then writes to
 * or closes the master side. A reader works in the background, so tests poll the recorded events
 * by running total, counting from the first status. A test that starts readers must end them
 * before it returns, since TearDown waits for the runtime to go idle.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "motion_device/commands.h"
#include "motion_device/pty.h"
#include "platform/serial/posix_serial_port.h"
#include "wexel/headless.h"

namespace orvik_lib::motion_device {
namespace {

using testing::PseudoTerminal;
using wexel::OrderedJson;

// Answers with whatever `ports` holds at the time of the call, so a test can change the listing
// between two connect() calls. It holds a Result rather than a bare vector so that a failed
// listing can be set too.
class FixedListing final : public SerialPortListing {
 public:
  wexel::Result<std::vector<SerialPortInfo>> list_ports() const override { return ports; }
  wexel::Result<std::vector<SerialPortInfo>> ports = std::vector<SerialPortInfo>{};
};

// Leaves connect_motion_device by an exception instead of an error result, which is how the last
// test spoils the state.
class ThrowingListing final : public SerialPortListing {
 public:
  wexel::Result<std::vector<SerialPortInfo>> list_ports() const override {
    throw std::runtime_error("listing blew up");
  }
};

// Sets the name only and no USB strings, so a match can rest on nothing but the path.
SerialPortInfo plain_port(std::string path) {
  SerialPortInfo port;
  port.name = std::move(path);
  return port;
}

// A USB port recognised by its product string.
SerialPortInfo board_port(const std::string& path, std::string product) {
  // The maker is left out, so the product string is what gets the port chosen and named.
  return {path, SerialPortKind::Usb, 0x2886, 0x8045, std::nullopt, std::move(product)};
}

class ConnectMotionDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep parallel runs and neighbouring tests out of each
    // other's folders.
    dir_ = std::filesystem::temp_directory_path() /
           ("quillan-motion-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    // Set before the app is made, so that a folder looked up during its construction already lies
    // under dir_.
    setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
    setenv("XDG_STATE_HOME", (dir_ / "state").c_str(), 1);
    app_ = wexel::make_headless_app();
  }
  void TearDown() override {
    // Every test unplugs its receivers; the readers must all have ended by now.
    EXPECT_TRUE(app_.runtime().wait_idle(std::chrono::seconds(2)));
    // Comes after the idle wait, so the folder is not removed under a reader that is still
    // finishing.
    std::filesystem::remove_all(dir_);
  }

  wexel::Result<OrderedJson> connect() { return connect_motion_device(app_, state_, listing_); }

  std::vector<wexel::EmittedEvent> events() const { return wexel::recorded_events(app_); }

  // Waits until `count` events are recorded (or 5 s pass) and returns them.
  std::vector<wexel::EmittedEvent> wait_for_events(std::size_t count) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    auto got = events();
    while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      got = events();
    }
    // After a time-out this holds fewer than `count` events, so callers must assert the size
    // before they index.
    return got;
  }

  // Replies are compared as dumped text, so the order of the keys here is part of what is checked.
  // Passing nullptr for port or name gives a JSON null.
  static OrderedJson status(bool connected, OrderedJson port, OrderedJson name) {
    return {
        {"connected", connected}, {"portName", std::move(port)}, {"deviceName", std::move(name)}};
  }

  std::filesystem::path dir_;
  wexel::AppHandle app_;
  MotionDeviceState state_;
  FixedListing listing_;
};

constexpr const char* kFixedName = "XIAO nRF52840 Sense Plus";

TEST_F(ConnectMotionDevice, ReadsTapsUntilTheReceiverIsUnplugged) {
  PseudoTerminal pty;
  ASSERT_TRUE(pty.ok());
  const std::string path = pty.slave_path();
  // The plain port comes first to show that the choice goes by match and not by position.
  listing_.ports = std::vector<SerialPortInfo>{plain_port("/dev/ttyS0"),
                                               board_port(path, "XIAO nRF52840 Sense Plus (left)")};

  auto first = connect();
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->dump(), status(true, path, "XIAO nRF52840 Sense Plus (left)").dump());
  auto recorded = events();
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].event, "motion-device-status");
  EXPECT_EQ(recorded[0].payload.dump(), first->dump());

  // While the reader runs the recorded port answers at once, under the fixed name.
  listing_.ports = std::vector<SerialPortInfo>{};
  auto again = connect();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->dump(), status(true, path, kFixedName).dump());
  EXPECT_EQ(events().size(), 1u);

  // Good lines become taps; bad ones vanish without disturbing what follows.
  ASSERT_TRUE(pty.write("TAP,100,detected_us=150,latency_ms=0.05,source=clap\r\n"));
  // Three lines that give no event: a word without the marker, a detection time that is not a
  // number, and bytes that are not UTF-8.
  ASSERT_TRUE(pty.write("hello\nTAP,1,detected_us=x,latency_ms=1\n\xff\xfe\n"));
  // One line split in the middle of a key: "det" and "ected_us=250" must be joined across the two
  // writes before parsing. Its nan latency comes out as null and its missing source as "motion".
  ASSERT_TRUE(pty.write("TAP,200,latency_ms=nan,det"));
  ASSERT_TRUE(pty.write("ected_us=250\r\n"));
  // Three events are the connect status plus the two good taps.
  recorded = wait_for_events(3);
  ASSERT_EQ(recorded.size(), 3u);
  EXPECT_EQ(recorded[1].event, "motion-tap");
  EXPECT_EQ(recorded[1].payload.dump(),
            R"({"peakUs":100,"detectedUs":150,"latencyMs":0.05,"source":"clap"})");
  EXPECT_EQ(recorded[2].event, "motion-tap");
  EXPECT_EQ(recorded[2].payload.dump(),
            R"({"peakUs":200,"detectedUs":250,"latencyMs":null,"source":"motion"})");

  // Unplugging ends the reader with a final status (and no endless stream of empty reads).
  pty.close_master();
  recorded = wait_for_events(4);
  ASSERT_EQ(recorded.size(), 4u);
  EXPECT_EQ(recorded[3].event, "motion-device-status");
  EXPECT_EQ(recorded[3].payload.dump(), status(false, path, kFixedName).dump());
  ASSERT_TRUE(app_.runtime().wait_idle(std::chrono::seconds(2)));
  ASSERT_TRUE(state_.connection);
  EXPECT_FALSE(state_.connection->running->load());
  // The pointer is copied because the next connect() clears the record, and the flag has to be
  // looked at afterwards.
  const auto old_stop = state_.connection->stop;

  // The next call drops the ended record; with the receiver gone it answers not connected.
  auto after = connect();
  ASSERT_TRUE(after);
  EXPECT_EQ(after->dump(), status(false, nullptr, nullptr).dump());
  // Dropping the record also raises its stop flag, even though that reader had already ended.
  EXPECT_TRUE(old_stop->load());
  EXPECT_FALSE(state_.connection);
  EXPECT_EQ(events().size(), 4u);
}

TEST_F(ConnectMotionDevice, StopEndsTheReaderAndANewReceiverReplacesTheRecord) {
  PseudoTerminal first_pty;
  PseudoTerminal second_pty;
  ASSERT_TRUE(first_pty.ok() && second_pty.ok());
  // A port found by its name alone, under the fixed name.
  const std::string modem = (dir_ / "cu.usbmodem1101").string();
  // The pseudo-terminal's own path does not contain "usbmodem", so a link supplies a name that
  // matches while still leading to the real terminal.
  std::filesystem::create_symlink(first_pty.slave_path(), modem);
  listing_.ports = std::vector<SerialPortInfo>{plain_port(modem)};
  auto first = connect();
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->dump(), status(true, modem, kFixedName).dump());

  // Once the reader is busy reading, asking it to stop ends it within its read time-out;
  // it reports the port by the name it was opened under.
  ASSERT_TRUE(first_pty.write("TAP,1,detected_us=2,latency_ms=3\n"));
  // The status and the tap: the tap proves that the reader is past its start-up before the stop
  // flag is raised.
  ASSERT_EQ(wait_for_events(2).size(), 2u);
  state_.connection->stop->store(true);
  auto recorded = wait_for_events(3);
  ASSERT_EQ(recorded.size(), 3u);
  EXPECT_EQ(recorded[2].payload.dump(), status(false, modem, kFixedName).dump());
  ASSERT_TRUE(app_.runtime().wait_idle(std::chrono::seconds(2)));

  // With no product string, the maker's name becomes the device name.
  listing_.ports = std::vector<SerialPortInfo>{
      {second_pty.slave_path(), SerialPortKind::Usb, 0x2886, 0x8065, "Seeed Studio", std::nullopt}};
  auto second = connect();
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(second->dump(), status(true, second_pty.slave_path(), "Seeed Studio").dump());
  ASSERT_TRUE(state_.connection);
  EXPECT_EQ(state_.connection->port_name, second_pty.slave_path());
  // The total so far is connected, tap, disconnected, connected; the unplug below adds the fifth
  // and lets TearDown find the runtime idle.
  EXPECT_EQ(wait_for_events(4).size(), 4u);

  second_pty.close_master();
  EXPECT_EQ(wait_for_events(5).size(), 5u);
}

TEST_F(ConnectMotionDevice, FailuresLeaveTheStateEmptyAndEmitNothing) {
  PseudoTerminal held;
  ASSERT_TRUE(held.ok());
  // Must stay open for the whole test, as it is what makes the last case find its port locked.
  auto holder = platform_serial::SerialPort::open(held.slave_path(), {});
  ASSERT_TRUE(holder);

  struct Case {
    const char* what;
    wexel::Result<std::vector<SerialPortInfo>> ports;
    std::string error;  // "" for the not-connected answer
  };
  // A failed listing passes its message on unchanged, while a failed open puts a fixed prefix
  // before the reason. The capital USBMODEM1 shows that the name test minds case.
  const std::vector<Case> cases = {
      {"no port at all", std::vector<SerialPortInfo>{}, ""},
      {"no matching port",
       std::vector<SerialPortInfo>{plain_port("/dev/ttyS0"), plain_port("/dev/cu.USBMODEM1")}, ""},
      {"listing fails", wexel::err("udev is not answering"), "udev is not answering"},
      {"port gone", std::vector<SerialPortInfo>{plain_port("/nonexistent/usbmodem0")},
       "无法打开腕部设备：No such file or directory"},
      {"port held by another program",
       std::vector<SerialPortInfo>{board_port(held.slave_path(), kFixedName)},
       std::string("无法打开腕部设备：") + platform_serial::kPortLocked},
  };
  // The cases share one state_, so each also shows that the failure before it left nothing behind
  // to answer from.
  for (const auto& c : cases) {
    listing_.ports = c.ports;
    auto reply = connect();
    if (c.error.empty()) {
      ASSERT_TRUE(reply) << c.what << ": " << reply.error();
      EXPECT_EQ(reply->dump(), status(false, nullptr, nullptr).dump()) << c.what;
    } else {
      ASSERT_FALSE(reply) << c.what;
      EXPECT_EQ(reply.error(), c.error) << c.what;
    }
    EXPECT_FALSE(state_.connection) << c.what;
  }
  EXPECT_TRUE(events().empty());
}

TEST_F(ConnectMotionDevice, AStateLeftByAFailedHolderIsRefused) {
  ThrowingListing throwing;
  EXPECT_THROW((void)connect_motion_device(app_, state_, throwing), std::runtime_error);
  // listing_ works and is empty, which on a fresh state would give the not-connected answer. The
  // error therefore comes from the state that the exception left behind.
  auto reply = connect();
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "腕部设备连接状态不可用");
}

}  // namespace
}  // namespace orvik_lib::motion_device

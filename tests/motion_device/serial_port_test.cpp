#include "platform/serial/posix_serial_port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "motion_device/pty.h"

namespace orvik_lib::platform_serial {
namespace {

using testing::PseudoTerminal;

const SerialSettings kSettings{115200, std::chrono::milliseconds(100)};

// Opens `path` as a program that ignores flock would, from a child process without the
// privilege that passes over a terminal's exclusive mode (tests may run as root). Returns
// 0 when the open succeeded, else its errno.
int plain_open_without_privilege(const std::string& path) {
  const pid_t pid = fork();
  if (pid == 0) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, data) != 0) _exit(127);
    data[CAP_TO_INDEX(CAP_SYS_ADMIN)].effective &= ~CAP_TO_MASK(CAP_SYS_ADMIN);
    if (syscall(SYS_capset, &header, data) != 0) _exit(127);
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    _exit(fd >= 0 ? 0 : errno);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

std::string read_text(SerialPort& port, ReadOutcome& outcome) {
  std::array<std::uint8_t, 512> buffer{};
  outcome = port.read(buffer);
  return std::string(reinterpret_cast<const char*>(buffer.data()), outcome.count);
}

TEST(SerialPort, OpensRawExclusiveAt115200) {
  PseudoTerminal pty;
  ASSERT_TRUE(pty.ok());
  auto port = SerialPort::open(pty.slave_path(), kSettings);
  ASSERT_TRUE(port) << port.error();

  termios tio{};
  ASSERT_EQ(tcgetattr(port->native_handle(), &tio), 0);
  EXPECT_EQ(cfgetispeed(&tio), B115200);
  EXPECT_EQ(cfgetospeed(&tio), B115200);
  EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | ICRNL), 0u);
  EXPECT_EQ(tio.c_lflag & (ICANON | ECHO), 0u);

  // A second holder is refused while the first keeps the port, whether it uses flock or
  // not; it may open once released.
  int exclusive = 0;
  ASSERT_EQ(ioctl(port->native_handle(), TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 1);
  auto second = SerialPort::open(pty.slave_path(), kSettings);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), kPortLocked);
  EXPECT_EQ(plain_open_without_privilege(pty.slave_path()), EBUSY);
  port->close();
  EXPECT_EQ(plain_open_without_privilege(pty.slave_path()), 0);
  EXPECT_TRUE(SerialPort::open(pty.slave_path(), kSettings));
}

TEST(SerialPort, OpenFailuresAreDescribed) {
  auto missing = SerialPort::open("/nonexistent/ttyACM9", kSettings);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory");

  const auto file =
      std::filesystem::temp_directory_path() / ("quillan-not-a-tty-" + std::to_string(getpid()));
  std::FILE* f = std::fopen(file.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  auto not_tty = SerialPort::open(file, kSettings);
  std::filesystem::remove(file);
  ASSERT_FALSE(not_tty);
  EXPECT_EQ(not_tty.error(), "Inappropriate ioctl for device");
}

TEST(SerialPort, ReadsTimesOutAndSeesTheHangUp) {
  PseudoTerminal pty;
  ASSERT_TRUE(pty.ok());
  auto port = SerialPort::open(pty.slave_path(), kSettings);
  ASSERT_TRUE(port) << port.error();

  ReadOutcome outcome;
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(read_text(*port, outcome), "");
  EXPECT_EQ(outcome.status, ReadStatus::TimedOut);
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(90));

  // Bytes pass unchanged: no CR/LF translation, no echo.
  ASSERT_TRUE(pty.write("TAP,1\r\n\x03\xff"));
  std::string got;
  while (got.size() < 9) {
    got += read_text(*port, outcome);
    ASSERT_NE(outcome.status, ReadStatus::Closed);
  }
  EXPECT_EQ(got, "TAP,1\r\n\x03\xff");

  // Unplugging: every later read reports the end instead of returning nothing.
  pty.close_master();
  for (int i = 0; i < 3; ++i) {
    read_text(*port, outcome);
    EXPECT_EQ(outcome.status, ReadStatus::Closed);
  }
}

}  // namespace
}  // namespace orvik_lib::platform_serial

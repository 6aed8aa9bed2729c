#include "platform/serial/posix_serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace orvik_lib::platform_serial {

namespace {

std::string os_error_text(int code) { return std::system_category().message(code); }

bool speed_for(unsigned baud, speed_t& speed) {
  switch (baud) {
    case 9600:
      speed = B9600;
      return true;
    case 19200:
      speed = B19200;
      return true;
    case 38400:
      speed = B38400;
      return true;
    case 57600:
      speed = B57600;
      return true;
    case 115200:
      speed = B115200;
      return true;
    case 230400:
      speed = B230400;
      return true;
    case 460800:
      speed = B460800;
      return true;
    case 921600:
      speed = B921600;
      return true;
    default:
      return false;
  }
}

// Raw bytes, 8 data bits, no parity, one stop bit, no hardware or software flow control.
// Reads never block in the driver (VMIN = VTIME = 0): waiting is done with poll. The
// modem-control lines (DTR, HUPCL) stay as the platform has them.
wexel::Status configure(int fd, speed_t speed) {
  termios tio{};
  if (tcgetattr(fd, &tio) != 0) return wexel::err(os_error_text(errno));
  cfmakeraw(&tio);
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
  tio.c_cflag |= CS8 | CREAD | CLOCAL;
  tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  if (cfsetispeed(&tio, speed) != 0 || cfsetospeed(&tio, speed) != 0) {
    return wexel::err(os_error_text(errno));
  }
  if (tcsetattr(fd, TCSANOW, &tio) != 0) return wexel::err(os_error_text(errno));
  return {};
}

}  // namespace

wexel::Result<SerialPort> SerialPort::open(const std::string& path,
                                           const SerialSettings& settings) {
  speed_t speed{};
  if (!speed_for(settings.baud, speed)) {
    return wexel::err(kUnsupportedBaud + std::to_string(settings.baud));
  }
  // Non-blocking so that opening does not wait for a carrier signal.
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int code = errno;
    // EBUSY: another holder has put the terminal in exclusive mode.
    return wexel::err(code == EBUSY ? std::string(kPortLocked) : os_error_text(code));
  }
  SerialPort port(fd, settings.read_timeout);
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int code = errno;
    return wexel::err(code == EWOULDBLOCK ? std::string(kPortLocked) : os_error_text(code));
  }
  if (auto configured = configure(fd, speed); !configured) return wexel::err(configured.error());
  // Exclusive mode as well: programs that ignore flock cannot open the port while we hold
  // it (only a privileged one still can).
  if (::ioctl(fd, TIOCEXCL) != 0) return wexel::err(os_error_text(errno));
  port.exclusive_ = true;
  return port;
}

SerialPort::SerialPort(SerialPort&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      timeout_(other.timeout_),
      exclusive_(std::exchange(other.exclusive_, false)) {}

SerialPort& SerialPort::operator=(SerialPort&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
    timeout_ = other.timeout_;
    exclusive_ = std::exchange(other.exclusive_, false);
  }
  return *this;
}

SerialPort::~SerialPort() { close(); }

void SerialPort::close() {
  if (fd_ >= 0) {
    // The terminal keeps exclusive mode past our close while another side holds it open
    // (a pseudo-terminal's master, for one): leave it as others may open it again.
    if (exclusive_) (void)::ioctl(fd_, TIOCNXCL);
    ::close(fd_);  // also releases the flock
    fd_ = -1;
    exclusive_ = false;
  }
}

ReadOutcome SerialPort::read(std::span<std::uint8_t> buffer) {
  if (fd_ < 0) return {ReadStatus::Failed, 0, kPortInvalid};
  pollfd p{fd_, POLLIN, 0};
  const int ready = ::poll(&p, 1, static_cast<int>(timeout_.count()));
  if (ready == 0) return {ReadStatus::TimedOut, 0, {}};
  if (ready < 0) {
    // A signal cut the wait short: the caller simply waits again.
    if (errno == EINTR) return {ReadStatus::TimedOut, 0, {}};
    return {ReadStatus::Failed, 0, os_error_text(errno)};
  }
  if (p.revents & POLLNVAL) return {ReadStatus::Failed, 0, kPortInvalid};
  if (p.revents & POLLIN) {
    // Data that arrived before a hang-up is still delivered; the hang-up shows on the
    // next read.
    const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
    if (n > 0) return {ReadStatus::Data, static_cast<std::size_t>(n), {}};
    if (n == 0) return {ReadStatus::Closed, 0, kPortHungUp};
    const int code = errno;
    if (code == EAGAIN || code == EINTR || code == ETIMEDOUT) return {ReadStatus::TimedOut, 0, {}};
    if (code == EIO) return {ReadStatus::Closed, 0, os_error_text(code)};
    return {ReadStatus::Failed, 0, os_error_text(code)};
  }
  if (p.revents & POLLHUP) return {ReadStatus::Closed, 0, kPortHungUp};
  if (p.revents & POLLERR) return {ReadStatus::Failed, 0, os_error_text(EIO)};
  return {ReadStatus::TimedOut, 0, {}};
}

}  // namespace orvik_lib::platform_serial

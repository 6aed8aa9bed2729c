/*
 * Writes two debug files into the log directory: a WAV of the captured samples and a text passed
 * in by the caller. Both writers first get the directory from calibration_log_dir() and then hand
 * a finished byte block to write_whole_file(). They differ on failure: the WAV writer gives up
 * silently, the other returns the error text.
 */
#include "mic_capture/calibration_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <system_error>

#include "mic_capture/texts.h"

namespace orvik_lib::mic_capture {

namespace {

void put_tag(wexel::Bytes& out, std::string_view tag) {
  out.insert(out.end(), tag.begin(), tag.end());
}

template <class Word>
void put_le(wexel::Bytes& out, Word w) {
  // Least significant byte first on any host: 0x01020304 is written as 04 03 02 01.
  for (std::size_t i = 0; i < sizeof(Word); ++i) {
    out.push_back(static_cast<std::uint8_t>(w >> (8 * i)));
  }
}

std::string system_text(int code) {
  return std::error_code(code, std::generic_category()).message();
}

// Creates or truncates the file and writes all of `data` in one go.
wexel::Status write_whole_file(const std::filesystem::path& path, const void* data,
                               std::size_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return wexel::err(system_text(errno));
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    // write() may take fewer bytes than asked, so the loop advances by what was taken; a signal
    // before the first byte gives EINTR and is retried.
    const ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first because close() may overwrite errno.
      const int code = errno;
      ::close(fd);
      return wexel::err(system_text(code));
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only at close, so its result counts too.
  if (::close(fd) != 0) return wexel::err(system_text(errno));
  return {};
}

}  // namespace

std::optional<std::filesystem::path> calibration_log_dir(const LogDir& resolved) {
  if (!resolved) return std::nullopt;
  std::error_code ec;
  std::filesystem::create_directories(*resolved, ec);
  if (ec || !std::filesystem::is_directory(*resolved, ec)) return std::nullopt;
  return *resolved;
}

std::uint32_t wav_sample_rate_field(double sample_rate) {
  if (std::isnan(sample_rate)) return 0;
  const double rounded = std::round(sample_rate);
  // Clamped before the cast, because converting a double outside the range of uint32_t is
  // undefined.
  if (rounded <= 0.0) return 0;
  if (rounded >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(rounded);
}

wexel::Bytes encode_calibration_wav(const SampleStore& samples, double sample_rate) {
  const auto data_size = static_cast<std::uint32_t>(samples.size() * 4);  // modulo 2^32
  const std::uint32_t rate = wav_sample_rate_field(sample_rate);
  wexel::Bytes out;
  out.reserve(44 + samples.size() * 4);
  put_tag(out, "RIFF");
  // Everything after the first 8 bytes: the other 36 header bytes plus the samples. Ten samples
  // give data_size 40, 76 here and a file of 84 bytes.
  put_le<std::uint32_t>(out, 36u + data_size);
  put_tag(out, "WAVE");
  put_tag(out, "fmt ");
  put_le<std::uint32_t>(out, 16);
  put_le<std::uint16_t>(out, 3);  // IEEE float
  put_le<std::uint16_t>(out, 1);  // mono
  put_le<std::uint32_t>(out, rate);
  // Bytes per second, 4 per mono sample: a rate of 48000 gives 192000.
  put_le<std::uint32_t>(out, rate * 4u);
  put_le<std::uint16_t>(out, 4);
  put_le<std::uint16_t>(out, 32);
  put_tag(out, "data");
  put_le<std::uint32_t>(out, data_size);
  samples.for_each_span([&](std::span<const float> span) {
    for (float s : span) put_le(out, std::bit_cast<std::uint32_t>(s));
  });
  return out;
}

void write_calibration_wav(const LogDir& log_dir, const SampleStore& samples, double sample_rate) {
  auto dir = calibration_log_dir(log_dir);
  if (!dir) return;
  const auto bytes = encode_calibration_wav(samples, sample_rate);
  (void)write_whole_file(*dir / kCalibrationWavName, bytes.data(), bytes.size());
}

wexel::Result<wexel::OrderedJson> write_calibration_debug(const LogDir& log_dir,
                                                          const std::string& contents) {
  auto dir = calibration_log_dir(log_dir);
  if (!dir) return wexel::err(std::string(kNoLogDir));
  auto written = write_whole_file(*dir / kCalibrationJsonName, contents.data(), contents.size());
  if (!written) return wexel::err(written.error());
  return wexel::OrderedJson(nullptr);
}

}  // namespace orvik_lib::mic_capture

// The calibration debug files.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>

#include "mic_capture/calibration_files.h"
#include "mic_capture/temp_dir.h"

namespace mc = orvik_lib::mic_capture;
namespace fs = std::filesystem;
using quillan_test::read_file;
using quillan_test::TempDir;

namespace {

// Puts the bytes together lowest first, whatever the host's byte order: 44 ac 00 00 in hex gives
// 44100. Widening each byte before the shift keeps the top byte out of the sign bit of an int.
std::uint32_t u32_at(const wexel::Bytes& b, std::size_t at) {
  std::uint32_t w = 0;
  for (std::size_t i = 0; i < 4; ++i) w |= std::uint32_t{b[at + i]} << (8 * i);
  return w;
}
std::uint16_t u16_at(const wexel::Bytes& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
// Takes exactly four characters, since chunk tags have no terminator. "fmt " therefore includes
// its space.
std::string tag_at(const wexel::Bytes& b, std::size_t at) {
  return std::string(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at) + 4);
}

}  // namespace

TEST(CalibrationWav, HeaderAndSamples) {
  const mc::SampleStore samples = {0.25f, -0.5f};
  const auto wav = mc::encode_calibration_wav(samples, 44100.0);
  ASSERT_EQ(wav.size(), 44u + 8u);
  EXPECT_EQ(tag_at(wav, 0), "RIFF");
  // The RIFF size leaves out the first 8 bytes of the file: 52 - 8 = 44, which is 36 bytes of
  // header plus 8 of samples.
  EXPECT_EQ(u32_at(wav, 4), 36u + 8u);
  EXPECT_EQ(tag_at(wav, 8), "WAVE");
  EXPECT_EQ(tag_at(wav, 12), "fmt ");
  EXPECT_EQ(u32_at(wav, 16), 16u);
  // Format 3 is IEEE float in the WAV format, which is why the samples can be read back exactly
  // below.
  EXPECT_EQ(u16_at(wav, 20), 3u);
  EXPECT_EQ(u16_at(wav, 22), 1u);
  EXPECT_EQ(u32_at(wav, 24), 44100u);
  // Bytes per second: 44100 frames of one 4-byte sample.
  EXPECT_EQ(u32_at(wav, 28), 176400u);
  EXPECT_EQ(u16_at(wav, 32), 4u);
  EXPECT_EQ(u16_at(wav, 34), 32u);
  EXPECT_EQ(tag_at(wav, 36), "data");
  EXPECT_EQ(u32_at(wav, 40), 8u);
  EXPECT_EQ(std::bit_cast<float>(u32_at(wav, 44)), 0.25f);
  EXPECT_EQ(std::bit_cast<float>(u32_at(wav, 48)), -0.5f);

  // No samples still gives a complete header, with a data size of 0.
  const auto empty = mc::encode_calibration_wav({}, 48000.0);
  ASSERT_EQ(empty.size(), 44u);
  EXPECT_EQ(u32_at(empty, 4), 36u);
  EXPECT_EQ(u32_at(empty, 40), 0u);
  EXPECT_EQ(u32_at(empty, 28), 192000u);
}

TEST(CalibrationWav, SampleRateFieldRoundsAndSaturates) {
  // Halves round up, values below zero and NaN become 0, and values too large for 32 bits stop at
  // the maximum. The byte rate behaves differently: at 2e9 it is 8000000000, which wraps to
  // 3705032704.
  struct Case {
    double rate;
    std::uint32_t field;
  } cases[] = {
      {48000.0, 48000},
      {44099.5, 44100},
      {44099.4, 44099},
      {-3.0, 0},
      {std::numeric_limits<double>::quiet_NaN(), 0},
      {5e9, 4294967295u},
      {std::numeric_limits<double>::infinity(), 4294967295u},
  };
  for (const auto& c : cases) EXPECT_EQ(mc::wav_sample_rate_field(c.rate), c.field) << c.rate;
  // The byte rate wraps modulo 2^32.
  EXPECT_EQ(u32_at(mc::encode_calibration_wav({}, 2e9), 28),
            static_cast<std::uint32_t>(8'000'000'000u));
}

TEST(CalibrationFiles, LogDirectoryIsCreatedWithItsParents) {
  TempDir tmp;
  const auto dir = tmp.path() / "state" / "app" / "logs";
  mc::write_calibration_wav(dir, {1.0f}, 48000.0);
  // One sample: 44 + 4 bytes.
  EXPECT_EQ(fs::file_size(dir / "button-calibration-last.wav"), 48u);
  // An unresolved directory writes nothing and reports nothing.
  mc::write_calibration_wav(wexel::err("no home"), {1.0f}, 48000.0);
}

TEST(CalibrationFiles, DebugTextReplacesTheWholeFile) {
  TempDir tmp;
  const auto dir = tmp.path() / "logs";
  auto first = mc::write_calibration_debug(dir, R"({"taps":[1,2,3]})");
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_TRUE(first->is_null());
  // A shorter text after a longer one shows that the old content is cut off and not just
  // overwritten from the start.
  ASSERT_TRUE(mc::write_calibration_debug(dir, "x").ok());
  EXPECT_EQ(read_file(dir / "button-calibration-last.json"), "x");
  ASSERT_TRUE(mc::write_calibration_debug(dir, "").ok());
  EXPECT_EQ(fs::file_size(dir / "button-calibration-last.json"), 0u);
}

TEST(CalibrationFiles, DebugTextFailures) {
  TempDir tmp;
  // Unresolved, or a path that cannot be a folder: "no log dir".
  auto unresolved = mc::write_calibration_debug(wexel::err("no home"), "{}");
  ASSERT_FALSE(unresolved.ok());
  EXPECT_EQ(unresolved.error(), "no log dir");
  // The temporary stream closes at the end of this statement, so the file exists before it is used
  // as a parent folder.
  std::ofstream(tmp.path() / "plain-file") << "x";
  auto blocked = mc::write_calibration_debug(tmp.path() / "plain-file" / "logs", "{}");
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(blocked.error(), "no log dir");
  // A failed write answers the system's text alone.
  fs::create_directories(tmp.path() / "logs" / "button-calibration-last.json");
  // The folder itself is fine here, but a directory already has the file's name, so it is the
  // opening of the file that fails.
  auto failed = mc::write_calibration_debug(tmp.path() / "logs", "{}");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "Is a directory");
}

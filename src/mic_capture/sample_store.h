// The mono samples of a capture, kept in fixed-size chunks. Growing adds a chunk and never
// moves what is already stored, so an append costs the same after an hour of audio as at
// the start: the audio thread, which appends under the capture buffer's lock, is never
// held up by copying the whole capture.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace orvik_lib::mic_capture {

class SampleStore {
 public:
  static constexpr std::size_t kChunkSamples = std::size_t{1} << 16;  // 256 KiB each

  SampleStore() = default;
  SampleStore(std::initializer_list<float> values) {
    for (float v : values) push_back(v);
  }
  SampleStore(SampleStore&& other) noexcept { *this = std::move(other); }
  SampleStore& operator=(SampleStore&& other) noexcept {
    chunks_ = std::move(other.chunks_);
    size_ = std::exchange(other.size_, 0);
    next_ = std::exchange(other.next_, nullptr);
    end_ = std::exchange(other.end_, nullptr);
    other.chunks_.clear();
    return *this;
  }

  // Makes room for `n` samples in all, so the first `n` appends allocate nothing.
  void reserve(std::size_t n) {
    while (capacity() < n) add_chunk();
  }
  void push_back(float v) {
    if (next_ == end_) next_chunk();
    *next_++ = v;
    ++size_;
  }
  // Forgets the samples and keeps the room.
  void clear() {
    size_ = 0;
    next_ = end_ = nullptr;
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::size_t capacity() const { return chunks_.size() * kChunkSamples; }
  const float& operator[](std::size_t i) const {
    return chunks_[i / kChunkSamples][i % kChunkSamples];
  }

  // Calls `f` with the stored samples as consecutive spans, in capture order.
  template <class F>
  void for_each_span(F&& f) const {
    for (std::size_t at = 0; at < size_; at += kChunkSamples) {
      const std::size_t n = size_ - at < kChunkSamples ? size_ - at : kChunkSamples;
      f(std::span<const float>(chunks_[at / kChunkSamples].get(), n));
    }
  }

  std::vector<float> to_vector() const {
    std::vector<float> out;
    out.reserve(size_);
    for_each_span([&](std::span<const float> s) { out.insert(out.end(), s.begin(), s.end()); });
    return out;
  }

 private:
  void add_chunk() { chunks_.push_back(std::make_unique_for_overwrite<float[]>(kChunkSamples)); }
  // Moves the write position to the chunk that the next sample falls in, adding it when
  // it does not exist yet. Called when the current chunk is full (or none is open).
  void next_chunk() {
    const std::size_t chunk = size_ / kChunkSamples;
    if (chunk == chunks_.size()) add_chunk();
    next_ = chunks_[chunk].get();
    end_ = next_ + kChunkSamples;
  }

  std::vector<std::unique_ptr<float[]>> chunks_;
  std::size_t size_ = 0;
  float* next_ = nullptr;  // where the next sample goes, in the open chunk
  float* end_ = nullptr;   // the open chunk's end
};

}  // namespace orvik_lib::mic_capture

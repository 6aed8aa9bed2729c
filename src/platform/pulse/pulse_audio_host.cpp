#include "platform/pulse/pulse_audio_host.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/pulse/own_process.h"
#include "platform/pulse/pulse_connection.h"
#include "platform/pulse/pulse_input_stream.h"

namespace orvik_lib::platform_pulse {

namespace {

using audio_device::InputDevice;
using audio_device::LatencyTerms;
using audio_device::SampleFormat;
using audio_device::StreamConfig;

// Texts of stream set-up failures.
constexpr std::string_view kStreamTypeUnsupported =
    "The requested stream type is not supported by the device.";
constexpr std::string_view kDeviceGone =
    "The requested device is no longer available. For example, it has been unplugged.";
constexpr std::string_view kConfigUnsupported =
    "The requested stream configuration is not supported by the device.";
constexpr std::string_view kBackendErrorPrefix = "A backend-specific error has occurred: ";
constexpr std::string_view kNoMonitor = "the sink has no monitor";

std::string backend_error(std::string_view cause) {
  return std::string(kBackendErrorPrefix) + std::string(cause);
}

struct ServerFacts {
  std::string default_sink;
  std::string default_source;
};

struct DeviceFacts {
  std::string name;
  std::string description;
  pa_sample_spec spec{};
  bool is_monitor = false;
  pa_usec_t latency = 0;
  pa_usec_t configured_latency = 0;
};

template <class T>
struct Query {
  explicit Query(Connection& c) : connection(&c) {}
  Connection* connection;
  std::optional<T> result;
  int error = PA_OK;
  bool done = false;
};

template <class Info>
void on_device_info(pa_context* context, const Info* info, int eol, void* self) {
  auto* q = static_cast<Query<DeviceFacts>*>(self);
  if (eol < 0) {
    q->error = pa_context_errno(context);
  } else if (info != nullptr) {
    DeviceFacts f;
    f.name = info->name ? info->name : "";
    f.description = info->description ? info->description : "";
    f.spec = info->sample_spec;
    f.latency = info->latency;
    f.configured_latency = info->configured_latency;
    if constexpr (std::is_same_v<Info, pa_source_info>) {
      f.is_monitor = info->monitor_of_sink != PA_INVALID_INDEX;
    }
    q->result = std::move(f);
    return;
  }
  q->connection->finish(q->done);
}

// A sink as a recording of what it plays needs it: its monitor.
struct SinkFacts {
  std::string monitor;
};

void on_sink_facts(pa_context* context, const pa_sink_info* info, int eol, void* self) {
  auto* q = static_cast<Query<SinkFacts>*>(self);
  if (eol < 0) {
    q->error = pa_context_errno(context);
  } else if (info != nullptr) {
    q->result = SinkFacts{info->monitor_source_name ? info->monitor_source_name : ""};
    return;
  }
  q->connection->finish(q->done);
}

void on_server_info(pa_context*, const pa_server_info* info, void* self) {
  auto* q = static_cast<Query<ServerFacts>*>(self);
  if (info != nullptr) {
    q->result = ServerFacts{info->default_sink_name ? info->default_sink_name : "",
                            info->default_source_name ? info->default_source_name : ""};
  }
  q->connection->finish(q->done);
}

// What the server holds for the playback streams of this program: each stream, and the most
// audio held for any one.
struct OwnPlaybackFacts {
  std::optional<pa_usec_t> most_buffered;
  std::vector<audio_device::OwnPlayback> streams;
};

// The process a playback stream's client says it runs in, if it says.
std::optional<pid_t> process_of(const pa_sink_input_info& info) {
  const char* text =
      info.proplist ? pa_proplist_gets(info.proplist, PA_PROP_APPLICATION_PROCESS_ID) : nullptr;
  if (text == nullptr) return std::nullopt;
  const std::string_view digits(text);
  pid_t pid = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  if (ec != std::errc() || end != digits.data() + digits.size() || pid <= 0) return std::nullopt;
  return pid;
}

void on_sink_input(pa_context* context, const pa_sink_input_info* info, int eol, void* self) {
  auto* q = static_cast<Query<OwnPlaybackFacts>*>(self);
  if (eol < 0) {
    q->error = pa_context_errno(context);
  } else if (info != nullptr) {
    if (!q->result) q->result = OwnPlaybackFacts{};
    const auto pid = process_of(*info);
    if (pid && is_own_process(*pid)) {
      q->result->most_buffered = std::max(q->result->most_buffered.value_or(0), info->buffer_usec);
      audio_device::OwnPlayback stream;
      stream.stream = info->index;
      stream.sink = info->sink;
      stream.gain = info->mute ? 0.0 : pa_sw_volume_to_linear(pa_cvolume_max(&info->volume));
      q->result->streams.push_back(std::move(stream));
    }
    return;
  } else if (!q->result) {
    q->result = OwnPlaybackFacts{};
  }
  q->connection->finish(q->done);
}

// The names of the sinks, by index.
using SinkNames = std::map<std::uint32_t, std::string>;

void on_sink_name(pa_context* context, const pa_sink_info* info, int eol, void* self) {
  auto* q = static_cast<Query<SinkNames>*>(self);
  if (eol < 0) {
    q->error = pa_context_errno(context);
  } else if (info != nullptr) {
    if (!q->result) q->result = SinkNames{};
    (*q->result)[info->index] = info->name ? info->name : "";
    return;
  } else if (!q->result) {
    q->result = SinkNames{};
  }
  q->connection->finish(q->done);
}

// Either facts, or the server's error code (PA_ERR_NOENTITY for a missing device).
template <class T>
using Answer = wexel::Result<T, int>;

// Why a request got no answer: the connection ended, or the server let the limit pass.
int unanswered(const Connection& c) {
  return c.failed() ? PA_ERR_CONNECTIONTERMINATED : PA_ERR_TIMEOUT;
}

Answer<ServerFacts> query_server(Connection& c) {
  Query<ServerFacts> q(c);
  const bool done =
      c.run([&](pa_context* ctx) { return pa_context_get_server_info(ctx, &on_server_info, &q); },
            q.done);
  if (!done) return wexel::err(unanswered(c));
  if (!q.result) return wexel::err(PA_ERR_UNKNOWN);
  return *q.result;
}

Answer<OwnPlaybackFacts> query_own_playback(Connection& c) {
  Query<OwnPlaybackFacts> q(c);
  const bool done = c.run(
      [&](pa_context* ctx) { return pa_context_get_sink_input_info_list(ctx, &on_sink_input, &q); },
      q.done);
  if (!done) return wexel::err(unanswered(c));
  if (q.error != PA_OK) return wexel::err(q.error);
  if (!q.result) return wexel::err(PA_ERR_UNKNOWN);
  return *q.result;
}

Answer<SinkNames> query_sink_names(Connection& c) {
  Query<SinkNames> q(c);
  const bool done =
      c.run([&](pa_context* ctx) { return pa_context_get_sink_info_list(ctx, &on_sink_name, &q); },
            q.done);
  if (!done) return wexel::err(unanswered(c));
  if (q.error != PA_OK) return wexel::err(q.error);
  if (!q.result) return wexel::err(PA_ERR_UNKNOWN);
  return *q.result;
}

Answer<SinkFacts> query_sink_facts(Connection& c, std::uint32_t index) {
  Query<SinkFacts> q(c);
  const bool done = c.run(
      [&](pa_context* ctx) {
        return pa_context_get_sink_info_by_index(ctx, index, &on_sink_facts, &q);
      },
      q.done);
  if (!done) return wexel::err(unanswered(c));
  if (q.error != PA_OK) return wexel::err(q.error);
  if (!q.result) return wexel::err(PA_ERR_NOENTITY);
  return *q.result;
}

Answer<DeviceFacts> query_source(Connection& c, const std::string& name) {
  Query<DeviceFacts> q(c);
  const bool done = c.run(
      [&](pa_context* ctx) {
        return pa_context_get_source_info_by_name(ctx, name.c_str(),
                                                  &on_device_info<pa_source_info>, &q);
      },
      q.done);
  if (!done) return wexel::err(unanswered(c));
  if (q.error != PA_OK) return wexel::err(q.error);
  if (!q.result) return wexel::err(PA_ERR_NOENTITY);
  return *q.result;
}

Answer<DeviceFacts> query_sink(Connection& c, const std::string& name) {
  Query<DeviceFacts> q(c);
  const bool done = c.run(
      [&](pa_context* ctx) {
        return pa_context_get_sink_info_by_name(ctx, name.c_str(), &on_device_info<pa_sink_info>,
                                                &q);
      },
      q.done);
  if (!done) return wexel::err(unanswered(c));
  if (q.error != PA_OK) return wexel::err(q.error);
  if (!q.result) return wexel::err(PA_ERR_NOENTITY);
  return *q.result;
}

std::uint32_t usec_to_frames(pa_usec_t usec, std::uint32_t rate) {
  const auto frames = usec * rate / PA_USEC_PER_SEC;
  return frames > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(frames);
}

// The formats a microphone is taken in: packed 16- and 32-bit integer and 32-bit float.
// Any other (8-bit, 24-bit, a-law, mu-law) is refused as a stream type the device does not
// support.
std::optional<SampleFormat> sample_format_of(pa_sample_format_t format) {
  switch (format) {
    case PA_SAMPLE_S16LE:
    case PA_SAMPLE_S16BE:
      return SampleFormat::I16;
    case PA_SAMPLE_S32LE:
    case PA_SAMPLE_S32BE:
      return SampleFormat::I32;
    case PA_SAMPLE_FLOAT32LE:
    case PA_SAMPLE_FLOAT32BE:
      return SampleFormat::F32;
    default:
      return std::nullopt;
  }
}

// The stream format for a configuration, in this machine's byte order.
std::optional<pa_sample_format_t> stream_format_of(SampleFormat format) {
  switch (format) {
    case SampleFormat::U8:
      return PA_SAMPLE_U8;
    case SampleFormat::I16:
      return PA_SAMPLE_S16NE;
    case SampleFormat::I24:
      return PA_SAMPLE_S24NE;
    case SampleFormat::I32:
      return PA_SAMPLE_S32NE;
    case SampleFormat::F32:
      return PA_SAMPLE_FLOAT32NE;
    default:
      return std::nullopt;
  }
}

// The input configuration of a source as found, or why none can be taken.
wexel::Result<StreamConfig> config_of(const DeviceFacts& source) {
  auto format = sample_format_of(source.spec.format);
  if (!format) return wexel::err(std::string(kStreamTypeUnsupported));
  return StreamConfig{source.spec.channels, source.spec.rate, *format};
}

// The record stream's own latency already covers the source's latency and its port
// offset: no term of the source is left to add.
LatencyTerms input_terms_of(const DeviceFacts& source) {
  return LatencyTerms{static_cast<double>(source.spec.rate), 0, 0, 0, 0};
}

class PulseAudioHost final : public audio_device::AudioHost {
 public:
  using Link = wexel::Result<std::shared_ptr<Connection>>;

  wexel::Result<std::optional<InputDevice>> default_input() override {
    return with_connection([&](Link& c) -> wexel::Result<std::optional<InputDevice>> {
      if (!c) return wexel::err(c.error());
      auto server = query_server(**c);
      if (!server) return wexel::err(failure(*c, server.error()));
      if (server->default_source.empty()) return std::optional<InputDevice>();
      auto source = query_source(**c, server->default_source);
      if (!source) {
        if (source.error() == PA_ERR_NOENTITY) return std::optional<InputDevice>();
        return wexel::err(failure(*c, source.error()));
      }
      // A sink's monitor hears what is played, not the room.
      if (source->is_monitor) return std::optional<InputDevice>();
      // Everything a capture needs to know of the source comes with this one answer.
      return std::optional<InputDevice>(InputDevice{source->name, source->description,
                                                    config_of(*source), input_terms_of(*source)});
    });
  }

  std::optional<LatencyTerms> input_latency_terms(const InputDevice& device) override {
    if (device.found_latency) return device.found_latency;
    return with_connection([&](Link& c) -> std::optional<LatencyTerms> {
      if (!c) return std::nullopt;
      auto source = query_source(**c, device.id);
      if (!source) {
        (void)failure(*c, source.error());
        return std::nullopt;
      }
      return input_terms_of(*source);
    });
  }

  wexel::Result<StreamConfig> default_input_config(const InputDevice& device) override {
    if (device.found_config) return *device.found_config;
    return with_connection([&](Link& c) -> wexel::Result<StreamConfig> {
      if (!c) return wexel::err(backend_error(c.error()));
      auto source = query_source(**c, device.id);
      if (!source) {
        if (source.error() == PA_ERR_NOENTITY) return wexel::err(std::string(kDeviceGone));
        return wexel::err(backend_error(failure(*c, source.error())));
      }
      return config_of(*source);
    });
  }

  wexel::Result<std::unique_ptr<audio_device::InputStream>> build_input_stream(
      const InputDevice& device, const StreamConfig& config, audio_device::InputDataFn on_data,
      audio_device::InputErrorFn on_error) override {
    using Built = wexel::Result<std::unique_ptr<audio_device::InputStream>>;
    auto format = stream_format_of(config.format);
    pa_sample_spec spec{};
    spec.format = format.value_or(PA_SAMPLE_INVALID);
    spec.rate = config.sample_rate;
    spec.channels = static_cast<std::uint8_t>(config.channels);
    if (!format || config.channels > PA_CHANNELS_MAX || !pa_sample_spec_valid(&spec)) {
      return wexel::err(std::string(kConfigUnsupported));
    }
    return with_connection([&](Link& c) -> Built {
      if (!c) return wexel::err(backend_error(c.error()));
      auto stream = std::make_unique<PulseInputStream>(*c, spec, on_data, on_error);
      auto started = stream->start(device.id);
      if (!started) {
        switch (started.error()) {
          case PA_ERR_NOTSUPPORTED:
          case PA_ERR_INVALID:
            return wexel::err(std::string(kConfigUnsupported));
          case PA_ERR_TIMEOUT:
            return wexel::err(backend_error(failure(*c, PA_ERR_TIMEOUT)));
          default:
            return wexel::err(std::string(kDeviceGone));
        }
      }
      return std::unique_ptr<audio_device::InputStream>(std::move(stream));
    });
  }

  std::optional<LatencyTerms> output_latency_terms() override {
    auto sink = default_sink();
    if (!sink) return std::nullopt;
    const auto rate = sink->spec.rate;
    // The sink's buffer as configured for its streams (its current fill without one).
    const pa_usec_t buffer =
        sink->configured_latency != 0 ? sink->configured_latency : sink->latency;
    return LatencyTerms{static_cast<double>(rate), 0, 0, usec_to_frames(buffer, rate), 0};
  }

  // One snapshot: what the server holds rises at each write of the stream and falls as the
  // sink plays it, so a caller that wants its top asks again over a while.
  std::optional<double> own_playback_buffer_ms() override {
    const auto own = own_playback();
    if (!own || !own->most_buffered) return std::nullopt;  // no stream of ours, or no server
    return static_cast<double>(*own->most_buffered) / 1000.0;
  }

  wexel::Result<std::vector<audio_device::OwnPlayback>> own_playbacks() override {
    using Listed = wexel::Result<std::vector<audio_device::OwnPlayback>>;
    return with_connection([&](Link& c) -> Listed {
      if (!c) return wexel::err(c.error());
      auto own = query_own_playback(**c);
      if (!own) return wexel::err(failure(*c, own.error()));
      if (own->streams.empty()) return std::vector<audio_device::OwnPlayback>();
      auto names = query_sink_names(**c);
      if (!names) return wexel::err(failure(*c, names.error()));
      auto streams = std::move(own->streams);
      for (auto& stream : streams) {
        const auto name = names->find(stream.sink);
        if (name != names->end()) stream.sink_name = name->second;
      }
      std::sort(streams.begin(), streams.end(),
                [](const auto& a, const auto& b) { return a.stream < b.stream; });
      return streams;
    });
  }

  // The recording's stream timing (see PulseInputStream) tells when each buffer is heard: a
  // record stream on a sink's monitor counts the sink's latency at that moment, and a filter
  // sink's latency counts its master's.
  wexel::Result<std::unique_ptr<audio_device::InputStream>> record_own_playback(
      const audio_device::OwnPlayback& playback, std::uint32_t rate_hz,
      audio_device::InputDataFn on_data, audio_device::InputErrorFn on_error) override {
    using Made = wexel::Result<std::unique_ptr<audio_device::InputStream>>;
    return with_connection([&](Link& c) -> Made {
      if (!c) return wexel::err(backend_error(c.error()));
      auto sink = query_sink_facts(**c, playback.sink);
      if (!sink) return wexel::err(backend_error(failure(*c, sink.error())));
      if (sink->monitor.empty()) return wexel::err(std::string(kNoMonitor));
      pa_sample_spec spec{};
      spec.format = PA_SAMPLE_FLOAT32NE;
      spec.rate = rate_hz;
      spec.channels = 1;
      auto recorder = std::make_unique<PulseInputStream>(*c, spec, on_data, on_error);
      auto started = recorder->start(sink->monitor, kStreamStartLimit, playback.stream);
      if (!started) return wexel::err(backend_error(failure(*c, started.error())));
      return std::unique_ptr<audio_device::InputStream>(std::move(recorder));
    });
  }

  std::optional<std::string> default_output_name() override {
    auto sink = default_sink();
    if (!sink) return std::nullopt;
    return sink->description.empty() ? sink->name : sink->description;
  }

 private:
  std::optional<OwnPlaybackFacts> own_playback() {
    return with_connection([&](Link& c) -> std::optional<OwnPlaybackFacts> {
      if (!c) return std::nullopt;
      auto own = query_own_playback(**c);
      if (!own) {
        (void)failure(*c, own.error());
        return std::nullopt;
      }
      return *own;
    });
  }

  std::optional<DeviceFacts> default_sink() {
    return with_connection([&](Link& c) -> std::optional<DeviceFacts> {
      if (!c) return std::nullopt;
      auto server = query_server(**c);
      if (!server) {
        (void)failure(*c, server.error());
        return std::nullopt;
      }
      if (server->default_sink.empty()) return std::nullopt;
      auto sink = query_sink(**c, server->default_sink);
      if (!sink) {
        (void)failure(*c, sink.error());
        return std::nullopt;
      }
      return *sink;
    });
  }

  // Runs `request` on the host's connection, and once more on a new one when the
  // connection ended during the request: a restarted server is only noticed by the
  // first request that reaches the old one, which must not answer for the new one.
  template <class Request>
  std::invoke_result_t<Request&, Link&> with_connection(Request request) {
    auto c = connection();
    auto result = request(c);
    if (c && (*c)->failed()) {
      auto again = connection();
      return request(again);
    }
    return result;
  }

  // The host's one connection. A failed or ended one is replaced by a new attempt, which
  // is waited for up to the connect limit. An attempt that the server left unanswered
  // that long is not waited for again: later calls fail at once until it completes or
  // fails, so a server that hangs holds up one call, not every call.
  wexel::Result<std::shared_ptr<Connection>> connection() {
    std::shared_ptr<Connection> c;
    bool patient = false;
    {
      std::lock_guard lock(lock_);
      if (connection_ && connection_->failed()) connection_.reset();
      if (!connection_) {
        auto started = Connection::start();
        if (!started) return wexel::err(started.error());
        connection_ = *started;
        patient_ = true;
      }
      c = connection_;
      patient = patient_;
    }
    if (c->usable()) return c;
    if (patient && c->wait_ready(kConnectLimit)) return c;
    {
      std::lock_guard lock(lock_);
      if (connection_ == c && !c->failed()) patient_ = false;
    }
    return wexel::err(c->error_text());
  }

  // The text of a failed request on `c`. A request that the server left unanswered
  // until its limit marks the server as hung: the connection is given up for a fresh
  // attempt, which later calls do not wait for (see connection()).
  std::string failure(const std::shared_ptr<Connection>& c, int code) {
    if (code == PA_ERR_TIMEOUT) {
      std::lock_guard lock(lock_);
      if (connection_ == c) {
        auto fresh = Connection::start();
        if (fresh) {
          connection_ = *fresh;
          patient_ = false;
        } else {
          connection_.reset();
        }
      }
    }
    return pa_strerror(code);
  }

  std::mutex lock_;
  std::shared_ptr<Connection> connection_;
  bool patient_ = true;  // whether a call waits for connection_ to become ready
};

}  // namespace

std::shared_ptr<audio_device::AudioHost> make_pulse_audio_host() {
  return std::make_shared<PulseAudioHost>();
}

std::shared_ptr<audio_device::AudioHost> shared_pulse_audio_host() {
  static const std::shared_ptr<audio_device::AudioHost> host = make_pulse_audio_host();
  return host;
}

}  // namespace orvik_lib::platform_pulse

/*
 * Captures sound through the PulseAudio threaded main loop. A context connects and, once ready,
 * subscribes to events, lists the sinks' monitor sources and asks for the default sink; that
 * answer opens the record stream, whose fragments of interleaved stereo floats go to onPacket.
 * Failures arm one retry timer that reconnects the context or reopens the stream. Except sources_
 * (under listMu_) and streaming_ (atomic), members are touched only on the loop's thread or with
 * its lock held.
 */
#include "lighting/platform/pulse_audio_capture.h"

#include <pulse/pulseaudio.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

namespace brumkey {

namespace {

class PulseCapture final : public AudioCapture {
 public:
  PulseCapture(PulseCaptureOptions options, AudioPacketFn onPacket, std::function<void()> onSourcesChanged)
      : options_(std::move(options)), onPacket_(std::move(onPacket)), onSources_(std::move(onSourcesChanged)) {
    if (options_.fragmentMs < 1) options_.fragmentMs = 1;
    if (options_.sampleRate < 8000) options_.sampleRate = 8000;
    if (options_.retryMs < 10) options_.retryMs = 10;
    // The default entry, with an empty name, heads the list before any server answers, and
    // PublishSources keeps it first.
    sources_.push_back({"", kDefaultLoopbackDevice});
    ml_ = pa_threaded_mainloop_new();
    // Without a main loop the public methods return early or report this initial state, and
    // nothing ever streams.
    if (!ml_) return;
    api_ = pa_threaded_mainloop_get_api(ml_);
    Connect();
    // A loop that cannot start leaves ml_ null, the same inert state as above.
    if (pa_threaded_mainloop_start(ml_) < 0) {
      Teardown();
      pa_threaded_mainloop_free(ml_);
      ml_ = nullptr;
    }
  }

  ~PulseCapture() override {
    if (!ml_) return;
    pa_threaded_mainloop_lock(ml_);
    Teardown();
    pa_threaded_mainloop_unlock(ml_);
    pa_threaded_mainloop_stop(ml_);
    pa_threaded_mainloop_free(ml_);
  }

  void SetSource(const std::string& name) override {
    if (!ml_) return;
    // The loop's lock cannot be taken again from its own thread, so a call from inside a callback
    // skips it.
    const bool inLoop = pa_threaded_mainloop_in_thread(ml_);
    if (!inLoop) pa_threaded_mainloop_lock(ml_);
    if (wanted_ != name) {
      wanted_ = name;
      // Before the context is ready, the new name only waits in wanted_, and the stream opened
      // after the server info uses it.
      if (ctx_ && pa_context_get_state(ctx_) == PA_CONTEXT_READY) OpenStream();
    }
    if (!inLoop) pa_threaded_mainloop_unlock(ml_);
  }

  std::vector<AudioSource> Sources() const override {
    std::lock_guard lock(listMu_);
    return sources_;
  }

  bool Streaming() const override { return streaming_.load(); }
  int SampleRate() const override { return options_.sampleRate; }

 private:
  // --- all below runs with the main loop locked, or on its thread ---------
  void Connect() {
    ctx_ = pa_context_new(api_, "Brumkey");
    if (!ctx_) return ScheduleRepair();
    pa_context_set_state_callback(ctx_, &PulseCapture::ContextState, this);
    pa_context_set_subscribe_callback(ctx_, &PulseCapture::Event, this);
    const char* server = options_.server.empty() ? nullptr : options_.server.c_str();
    // NOAUTOSPAWN keeps a missing server from being started, and a failed connect waits retryMs.
    if (pa_context_connect(ctx_, server, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      DropContext();
      ScheduleRepair();
    }
  }

  void DropStream() {
    streaming_ = false;
    if (!stream_) return;
    // Callbacks are cleared first so nothing reaches this object for a stream being released; only
    // a stream still creating or ready is disconnected.
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    if (pa_stream_get_state(stream_) == PA_STREAM_READY || pa_stream_get_state(stream_) == PA_STREAM_CREATING)
      pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
  }

  void DropContext() {
    DropStream();
    if (!ctx_) return;
    pa_context_set_state_callback(ctx_, nullptr, nullptr);
    pa_context_set_subscribe_callback(ctx_, nullptr, nullptr);
    pa_context_disconnect(ctx_);
    pa_context_unref(ctx_);
    ctx_ = nullptr;
  }

  void Teardown() {
    // closing_ is set first because ScheduleRepair, Repair and ServerInfo all stop on it.
    closing_ = true;
    if (repair_) {
      api_->time_free(repair_);
      repair_ = nullptr;
    }
    DropContext();
  }

  void ScheduleRepair() {
    if (closing_) return;
    timeval tv;
    pa_gettimeofday(&tv);
    // retryMs is in milliseconds and the timer in microseconds, so 2000 ms is 2,000,000 µs. One
    // timer is reused, and a later failure only moves its deadline.
    pa_timeval_add(&tv, static_cast<pa_usec_t>(options_.retryMs) * 1000);
    if (repair_)
      api_->time_restart(repair_, &tv);
    else
      repair_ = api_->time_new(api_, &tv, &PulseCapture::RepairDue, this);
  }

  // Objects are released here rather than inside their own callbacks.
  void Repair() {
    if (closing_) return;
    // A context that is not ready is rebuilt from scratch, while a ready one only needs its stream
    // reopened.
    if (!ctx_ || pa_context_get_state(ctx_) != PA_CONTEXT_READY) {
      DropContext();
      Connect();
      return;
    }
    if (!stream_ || pa_stream_get_state(stream_) != PA_STREAM_READY) OpenStream();
  }

  bool Known(const std::string& name) const {
    std::lock_guard lock(listMu_);
    for (const AudioSource& s : sources_)
      if (!s.name.empty() && s.name == name) return true;
    return false;
  }

  void OpenStream() {
    DropStream();
    if (!ctx_) return;
    const pa_sample_spec format{PA_SAMPLE_FLOAT32LE, static_cast<uint32_t>(options_.sampleRate), 2};
    stream_ = pa_stream_new(ctx_, "music", &format, nullptr);
    if (!stream_) return ScheduleRepair();
    pa_stream_set_state_callback(stream_, &PulseCapture::StreamState, this);
    pa_stream_set_read_callback(stream_, &PulseCapture::Readable, this);
    pa_buffer_attr attr;
    std::memset(&attr, 0xFF, sizeof attr);  // server defaults, except:
    // The fragment is fragmentMs of audio in bytes: 10 ms at 48000 Hz is 480 frames of 8 bytes,
    // which is 3840 bytes.
    attr.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(static_cast<pa_usec_t>(options_.fragmentMs) * 1000, &format));
    // A chosen device that is gone falls back to the default.
    const std::string target = !wanted_.empty() && Known(wanted_) ? wanted_ : "@DEFAULT_MONITOR@";
    // ADJUST_LATENCY makes the fragment size the latency aimed at. DONT_MOVE lets a vanished
    // device fail the stream instead of the server moving it, and StreamState turns that failure
    // into a reopen.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(stream_, target.c_str(), &attr, flags) < 0) {
      DropStream();
      ScheduleRepair();
    }
  }

  void AskServer() {
    if (pa_operation* op = pa_context_get_server_info(ctx_, &PulseCapture::ServerInfo, this)) pa_operation_unref(op);
  }

  void AskSources() {
    listing_.clear();
    if (pa_operation* op = pa_context_get_source_info_list(ctx_, &PulseCapture::SourceInfo, this))
      pa_operation_unref(op);
  }

  void PublishSources(std::vector<AudioSource> list) {
    list.insert(list.begin(), AudioSource{"", kDefaultLoopbackDevice});
    {
      std::lock_guard lock(listMu_);
      // An unchanged list, compared by name and description in order, raises no notification; a
      // changed one is announced after listMu_ is released, so onSources_ may call Sources.
      if (list.size() == sources_.size()) {
        bool same = true;
        for (size_t i = 0; i < list.size() && same; ++i)
          same = list[i].name == sources_[i].name && list[i].description == sources_[i].description;
        if (same) return;
      }
      sources_ = std::move(list);
    }
    if (onSources_) onSources_();
  }

  // --- callbacks ----------------------------------------------------------
  static void RepairDue(pa_mainloop_api*, pa_time_event*, const timeval*, void* self) {
    static_cast<PulseCapture*>(self)->Repair();
  }

  static void ContextState(pa_context* c, void* p) {
    auto* self = static_cast<PulseCapture*>(p);
    switch (pa_context_get_state(c)) {
      case PA_CONTEXT_READY: {
        // Server events report default-sink changes, and source events report devices.
        const auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SOURCE);
        if (pa_operation* op = pa_context_subscribe(c, mask, nullptr, nullptr)) pa_operation_unref(op);
        self->defaultSink_.clear();
        self->AskSources();
        self->AskServer();
        break;
      }
      case PA_CONTEXT_FAILED:
      case PA_CONTEXT_TERMINATED:
        self->streaming_ = false;
        // A lost server shrinks the published list to the default entry.
        self->PublishSources({});
        self->ScheduleRepair();
        break;
      default: break;
    }
  }

  static void Event(pa_context*, pa_subscription_event_type_t type, uint32_t, void* p) {
    auto* self = static_cast<PulseCapture*>(p);
    const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    if (facility == PA_SUBSCRIPTION_EVENT_SERVER) self->AskServer();
    if (facility == PA_SUBSCRIPTION_EVENT_SOURCE &&
        (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) != PA_SUBSCRIPTION_EVENT_CHANGE)
      self->AskSources();
  }

  static void ServerInfo(pa_context*, const pa_server_info* info, void* p) {
    auto* self = static_cast<PulseCapture*>(p);
    if (!info || self->closing_) return;
    const std::string sink = info->default_sink_name ? info->default_sink_name : "";
    const bool changed = sink != self->defaultSink_;
    self->defaultSink_ = sink;
    // The default entry follows the new sink; a chosen device stays.
    const bool following = self->wanted_.empty() || !self->Known(self->wanted_);
    // Without a stream, any answer opens one. Otherwise only a changed default sink does, and only
    // while following it: a switch from sink A to B reopens the stream on B's monitor.
    if (!self->stream_ || (changed && following)) self->OpenStream();
  }

  static void SourceInfo(pa_context*, const pa_source_info* info, int eol, void* p) {
    auto* self = static_cast<PulseCapture*>(p);
    // Any nonzero eol ends the listing and publishes what was collected.
    if (eol) {
      self->PublishSources(std::move(self->listing_));
      self->listing_.clear();
      return;
    }
    // Only monitor sources are listed, and a missing description falls back to the name.
    if (info && info->monitor_of_sink != PA_INVALID_INDEX && info->name)
      self->listing_.push_back({info->name, info->description ? info->description : info->name});
  }

  static void StreamState(pa_stream* s, void* p) {
    auto* self = static_cast<PulseCapture*>(p);
    switch (pa_stream_get_state(s)) {
      case PA_STREAM_READY: self->streaming_ = true; break;
      case PA_STREAM_FAILED:
      case PA_STREAM_TERMINATED:
        // The device went away: reopen (falling back to the default) later.
        self->streaming_ = false;
        self->ScheduleRepair();
        break;
      default: break;
    }
  }

  static void Readable(pa_stream* s, size_t, void* p) {
    auto* self = static_cast<PulseCapture*>(p);
    for (;;) {
      const void* data = nullptr;
      size_t bytes = 0;
      // A failed peek or an empty buffer ends the drain.
      if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0) return;
      if (data && self->onPacket_) {  // no data: a hole, skipped
        const size_t count = bytes / sizeof(float);
        // Misaligned data is copied into scratch_, which is reused between fragments, so onPacket
        // only gets float-aligned values.
        if (reinterpret_cast<uintptr_t>(data) % alignof(float) == 0) {
          self->onPacket_(static_cast<const float*>(data), count);
        } else {
          self->scratch_.resize(count);
          std::memcpy(self->scratch_.data(), data, count * sizeof(float));
          self->onPacket_(self->scratch_.data(), count);
        }
      }
      // Every peeked fragment, holes included, is dropped; otherwise the next peek would return it
      // again.
      pa_stream_drop(s);
    }
  }

  PulseCaptureOptions options_;
  AudioPacketFn onPacket_;
  std::function<void()> onSources_;
  pa_threaded_mainloop* ml_ = nullptr;
  pa_mainloop_api* api_ = nullptr;
  pa_context* ctx_ = nullptr;
  pa_stream* stream_ = nullptr;
  pa_time_event* repair_ = nullptr;
  bool closing_ = false;
  // Empty means the stream follows the default monitor.
  std::string wanted_;
  std::string defaultSink_;
  std::vector<AudioSource> listing_;
  std::vector<float> scratch_;
  std::atomic<bool> streaming_{false};
  mutable std::mutex listMu_;
  std::vector<AudioSource> sources_;
};

}  // namespace

std::unique_ptr<AudioCapture> OpenPulseAudioCapture(PulseCaptureOptions options, AudioPacketFn onPacket,
                                                    std::function<void()> onSourcesChanged) {
  return std::make_unique<PulseCapture>(std::move(options), std::move(onPacket), std::move(onSourcesChanged));
}

}  // namespace brumkey

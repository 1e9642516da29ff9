// PulseAudio's simple API fits the blocking worker: one connection and one playback
// stream per pass. Writes go out in pieces of 10 ms so that a stop is seen between
// two of them; the stream's target buffer is kept short so that a new sound is heard
// soon after it was asked for.
#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "host/audio/audio_output.h"

namespace host::audio {
namespace {

constexpr unsigned kBufferMs = 100;  // target fill of the server-side buffer
constexpr unsigned kPieceMs = 10;    // one write; a stop waits at most about this long
constexpr auto kPoll = std::chrono::milliseconds(5);
constexpr pa_usec_t kDrainTailUs = 20000;

// The frames of the server-side buffer the stream asks for.
std::uint32_t bufferFramesAt(unsigned sampleRate) { return sampleRate * kBufferMs / 1000; }

class PulseAudioOutput : public AudioOutput {
 public:
  ~PulseAudioOutput() override { close(); }

  bool open(unsigned sampleRate, long* code) override {
    close();
    pa_sample_spec sampleFormat{};
    sampleFormat.format = PA_SAMPLE_S16LE;
    sampleFormat.rate = sampleRate;
    sampleFormat.channels = 2;
    if (!pa_sample_spec_valid(&sampleFormat)) {
      if (code) *code = PA_ERR_INVALID;
      return false;
    }
    rate_ = sampleRate;
    const std::uint32_t frameBytes = 4;
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = bufferFramesAt(sampleRate) * frameBytes;
    // Start as soon as one piece is there: a short sound must not wait for a full buffer.
    attr.prebuf = std::max(1u, sampleRate * kPieceMs / 1000) * frameBytes;
    attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(-1);
    int error = 0;
    stream_ = pa_simple_new(nullptr, "vorlenta", PA_STREAM_PLAYBACK, nullptr, "sound", &sampleFormat, nullptr, &attr,
                            &error);
    if (!stream_) {
      if (code) *code = error;
      return false;
    }
    return true;
  }

  std::uint32_t bufferFrames() const override { return bufferFramesAt(rate_); }

  bool write(const std::int16_t* frames, std::size_t count, const std::atomic<bool>& stop, long* code) override {
    if (!stream_) return false;
    const std::size_t piece = std::max<std::size_t>(1, rate_ * kPieceMs / 1000);
    while (count > 0) {
      if (stop.load()) return true;
      const std::size_t n = std::min(count, piece);
      int error = 0;
      if (pa_simple_write(stream_, frames, n * 4, &error) < 0) {
        if (code) *code = error;
        return false;
      }
      frames += n * 2;
      count -= n;
    }
    return true;
  }

  bool drain(const std::atomic<bool>& stop, long* code) override {
    if (!stream_) return false;
    // Poll the latency so that a stop still ends the wait; the last stretch (about
    // the device's own latency) goes through the blocking drain. A latency that no
    // longer falls (a device with a long latency, a stalled stream) ends the polling.
    pa_usec_t previous = static_cast<pa_usec_t>(-1);
    int stalled = 0;
    while (!stop.load()) {
      int error = 0;
      const pa_usec_t latency = pa_simple_get_latency(stream_, &error);
      if (latency == static_cast<pa_usec_t>(-1)) {
        if (code) *code = error;
        return false;
      }
      if (latency <= kDrainTailUs) break;
      stalled = latency >= previous ? stalled + 1 : 0;
      if (stalled >= 10) break;
      previous = latency;
      std::this_thread::sleep_for(kPoll);
    }
    if (stop.load()) return true;
    int error = 0;
    if (pa_simple_drain(stream_, &error) < 0) {
      if (code) *code = error;
      return false;
    }
    return true;
  }

  void close() override {
    if (!stream_) return;
    int error = 0;
    pa_simple_flush(stream_, &error);
    pa_simple_free(stream_);
    stream_ = nullptr;
  }

 private:
  pa_simple* stream_ = nullptr;
  unsigned rate_ = 44100;
};

}  // namespace

std::unique_ptr<AudioOutput> createPulseAudioOutput() { return std::make_unique<PulseAudioOutput>(); }

}  // namespace host::audio

#pragma once
// The output stream of the players that decode on a worker thread: 16-bit stereo
// frames at the sound's own rate (the sound server converts to the device's rate).
// One stream per pass, opened, written, drained and closed on that worker only.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace host::audio {

class AudioOutput {
 public:
  virtual ~AudioOutput() = default;

  // Opens a stream of interleaved 16-bit stereo frames. On failure: false, and a
  // numeric code of the sound system in `code`.
  virtual bool open(unsigned sampleRate, long* code) = 0;
  // The size of the open stream's buffer, in frames.
  virtual std::uint32_t bufferFrames() const = 0;
  // Queues `count` stereo frames; blocks while the stream is full, but returns within
  // a few milliseconds of `stop` being set (with what was written so far). False on a
  // device error.
  virtual bool write(const std::int16_t* frames, std::size_t count, const std::atomic<bool>& stop, long* code) = 0;
  // Waits until every queued frame has been played, or `stop` is set.
  virtual bool drain(const std::atomic<bool>& stop, long* code) = 0;
  // Drops anything still queued and closes the stream.
  virtual void close() = 0;
};

using AudioOutputFactory = std::function<std::unique_ptr<AudioOutput>()>;

// The desktop's sound server (PulseAudio protocol; PipeWire serves it too), default sink.
std::unique_ptr<AudioOutput> createPulseAudioOutput();

}  // namespace host::audio

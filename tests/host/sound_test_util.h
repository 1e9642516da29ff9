#pragma once
// Helpers of the sound tests: WAV files made in memory, an output stream that records
// what the players write, and a reader of the host log from a mark on.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/audio/audio_output.h"
#include "host/native_log.h"

namespace soundtest {

inline void putU16(std::vector<std::uint8_t>& b, unsigned v) {
  b.push_back(v & 0xFF);
  b.push_back((v >> 8) & 0xFF);
}
inline void putU32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back((v >> (8 * i)) & 0xFF);
}

// A WAV of `frames` frames: 16-bit PCM (tag 1) or 32-bit float (tag 3) samples given by
// sample(frame, channel) in [-1, 1] (floats may go beyond).
template <typename SampleFn>
std::vector<std::uint8_t> makeWav(unsigned rate, unsigned channels, std::size_t frames, bool isFloat, SampleFn sample) {
  const unsigned bits = isFloat ? 32 : 16;
  std::vector<std::uint8_t> b{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
  putU32(b, 16);
  putU16(b, isFloat ? 3 : 1);
  putU16(b, channels);
  putU32(b, rate);
  putU32(b, rate * channels * bits / 8);
  putU16(b, channels * bits / 8);
  putU16(b, bits);
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  putU32(b, static_cast<std::uint32_t>(frames * channels * bits / 8));
  for (std::size_t f = 0; f < frames; ++f) {
    for (unsigned c = 0; c < channels; ++c) {
      const float x = static_cast<float>(sample(f, c));
      if (isFloat) {
        std::uint32_t u;
        std::memcpy(&u, &x, 4);
        putU32(b, u);
      } else {
        putU16(b, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(std::clamp(x, -1.0f, 1.0f) * 32767))));
      }
    }
  }
  const std::uint32_t riff = static_cast<std::uint32_t>(b.size() - 8);
  for (int i = 0; i < 4; ++i) b[4 + i] = (riff >> (8 * i)) & 0xFF;
  return b;
}

// A 16-bit sine tone.
inline std::vector<std::uint8_t> toneWav(unsigned rate, unsigned channels, double seconds, double hz = 440,
                                         double amplitude = 0.5) {
  const auto frames = static_cast<std::size_t>(seconds * rate);
  return makeWav(rate, channels, frames, false,
                 [&](std::size_t f, unsigned) { return amplitude * std::sin(2 * M_PI * hz * f / rate); });
}

inline bool writeFile(const QString& path, const std::vector<std::uint8_t>& bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly) &&
         f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size())) ==
             static_cast<qint64>(bytes.size());
}

// What the players did to their output streams, shared with the test.
struct OutputRecord {
  std::mutex mutex;
  int opens = 0;
  int drains = 0;
  int closes = 0;
  unsigned rate = 0;
  std::vector<std::int16_t> samples;        // every stereo frame written, interleaved
  std::vector<std::size_t> framesAtDrain;   // frames written when each pass was drained
  bool failOpen = false;
  std::uint32_t bufferFrames = 960;  // what the stream reports as its buffer
  // Real time per written frame, so that a loop does not outrun the test.
  bool realTime = false;

  std::size_t frames() {
    std::lock_guard lock(mutex);
    return samples.size() / 2;
  }
};

class RecordingOutput : public host::audio::AudioOutput {
 public:
  explicit RecordingOutput(std::shared_ptr<OutputRecord> record) : record_(std::move(record)) {}
  bool open(unsigned rate, long* code) override {
    std::lock_guard lock(record_->mutex);
    if (record_->failOpen) {
      *code = 6;
      return false;
    }
    ++record_->opens;
    record_->rate = rate;
    return true;
  }
  std::uint32_t bufferFrames() const override {
    std::lock_guard lock(record_->mutex);
    return record_->bufferFrames;
  }
  bool write(const std::int16_t* frames, std::size_t count, const std::atomic<bool>& stop, long*) override {
    bool realTime;
    unsigned rate;
    {
      std::lock_guard lock(record_->mutex);
      record_->samples.insert(record_->samples.end(), frames, frames + count * 2);
      realTime = record_->realTime;
      rate = record_->rate;
    }
    if (realTime && rate) {
      const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(count * 1000000 / rate);
      while (!stop.load() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  bool drain(const std::atomic<bool>&, long*) override {
    std::lock_guard lock(record_->mutex);
    ++record_->drains;
    record_->framesAtDrain.push_back(record_->samples.size() / 2);
    return true;
  }
  void close() override {
    std::lock_guard lock(record_->mutex);
    ++record_->closes;
  }

 private:
  std::shared_ptr<OutputRecord> record_;
};

inline host::audio::AudioOutputFactory recordingFactory(std::shared_ptr<OutputRecord> record) {
  return [record] { return std::make_unique<RecordingOutput>(record); };
}

// The host log from the moment of construction on (LOCALAPPDATA must point at a
// temporary folder first).
class LogTail {
 public:
  LogTail() : path_(host::nativeLogPath()) {
    QFile f(path_);
    start_ = f.exists() ? f.size() : 0;
  }
  QString text() const {
    QFile f(path_);
    if (!f.open(QIODevice::ReadOnly)) return {};
    f.seek(start_);
    return QString::fromUtf8(f.readAll());
  }
  bool contains(const QString& line) const { return text().contains(line); }
  // The messages of the lines that start with one of the tags, in order.
  QStringList messages(const QStringList& tags) const {
    QStringList out;
    for (const QString& line : text().split('\n')) {
      for (const QString& tag : tags) {
        const int at = line.indexOf(tag);
        if (at >= 0) {
          out << line.mid(at);
          break;
        }
      }
    }
    return out;
  }

 private:
  QString path_;
  qint64 start_ = 0;
};

template <typename Pred>
bool waitFor(Pred pred, int timeoutMs = 60000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return pred();
}

}  // namespace soundtest

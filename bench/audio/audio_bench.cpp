// Speed of the sound chain on a real sound server (a private PulseAudio with a null
// sink): `play` of a 20 MB WAV on the calling thread, play → first audible sample on
// the sink's monitor, and `stop` of a playing sound.
#include <benchmark/benchmark.h>
#include <pulse/simple.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "host/audio/pcm_player.h"
#include "host/audio/sound_service.h"
#include "tests/host/sound_test_util.h"
#include "tests/support/pulse_fixture.h"
#include "bench/support/qt_bench_main.h"

using namespace host::audio;
using Clock = std::chrono::steady_clock;

namespace {

struct Setup {
  QTemporaryDir dir;
  testsupport::PulseServer server;
  std::string wav20MB;
  bool ok = false;

  Setup() {
    qputenv("LOCALAPPDATA", dir.path().toUtf8());
    QString error;
    if (!server.start(&error)) {
      fprintf(stderr, "audio_bench: %s\n", error.toUtf8().constData());
      return;
    }
    // 44.1 kHz 16-bit stereo: 20 MB is about two minutes.
    const std::size_t frames = 20u * 1000 * 1000 / 4;
    const auto bytes = soundtest::makeWav(44100, 2, frames, false, [](std::size_t f, unsigned) {
      return 0.5 * std::sin(2 * M_PI * 440.0 * static_cast<double>(f) / 44100.0);
    });
    wav20MB = (dir.path() + "/big.wav").toStdString();
    ok = soundtest::writeFile(QString::fromStdString(wav20MB), bytes);
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

// Reads the null sink's monitor in 5 ms blocks and notes when it last heard sound.
class MonitorListener {
 public:
  MonitorListener() {
    pa_sample_spec sampleFormat{PA_SAMPLE_S16LE, 44100, 1};
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.fragsize = 220 * 2;
    stream_ = pa_simple_new(nullptr, "audio_bench", PA_STREAM_RECORD, "vnull.monitor", "listen", &sampleFormat, nullptr, &attr,
                            nullptr);
    if (stream_) thread_ = std::thread([this] { run(); });
  }
  ~MonitorListener() {
    quit_ = true;
    if (thread_.joinable()) thread_.join();
    if (stream_) pa_simple_free(stream_);
  }
  bool ok() const { return stream_ != nullptr; }
  Clock::time_point lastAudible() const { return Clock::time_point(Clock::duration(lastAudible_.load())); }
  // Waits until nothing was heard for `quietMs`.
  void waitForSilence(int quietMs = 60) {
    while (Clock::now() - lastAudible() < std::chrono::milliseconds(quietMs))
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The first audible moment after `since`, or false after `timeoutMs`.
  bool waitForSound(Clock::time_point since, Clock::time_point* at, int timeoutMs = 2000) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < end) {
      const Clock::time_point heard(Clock::duration(firstAfterArm_.load()));
      if (heard > since) {
        *at = heard;
        return true;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return false;
  }
  void arm() { firstAfterArm_ = 0; }

 private:
  void run() {
    std::int16_t block[220];
    while (!quit_) {
      if (pa_simple_read(stream_, block, sizeof block, nullptr) < 0) return;
      int peak = 0;
      for (std::int16_t s : block) peak = std::max(peak, std::abs(int{s}));
      if (peak > 1000) {
        const auto now = Clock::now().time_since_epoch().count();
        lastAudible_ = now;
        std::int64_t expected = 0;
        firstAfterArm_.compare_exchange_strong(expected, now);
      }
    }
  }
  pa_simple* stream_ = nullptr;
  std::thread thread_;
  std::atomic<bool> quit_{false};
  std::atomic<std::int64_t> lastAudible_{0};
  std::atomic<std::int64_t> firstAfterArm_{0};
};

SoundService::Players pcmOnly() {
  SoundService::Players players;
  players.pcm = std::make_unique<PcmPlayer>();
  return players;
}

// `play` through the sound service, as the channel calls it: decides from the file's
// head and returns; the 20 MB are read by the worker.
void BM_PlayReturns20MBWav(benchmark::State& state) {
  if (!setup().ok) return state.SkipWithError("no sound server");
  SoundService service(pcmOnly(), "/");
  for (auto _ : state) {
    const auto start = Clock::now();
    const bool accepted = service.Play(setup().wav20MB, 0);
    const auto end = Clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    if (!accepted) state.SkipWithError("not accepted");
    service.Stop();
  }
}
BENCHMARK(BM_PlayReturns20MBWav)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// From `play` to the first sample heard on the sink's monitor (the monitor's own delay
// included).
void BM_PlayToFirstAudibleSample(benchmark::State& state) {
  if (!setup().ok) return state.SkipWithError("no sound server");
  MonitorListener listener;
  if (!listener.ok()) return state.SkipWithError("no monitor stream");
  SoundService service(pcmOnly(), "/");
  for (auto _ : state) {
    listener.waitForSilence();
    listener.arm();
    const auto start = Clock::now();
    service.Play(setup().wav20MB, 0);
    Clock::time_point heard;
    if (!listener.waitForSound(start, &heard)) {
      state.SkipWithError("nothing heard");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(heard - start).count());
    service.Stop();
  }
}
BENCHMARK(BM_PlayToFirstAudibleSample)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

// `stop` of a sound that is playing, until the player is silent (its worker joined).
void BM_StopPlayingSound(benchmark::State& state) {
  if (!setup().ok) return state.SkipWithError("no sound server");
  MonitorListener listener;
  SoundService service(pcmOnly(), "/");
  for (auto _ : state) {
    listener.arm();
    const auto playAt = Clock::now();
    service.Play(setup().wav20MB, 0);
    Clock::time_point heard;
    listener.waitForSound(playAt, &heard);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto start = Clock::now();
    service.Stop();
    const auto end = Clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    if (service.IsPlaying()) state.SkipWithError("still playing after stop");
  }
}
BENCHMARK(BM_StopPlayingSound)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) { return runQtBenchmarks<QCoreApplication>(argc, argv); }

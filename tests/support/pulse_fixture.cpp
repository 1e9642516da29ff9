#include "tests/support/pulse_fixture.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>
#include <pulse/simple.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace testsupport {

namespace {

// The end mark: a rise, a level that no sound of the tests holds (they swing), and a
// fall. The ramps keep the sound server's resampler from ringing around it.
constexpr int kMarkLevel = 12000;
constexpr double kMarkRampSeconds = 0.02;
constexpr double kMarkLevelSeconds = 0.2;
// Below this a sample counts as quiet around the mark (audibleSeconds' threshold is higher).
constexpr int kQuiet = 600;

std::vector<std::int16_t> markSamples(int rate) {
  const int ramp = static_cast<int>(kMarkRampSeconds * rate);
  const int level = static_cast<int>(kMarkLevelSeconds * rate);
  std::vector<std::int16_t> mark;
  for (int i = 0; i < ramp; ++i) mark.push_back(static_cast<std::int16_t>(kMarkLevel * i / ramp));
  mark.insert(mark.end(), level, static_cast<std::int16_t>(kMarkLevel));
  for (int i = ramp; i > 0; --i) mark.push_back(static_cast<std::int16_t>(kMarkLevel * i / ramp));
  return mark;
}

// 16-bit mono, the recording's and the mark's format.
pa_sample_spec monoFormat(int rate) {
  pa_sample_spec format{};
  format.format = PA_SAMPLE_S16LE;
  format.rate = static_cast<std::uint32_t>(rate);
  format.channels = 1;
  return format;
}

struct MarkAt {
  std::size_t start;  // the first sample of its rise
  std::size_t end;    // the first sample after its fall
};

// Where the mark is: its level held for nearly all of its length (a sound that goes on
// over it breaks the level, and then there is no mark); from there back to where the
// rise left the quiet, and on to where the fall reached it.
std::optional<MarkAt> findMark(const std::vector<std::int16_t>& samples, int rate) {
  const auto need = static_cast<std::size_t>(0.9 * kMarkLevelSeconds * rate);
  const auto ringing = static_cast<std::size_t>(rate / 100);
  const auto atLevel = [](std::int16_t s) { return std::abs(int{s} - kMarkLevel) <= kMarkLevel / 10; };
  std::size_t held = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    held = atLevel(samples[i]) ? held + 1 : 0;
    if (held < need) continue;
    std::size_t start = i + 1 - need;
    while (start > 0 && samples[start - 1] > kQuiet) --start;
    std::size_t end = i + 1;
    while (end < samples.size() && atLevel(samples[end])) ++end;
    while (end < samples.size() && samples[end] > kQuiet) ++end;
    end += ringing;  // what the resampler still rings after the fall
    if (end > samples.size()) return std::nullopt;  // the fall is not all recorded yet
    return MarkAt{start, end};
  }
  return std::nullopt;
}

}  // namespace

PulseServer::~PulseServer() {
  endRecorder();
  if (keepAlive_.state() != QProcess::NotRunning) {
    keepAlive_.terminate();
    keepAlive_.waitForFinished(2000);
  }
  if (server_.state() != QProcess::NotRunning) {
    server_.terminate();
    if (!server_.waitForFinished(3000)) {
      server_.kill();
      server_.waitForFinished(2000);
    }
  }
  if (hadPreviousServer_) qputenv("PULSE_SERVER", previousServer_);
  else qunsetenv("PULSE_SERVER");
}

bool PulseServer::start(QString* error) {
  const QString pulseaudio = QStandardPaths::findExecutable("pulseaudio");
  if (pulseaudio.isEmpty() || QStandardPaths::findExecutable("parec").isEmpty()) {
    *error = "pulseaudio or parec is not installed";
    return false;
  }
  dir_ = std::make_unique<QTemporaryDir>();
  if (!dir_->isValid()) {
    *error = "no temporary folder";
    return false;
  }
  const QString root = dir_->path();
  for (const char* sub : {"/run", "/run/pulse", "/home", "/state"}) QDir().mkpath(root + sub);
  socket_ = root + "/run/pulse/native";

  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("XDG_RUNTIME_DIR", root + "/run");
  env.insert("PULSE_RUNTIME_PATH", root + "/run/pulse");
  env.insert("PULSE_STATE_PATH", root + "/state");
  env.insert("HOME", root + "/home");
  env.remove("PULSE_SERVER");
  env.remove("DBUS_SESSION_BUS_ADDRESS");
  server_.setProcessEnvironment(env);
  server_.setProgram(pulseaudio);
  server_.setArguments({"--daemonize=no", "-n", "--use-pid-file=no", "--exit-idle-time=-1", "--disallow-exit",
                        "--disable-shm", "--log-target=stderr", "--log-level=error",
                        "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket_,
                        "--load=module-null-sink sink_name=vnull rate=44100 channels=2"});
  server_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  server_.start();
  if (!server_.waitForStarted(30000)) {
    *error = "pulseaudio did not start";
    return false;
  }
  for (int i = 0; i < 3000 && !QFile::exists(socket_); ++i) {
    if (server_.state() == QProcess::NotRunning) break;
    QThread::msleep(10);
  }
  if (!QFile::exists(socket_)) {
    *error = "pulseaudio made no socket";
    return false;
  }
  // The null sink wakes up at its idle period (seconds) until a stream asks for a short
  // latency, and only after that period has passed once does it follow the request:
  // a low-latency monitor stream stays connected for the server's life, and one short
  // silent sound waits for the sink to take it up.
  keepAlive_.setProgram(QStandardPaths::findExecutable("parec"));
  keepAlive_.setArguments({"--server=" + serverAddress(), "-d", "vnull.monitor", "--raw", "--latency-msec=10",
                           "/dev/null"});
  keepAlive_.start();
  QProcess warmUp;
  warmUp.start(QStandardPaths::findExecutable("pacat"),
               {"--server=" + serverAddress(), "--raw", "--format=s16le", "--rate=8000", "--channels=1",
                "--latency-msec=20", "/dev/zero"});
  // pacat of /dev/zero never ends by itself: played long enough, it is ended.
  if (!warmUp.waitForStarted(30000)) {
    *error = "pacat did not start";
    return false;
  }
  QThread::msleep(2300);
  warmUp.terminate();
  warmUp.waitForFinished(2000);
  hadPreviousServer_ = qEnvironmentVariableIsSet("PULSE_SERVER");
  previousServer_ = qgetenv("PULSE_SERVER");
  qputenv("PULSE_SERVER", serverAddress().toUtf8());
  return true;
}

bool PulseServer::startRecording(int rate) {
  endRecorder();
  samples_.clear();
  recordRate_ = rate;
  const pa_sample_spec format = monoFormat(rate);
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<std::uint32_t>(-1);  // the server's largest queue
  attr.fragsize = static_cast<std::uint32_t>(rate / 100 * 2);
  attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
  int error = 0;
  const QByteArray server = serverAddress().toUtf8();
  // Returns once the stream is attached to the monitor.
  recordStream_ = pa_simple_new(server.constData(), "sound-tests", PA_STREAM_RECORD, "vnull.monitor", "recorder",
                                &format, nullptr, &attr, &error);
  if (!recordStream_) return false;
  recording_.store(true);
  recorder_ = std::thread([this, piece = static_cast<std::size_t>(rate / 100)] {
    std::vector<std::int16_t> buffer(piece);
    while (recording_.load()) {
      int readError = 0;
      if (pa_simple_read(recordStream_, buffer.data(), buffer.size() * 2, &readError) < 0) {
        recording_.store(false);  // the server went away
        break;
      }
      std::lock_guard lock(samplesMutex_);
      samples_.insert(samples_.end(), buffer.begin(), buffer.end());
    }
  });
  return true;
}

double PulseServer::heardSoFar() const {
  std::lock_guard lock(samplesMutex_);
  return audibleSeconds(samples_, recordRate_);
}

void PulseServer::endRecorder() {
  recording_.store(false);
  if (recorder_.joinable()) recorder_.join();
  if (recordStream_) pa_simple_free(recordStream_);
  recordStream_ = nullptr;
}

Recording PulseServer::stopRecording(double afterSeconds) {
  Recording result;
  if (!recordStream_) return result;
  // A player's stream still plays out what the server holds of it after the player is
  // done; the mark waits until no stream plays into the sink, so that nothing is mixed
  // into it. (The limit only ends a stream that never goes.)
  const auto sinkIdle = [this] {
    QProcess list;
    list.start(QStandardPaths::findExecutable("pactl"),
               {"--server=" + serverAddress(), "list", "short", "sink-inputs"});
    return list.waitForFinished(30000) && list.exitCode() == 0 && list.readAllStandardOutput().trimmed().isEmpty();
  };
  const QDeadlineTimer idleLimit(30000);
  while (!sinkIdle() && !idleLimit.hasExpired()) QThread::msleep(20);
  // The mark goes into the sink after everything played so far.
  const pa_sample_spec format = monoFormat(recordRate_);
  int error = 0;
  const QByteArray server = serverAddress().toUtf8();
  pa_simple* markStream =
      pa_simple_new(server.constData(), "sound-tests", PA_STREAM_PLAYBACK, "vnull", "mark", &format, nullptr, nullptr, &error);
  bool played = false;
  if (markStream) {
    const std::vector<std::int16_t> mark = markSamples(recordRate_);
    played = pa_simple_write(markStream, mark.data(), mark.size() * 2, &error) >= 0 &&
             pa_simple_drain(markStream, &error) >= 0;
    pa_simple_free(markStream);
  }
  // Until the mark and what follows it were read; the limit only ends a hung wait.
  const std::size_t following = static_cast<std::size_t>(std::lround(afterSeconds * recordRate_));
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::optional<MarkAt> mark;
  while (played) {
    {
      std::lock_guard lock(samplesMutex_);
      mark = findMark(samples_, recordRate_);
      if (mark && samples_.size() >= mark->end + following) break;
    }
    if (std::chrono::steady_clock::now() > giveUp || !recording_.load()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  endRecorder();
  std::lock_guard lock(samplesMutex_);
  if (!mark || samples_.size() < mark->end + following) {
    result.before = samples_;
    return result;
  }
  result.marked = true;
  result.before.assign(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(mark->start));
  result.after.assign(samples_.begin() + static_cast<std::ptrdiff_t>(mark->end), samples_.end());
  return result;
}

double audibleSeconds(const std::vector<std::int16_t>& samples, int rate, int threshold) {
  const std::size_t window = static_cast<std::size_t>(rate / 100);
  std::size_t audible = 0;
  for (std::size_t at = 0; at + window <= samples.size(); at += window) {
    int peak = 0;
    for (std::size_t i = at; i < at + window; ++i) peak = std::max(peak, std::abs(int{samples[i]}));
    if (peak > threshold) ++audible;
  }
  return audible * 0.01;
}

double firstAudibleSecond(const std::vector<std::int16_t>& samples, int rate, int threshold) {
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (std::abs(int{samples[i]}) > threshold) return static_cast<double>(i) / rate;
  }
  return -1;
}

}  // namespace testsupport

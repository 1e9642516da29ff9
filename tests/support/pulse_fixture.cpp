#include "tests/support/pulse_fixture.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>
#include <cstdlib>
#include <cstring>

namespace testsupport {

PulseServer::~PulseServer() {
  for (QProcess* p : {&recorder_, &keepAlive_}) {
    if (p->state() != QProcess::NotRunning) {
      p->terminate();
      p->waitForFinished(2000);
    }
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
  if (!server_.waitForStarted(5000)) {
    *error = "pulseaudio did not start";
    return false;
  }
  for (int i = 0; i < 500 && !QFile::exists(socket_); ++i) {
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
  if (!warmUp.waitForStarted(5000)) {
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
  const QString file = dir_->path() + "/recording.raw";
  QFile::remove(file);
  recorder_.setProgram(QStandardPaths::findExecutable("parec"));
  recorder_.setArguments({"--server=" + serverAddress(), "-d", "vnull.monitor", "--raw", "--format=s16le",
                          "--rate=" + QString::number(rate), "--channels=1", "--latency-msec=10", file});
  recorder_.start();
  if (!recorder_.waitForStarted(5000)) return false;
  QThread::msleep(300);  // the recording stream is up before the sound starts
  return true;
}

std::vector<std::int16_t> PulseServer::stopRecording() {
  recorder_.terminate();
  recorder_.waitForFinished(3000);
  QFile f(dir_->path() + "/recording.raw");
  std::vector<std::int16_t> samples;
  if (!f.open(QIODevice::ReadOnly)) return samples;
  const QByteArray bytes = f.readAll();
  samples.resize(static_cast<std::size_t>(bytes.size()) / 2);
  std::memcpy(samples.data(), bytes.constData(), samples.size() * 2);
  return samples;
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

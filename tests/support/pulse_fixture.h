#pragma once
// A private PulseAudio server for sound tests: its own runtime folder and socket, one
// null sink as the only (default) sink, and a recorder of that sink's monitor (parec).
// While it runs, PULSE_SERVER of this process points at it; the server is ended by
// its process id when the fixture goes away.

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <vector>

namespace testsupport {

class PulseServer {
 public:
  PulseServer() = default;
  ~PulseServer();
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  // Starts the server; false with the reason when pulseaudio is missing or fails.
  bool start(QString* error);
  QString serverAddress() const { return "unix:" + socket_; }

  // Records the null sink's monitor as 16-bit mono at `rate` until stopRecording().
  bool startRecording(int rate = 8000);
  // Ends the recording and returns its samples.
  std::vector<std::int16_t> stopRecording();

 private:
  std::unique_ptr<QTemporaryDir> dir_;
  QString socket_;
  QProcess server_;
  QProcess recorder_;
  QProcess keepAlive_;
  QByteArray previousServer_;
  bool hadPreviousServer_ = false;
};

// Seconds of sound in the samples: 10 ms windows whose peak passes `threshold`.
double audibleSeconds(const std::vector<std::int16_t>& samples, int rate, int threshold = 1000);
// Seconds from the start of the recording to the first sample above `threshold`; -1 if none.
double firstAudibleSecond(const std::vector<std::int16_t>& samples, int rate, int threshold = 1000);

}  // namespace testsupport

#pragma once
// A private PulseAudio server for sound tests: its own runtime folder and socket, one
// null sink as the only (default) sink, and a recorder of that sink's monitor. While it
// runs, PULSE_SERVER of this process points at it; the server is ended by its process
// id when the fixture goes away.
//
// The recorder reads the monitor on a thread of this process. What the sink plays is
// queued for it by the server, so a recorder that is late to read loses nothing; and
// the end of a recording is a mark that the recorder itself plays into the sink and
// waits to hear again: everything the sink played before the mark is in the recording,
// however far the reading lagged behind.

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct pa_simple;

namespace testsupport {

// A recording cut at its end mark.
struct Recording {
  std::vector<std::int16_t> before;  // what the sink played before the mark
  std::vector<std::int16_t> after;   // what it played after the mark had ended
  bool marked = false;               // false: the mark was never heard (`before` holds everything)
};

class PulseServer {
 public:
  PulseServer() = default;
  ~PulseServer();
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  // Starts the server; false with the reason when pulseaudio is missing or fails.
  bool start(QString* error);
  QString serverAddress() const { return "unix:" + socket_; }

  // Records the null sink's monitor as 16-bit mono at `rate`. Returns once the
  // recording stream is attached: any sound played after that is recorded.
  bool startRecording(int rate = 8000);
  // Seconds of sound in the samples read so far (audibleSeconds); the reading may lag
  // behind the sink.
  double heardSoFar() const;
  // Plays the end mark, waits until it and `afterSeconds` of what follows it were
  // recorded, ends the recording and returns it cut at the mark.
  Recording stopRecording(double afterSeconds = 0);

 private:
  void endRecorder();

  std::unique_ptr<QTemporaryDir> dir_;
  QString socket_;
  QProcess server_;
  QProcess keepAlive_;
  QByteArray previousServer_;
  bool hadPreviousServer_ = false;

  int recordRate_ = 8000;
  pa_simple* recordStream_ = nullptr;
  std::thread recorder_;
  std::atomic<bool> recording_{false};
  mutable std::mutex samplesMutex_;
  std::vector<std::int16_t> samples_;
};

// Seconds of sound in the samples: 10 ms windows whose peak passes `threshold`.
double audibleSeconds(const std::vector<std::int16_t>& samples, int rate, int threshold = 1000);
// Seconds from the start of the recording to the first sample above `threshold`; -1 if none.
double firstAudibleSecond(const std::vector<std::int16_t>& samples, int rate, int threshold = 1000);

}  // namespace testsupport

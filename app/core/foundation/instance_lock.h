#pragma once
// The instance locks of a data folder: an exclusive flock on kFileName in the data root,
// and one on "<runtimeName>.lock" in this user's runtime folder (which does not depend on
// the data folder), each a plain file of this user's own (mode 0600). A lock stays held
// until the process ends, also after the guard that took it has gone; a later guard of
// the same process takes it over. The holder writes into each file which process it is
// and which port it serves, so that a later start knows how else to reach it and whom to
// name when it does not answer:
//   pid <process id>
//   port <TCP port on 127.0.0.1>     (only while the holder listens there)
// Used on the GUI thread only.

#include <QString>
#include <QtGlobal>
#include <functional>
#include <optional>

namespace app::instance_lock {

inline constexpr const char* kFileName = "vorlenta_instance.lock";

// Locks an open file as flock(2) does (answers 0, or -1 with errno set). flock by
// default; a test puts in one that fails.
using FileLock = std::function<int(int fd, int operation)>;

enum class State { acquired, held, unusable };

// What the lock's holder has written into the lock file; what it has not written yet
// (or an older holder never writes) is unknown.
struct Holder {
  std::optional<qint64> pid;
  std::optional<quint16> port;
};

struct Result {
  State state = State::unusable;
  QString error;  // unusable: why
  Holder holder;  // held: what its holder has written
};

// Takes the lock file `path` for `owner` (a guard), or tells who holds it. A lock file
// that is not this user's own plain file, or that cannot be locked, is unusable. An
// owner may hold several lock files.
Result acquire(const QString& path, const void* owner, const FileLock& lock);

// The port `owner`'s locks record; none: it serves no port.
void recordPort(const void* owner, std::optional<quint16> port);

// `owner` has gone; its locks stay held by the process, and serve no port.
void release(const void* owner);

// `owner` is not the instance after all (another process holds one of the data folder's
// locks): the locks it took are let go.
void drop(const void* owner);

// The name of the data folder `dataFolder`'s places in the runtime folder:
// "vorlenta-instance-" and 16 hex digits of the SHA-256 of its canonical path.
QString runtimeName(const QString& dataFolder);

// The lock file's text read back.
Holder parseRecord(const QByteArray& text);

}  // namespace app::instance_lock

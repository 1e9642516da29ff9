#pragma once
// The instance lock of a data folder: an exclusive flock on kFileName in the data root,
// a plain file of this user's own (mode 0600). A lock stays held until the process ends,
// also after the guard that took it has gone; a later guard of the same process takes it
// over. The holder writes into the file which process it is and which port it serves,
// so that a later start knows how else to reach it and whom to name when it does not
// answer:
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

// Takes the lock of `folder` for `owner` (a guard), or tells who holds it. A lock file
// that is not this user's own plain file, or that cannot be locked, is unusable.
Result acquire(const QString& folder, const void* owner, const FileLock& lock);

// The port `owner`'s lock records; none: it serves no port.
void recordPort(const void* owner, std::optional<quint16> port);

// `owner` has gone; the lock stays held by the process, and serves no port.
void release(const void* owner);

// The lock file's text read back.
Holder parseRecord(const QByteArray& text);

}  // namespace app::instance_lock

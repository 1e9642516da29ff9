#include "host/platform/linux/local_quit_listener.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "common/data_root.h"
#include "common/private_folder.h"
#include "host/native_log.h"

namespace host::platform {
namespace {

// A request on its way to the listener on the GUI thread.
class QuitRequestEvent : public QEvent {
 public:
  static QEvent::Type eventType() {
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
  }
  explicit QuitRequestEvent(QuitRequestSource source) : QEvent(eventType()), source(source) {}
  const QuitRequestSource source;
};

// Ahead of the posted work that may keep the GUI thread busy.
void deliver(QObject* listener, QuitRequestSource source) {
  QCoreApplication::postEvent(listener, new QuitRequestEvent(source), Qt::HighEventPriority);
}

// Signals: one self-pipe for the process, read by a thread of its own that hands each
// signal to the listener started last. Never destroyed: the thread lives as long as the
// process.
struct SignalRoute {
  std::mutex mutex;
  LocalQuitRequestListener* target = nullptr;
  bool started = false;
};

SignalRoute& signalRoute() {
  static auto* route = new SignalRoute;
  return *route;
}

int gSignalWriteFd = -1;

void onTerminateSignal(int sig) {
  const int savedErrno = errno;
  const char b = static_cast<char>(sig);
  [[maybe_unused]] ssize_t n = ::write(gSignalWriteFd, &b, 1);
  errno = savedErrno;
}

void readSignals(int fd) {
  for (;;) {
    char sig = 0;
    const ssize_t n = ::read(fd, &sig, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    SignalRoute& route = signalRoute();
    std::lock_guard lock(route.mutex);
    if (!route.target) {
      // Nobody listens any more: the signal ends the process as it normally would.
      ::signal(sig, SIG_DFL);
      ::kill(::getpid(), sig);
      continue;
    }
    NativeLog("[SYS] quit signal received");
    route.target->quitAsked();
    deliver(route.target, QuitRequestSource::Signal);
  }
}

void routeSignals(LocalQuitRequestListener* target) {
  SignalRoute& route = signalRoute();
  std::lock_guard lock(route.mutex);
  route.target = target;
  if (route.started) return;
  int fds[2] = {-1, -1};
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
    NativeLog("[SYS] quit signals not routed (socketpair failed)");
    return;
  }
  route.started = true;
  gSignalWriteFd = fds[0];
  std::thread([fd = fds[1]] { readSignals(fd); }).detach();
  struct sigaction sa{};
  sa.sa_handler = onTerminateSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
}

void unrouteSignals(LocalQuitRequestListener* target) {
  SignalRoute& route = signalRoute();
  std::lock_guard lock(route.mutex);
  if (route.target == target) route.target = nullptr;
}

// A listening, non-blocking socket at `path` that never exists with a mode other than
// 0600: bound under a private folder beside it, given its mode, then renamed into place
// (which also replaces a leftover of a crashed host). Its file's device and inode into
// `made`, taken before the rename, so that they are this socket's whatever comes after.
// -1 on failure.
struct SocketFile {
  dev_t dev = 0;
  ino_t ino = 0;
};

int bindOwnerOnlySocket(const QString& path, SocketFile* made) {
  const QByteArray finalPath = QFile::encodeName(path);
  QTemporaryDir dir(QFileInfo(path).path() + QStringLiteral("/.vorlenta-quit-XXXXXX"));
  if (!dir.isValid()) return -1;
  const QByteArray tempPath = QFile::encodeName(dir.path() + QStringLiteral("/s"));
  sockaddr_un addr{};
  if (static_cast<size_t>(std::max(tempPath.size(), finalPath.size())) >= sizeof addr.sun_path) return -1;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, tempPath.constData(), tempPath.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  struct stat st {};
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::chmod(tempPath.constData(), 0600) != 0 ||
      ::lstat(tempPath.constData(), &st) != 0 || ::listen(fd, 16) != 0 ||
      ::rename(tempPath.constData(), finalPath.constData()) != 0) {
    ::close(fd);
    return -1;
  }
  *made = {st.st_dev, st.st_ino};
  return fd;
}

// The lock beside the socket, "<socket path>.lock", that makes each step on the socket's
// path one step among this user's hosts: "who holds it, bind, rename into place" and "is
// it still ours, remove it". Without it two hosts that start at once both find no holder,
// and the later rename takes the earlier one's socket. A plain file of this user's own,
// mode 0600, never removed (the lock is on the file). Held while the object lives. When
// the lock can't be had (the file is not this user's own plain file, the file system has
// no flock, or a process stopped in its step keeps it longer than kWaitMs) the step goes
// on without it, as it did before there was a lock, and the log says so.
class SocketPathLock {
 public:
  static constexpr int kWaitMs = 5000;

  explicit SocketPathLock(const QByteArray& socketPath) {
    const QByteArray path = socketPath + ".lock";
    if (const char* why = take(path)) {
      NativeLog("[SYS] quit request socket lock not used: %s (%s)", path.constData(), why);
      if (fd_ >= 0) ::close(fd_);
      fd_ = -1;
    }
  }
  ~SocketPathLock() {
    if (fd_ >= 0) ::close(fd_);  // the flock goes with it
  }
  SocketPathLock(const SocketPathLock&) = delete;
  SocketPathLock& operator=(const SocketPathLock&) = delete;

 private:
  // Null once the lock is held; else why not.
  const char* take(const QByteArray& path) {
    fd_ = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd_ < 0) return std::strerror(errno);
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid())
      return "not a plain file of this user's own";
    if ((st.st_mode & 0777) != 0600 && ::fchmod(fd_, 0600) != 0) return std::strerror(errno);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK && errno != EINTR) return std::strerror(errno);
      if (std::chrono::steady_clock::now() >= until) return "held by another process";
      ::usleep(2000);
    }
    return nullptr;
  }
  int fd_ = -1;
};

bool peerIsSameUser(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == ::getuid();
}

// Who holds the socket at `path`: nobody (no socket, or a leftover nobody listens on), a
// host that answers (it reads the status line and answers or closes), or a holder that
// says nothing within kAnswerWaitMs: a listener that no longer accepts, as a process
// on its way out (its pending connection is reset once its socket goes).
enum class Holder { none, answers, silent };
constexpr int kAnswerWaitMs = 500;

Holder socketHolder(const QByteArray& path) {
  sockaddr_un addr{};
  if (size_t(path.size()) >= sizeof addr.sun_path) return Holder::none;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return Holder::none;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    const int err = errno;
    ::close(fd);
    // A full backlog: nobody takes the connections.
    return err == EAGAIN ? Holder::silent : Holder::none;
  }
  const size_t lineSize = std::strlen(vorlenta::quit_request::kStatusLine);
  [[maybe_unused]] ssize_t sent = ::send(fd, vorlenta::quit_request::kStatusLine, lineSize, MSG_NOSIGNAL);
  pollfd p{fd, POLLIN, 0};
  Holder holder = Holder::silent;
  int ready = 0;
  do {
    ready = ::poll(&p, 1, kAnswerWaitMs);
  } while (ready < 0 && errno == EINTR);
  if (ready > 0) {
    char buf[64];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    // An answer or an orderly close; a reset is a connection its listener never took.
    if (n >= 0) holder = Holder::answers;
  }
  ::close(fd);
  return holder;
}

// The socket at `path` found held, or taken: its holder, and when there was none, the
// listening socket made there (-1: it could not be made) and its file.
struct Claim {
  Holder holder = Holder::none;
  int fd = -1;
  SocketFile file;
};

Claim claimSocket(const QString& path) {
  const QByteArray encoded = QFile::encodeName(path);
  SocketPathLock lock(encoded);
  Claim claim;
  claim.holder = socketHolder(encoded);
  if (claim.holder == Holder::none) claim.fd = bindOwnerOnlySocket(path, &claim.file);
  return claim;
}

// Removes the socket file at `path` when it is still `file`; one another host has put in
// its place stays.
void removeOwnSocket(const QString& path, const SocketFile& file) {
  const QByteArray encoded = QFile::encodeName(path);
  SocketPathLock lock(encoded);
  struct stat st {};
  if (::lstat(encoded.constData(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_dev == file.dev && st.st_ino == file.ino)
    ::unlink(encoded.constData());
}

}  // namespace

// Serves the listening socket: accepts, checks the peer, reads one line and answers a
// request, then hands it to the listener. Stopped and joined when it goes.
class LocalQuitRequestListener::SocketThread {
 public:
  // Takes `listenFd` (non-blocking; -1: the socket at `path` is held by a holder that
  // does not answer, and is taken by this thread once it is free) and the pipe `stop`
  // whose write end stops it.
  SocketThread(int listenFd, const SocketFile& file, const QString& path, const int (&stop)[2],
               LocalQuitRequestListener* listener)
      : listenFd_(listenFd), file_(file), path_(path), stop_{stop[0], stop[1]}, listener_(listener) {
    thread_ = std::thread([this] { run(); });
  }
  ~SocketThread() {
    [[maybe_unused]] ssize_t n = ::write(stop_[1], "x", 1);
    thread_.join();
    for (int fd : {listenFd_, stop_[0], stop_[1]})
      if (fd >= 0) ::close(fd);
    // The socket file goes too, unless another host has put its own in its place.
    if (listenFd_ >= 0) removeOwnSocket(path_, file_);
  }
  SocketThread(const SocketThread&) = delete;
  SocketThread& operator=(const SocketThread&) = delete;

 private:
  // Connections that have not sent a whole line yet; more are closed at once.
  static constexpr size_t kMaxClients = 16;
  // The longest line read: a longer one is not a request.
  static constexpr size_t kMaxLine = 64;
  // How long a connection may take to send its line; one that is still silent then is
  // closed, so that connections that never send cannot hold every slot.
  static constexpr std::chrono::milliseconds kLineLimit{2000};

  struct Client {
    int fd;
    std::chrono::steady_clock::time_point deadline;
    std::string line;
  };
  enum class Read { more, refused, request, status };

  static Read readFrom(Client& client) {
    char buf[kMaxLine];
    const ssize_t n = ::read(client.fd, buf, sizeof buf);
    if (n < 0) return errno == EAGAIN || errno == EINTR ? Read::more : Read::refused;
    if (n == 0) return Read::refused;  // the peer went
    client.line.append(buf, size_t(n));
    const size_t end = client.line.find('\n');
    if (end == std::string::npos) return client.line.size() > kMaxLine ? Read::refused : Read::more;
    const std::string line = client.line.substr(0, end + 1);
    if (line == vorlenta::quit_request::kStatusLine) return Read::status;
    return line == kQuitRequestLine ? Read::request : Read::refused;
  }

  std::string statusAnswer() const {
    if (!listener_->quitting_.load()) return vorlenta::quit_request::kRunningAnswer;
    return vorlenta::quit_request::kQuittingPrefix + std::to_string(listener_->quitCount_.load()) + "\n";
  }

  // Waits, up to kHeldRetryMs, until the socket's holder has gone, then takes it. False
  // when it was not had (the holder stays, answers after all, or this thread stops).
  bool takeHeldSocket() {
    const QByteArray path = QFile::encodeName(path_);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHeldRetryMs);
    for (;;) {
      pollfd p{stop_[0], POLLIN, 0};
      if (::poll(&p, 1, 250) > 0) return false;
      // Asked without the lock while the holder stays; once it has gone, asked again
      // under the lock and taken, unless another host has taken it meanwhile.
      Holder holder = socketHolder(path);
      Claim claim;
      if (holder == Holder::none) {
        claim = claimSocket(path_);
        holder = claim.holder;
      }
      if (holder == Holder::none) {
        if (claim.fd < 0) {
          NativeLog("[SYS] quit request socket failed: %s", path_.toUtf8().constData());
          return false;
        }
        listenFd_ = claim.fd;
        file_ = claim.file;
        break;
      }
      if (holder == Holder::answers) {
        NativeLog("[SYS] quit request socket held by another instance: %s", path_.toUtf8().constData());
        return false;
      }
      if (std::chrono::steady_clock::now() >= until) {
        NativeLog("[SYS] quit request socket still held by a process that does not answer after %d ms, given up: %s",
                  kHeldRetryMs, path_.toUtf8().constData());
        return false;
      }
    }
    NativeLog("[SYS] quit request socket taken after its holder went: %s", path_.toUtf8().constData());
    return true;
  }

  void accept(std::vector<Client>& clients) {
    for (;;) {
      const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) {
        // Out of descriptors or the like: the connection waits, without a busy loop.
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED) ::usleep(100000);
        return;
      }
      if (!peerIsSameUser(fd)) {
        NativeLog("[SYS] quit request from another user refused");
        ::close(fd);
      } else if (clients.size() >= kMaxClients) {
        ::close(fd);
      } else {
        clients.push_back({fd, std::chrono::steady_clock::now() + kLineLimit, {}});
      }
    }
  }

  void run() {
    if (listenFd_ < 0 && !takeHeldSocket()) return;
    std::vector<Client> clients;
    std::vector<pollfd> fds;
    for (;;) {
      fds.assign({{stop_[0], POLLIN, 0}, {listenFd_, POLLIN, 0}});
      int timeoutMs = -1;  // until the first silent connection's limit
      const auto now = std::chrono::steady_clock::now();
      for (const Client& c : clients) {
        fds.push_back({c.fd, POLLIN, 0});
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(c.deadline - now).count();
        const int leftMs = int(std::clamp<long long>(left, 0, kLineLimit.count()));
        timeoutMs = timeoutMs < 0 ? leftMs : std::min(timeoutMs, leftMs);
      }
      if (::poll(fds.data(), fds.size(), timeoutMs) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (fds[0].revents) break;
      const auto polled = std::chrono::steady_clock::now();
      for (size_t i = clients.size(); i-- > 0;) {
        if (!fds[i + 2].revents) {
          if (clients[i].deadline <= polled) {
            ::close(clients[i].fd);
            clients.erase(clients.begin() + std::ptrdiff_t(i));
          }
          continue;
        }
        const Read got = readFrom(clients[i]);
        if (got == Read::more) continue;
        if (got == Read::request) {
          listener_->quitAsked();
          [[maybe_unused]] ssize_t n =
              ::send(clients[i].fd, kQuitRequestAnswer, std::strlen(kQuitRequestAnswer), MSG_NOSIGNAL);
        } else if (got == Read::status) {
          const std::string answer = statusAnswer();
          [[maybe_unused]] ssize_t n = ::send(clients[i].fd, answer.data(), answer.size(), MSG_NOSIGNAL);
        }
        ::close(clients[i].fd);
        clients.erase(clients.begin() + std::ptrdiff_t(i));
        if (got == Read::request) deliver(listener_, QuitRequestSource::LocalRequest);
      }
      if (fds[1].revents & POLLIN) accept(clients);
    }
    for (const Client& c : clients) ::close(c.fd);
  }

  // Set by the thread itself when it takes a held socket; read after the join.
  int listenFd_;
  SocketFile file_;
  const QString path_;
  const int stop_[2];
  LocalQuitRequestListener* const listener_;
  std::thread thread_;
};

LocalQuitRequestListener::LocalQuitRequestListener() = default;

LocalQuitRequestListener::~LocalQuitRequestListener() {
  // Nothing is handed to this object once it goes.
  unrouteSignals(this);
  socketThread_.reset();
}

void LocalQuitRequestListener::quitAsked() { quitting_.store(true); }

void LocalQuitRequestListener::reportQuitProgress() {
  quitCount_.fetch_add(1);
  quitting_.store(true);
}

QString LocalQuitRequestListener::socketFolder() { return vorlenta::quit_request::socketFolder(); }

QString LocalQuitRequestListener::socketPath() { return vorlenta::quit_request::socketPath(); }

bool LocalQuitRequestListener::start(Callback onRequest) {
  callback_ = std::move(onRequest);
  routeSignals(this);

  const QString path = socketPath();
  if (path.isEmpty() || (vorlenta::sessionRuntimeFolder().isEmpty() && !vorlenta::ensurePrivateFolder(socketFolder()))) {
    NativeLog("[SYS] quit request socket failed: %s", path.isEmpty() ? "no folder" : path.toUtf8().constData());
    return false;
  }
  int stop[2] = {-1, -1};
  if (::pipe2(stop, O_CLOEXEC | O_NONBLOCK) != 0) {
    NativeLog("[SYS] quit request socket failed: %s (%s)", path.toUtf8().constData(), std::strerror(errno));
    return false;
  }
  // A host that runs already keeps its socket; a leftover of a crashed one is replaced.
  const Claim claim = claimSocket(path);
  if (claim.holder == Holder::answers || (claim.holder == Holder::none && claim.fd < 0)) {
    ::close(stop[0]);
    ::close(stop[1]);
    if (claim.holder == Holder::answers)
      NativeLog("[SYS] quit request socket held by another instance: %s", path.toUtf8().constData());
    else
      NativeLog("[SYS] quit request socket failed: %s", path.toUtf8().constData());
    return false;
  }
  if (claim.holder == Holder::silent) {
    // Its holder may be a host on its way out: the socket's thread takes it once it goes.
    NativeLog("[SYS] quit request socket held by a process that does not answer, trying again: %s",
              path.toUtf8().constData());
  }
  socketThread_ = std::make_unique<SocketThread>(claim.fd, claim.file, path, stop, this);
  return true;
}

void LocalQuitRequestListener::customEvent(QEvent* event) {
  if (event->type() != QuitRequestEvent::eventType()) return;
  if (callback_) callback_(static_cast<QuitRequestEvent*>(event)->source);
}

std::unique_ptr<QuitRequestListener> createQuitRequestListener() {
  return std::make_unique<LocalQuitRequestListener>();
}

}  // namespace host::platform

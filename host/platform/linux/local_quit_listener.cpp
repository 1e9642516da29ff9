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

// A listening socket at `path` that never exists with a mode other than 0600: bound
// under a private folder beside it, given its mode, then renamed into place (which
// also replaces a leftover of a crashed host). -1 on failure.
int bindOwnerOnlySocket(const QString& path) {
  const QByteArray finalPath = QFile::encodeName(path);
  QTemporaryDir dir(QFileInfo(path).path() + QStringLiteral("/.vorlenta-quit-XXXXXX"));
  if (!dir.isValid()) return -1;
  const QByteArray tempPath = QFile::encodeName(dir.path() + QStringLiteral("/s"));
  sockaddr_un addr{};
  if (static_cast<size_t>(std::max(tempPath.size(), finalPath.size())) >= sizeof addr.sun_path) return -1;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, tempPath.constData(), tempPath.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::chmod(tempPath.constData(), 0600) != 0 ||
      ::listen(fd, 16) != 0 || ::rename(tempPath.constData(), finalPath.constData()) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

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

}  // namespace

// Serves the listening socket: accepts, checks the peer, reads one line and answers a
// request, then hands it to the listener. Stopped and joined when it goes.
class LocalQuitRequestListener::SocketThread {
 public:
  // Takes `listenFd` (non-blocking; -1: the socket at `path` is held by a holder that
  // does not answer, and is taken by this thread once it is free) and the pipe `stop`
  // whose write end stops it.
  SocketThread(int listenFd, const QString& path, const int (&stop)[2], LocalQuitRequestListener* listener)
      : listenFd_(listenFd), path_(path), stop_{stop[0], stop[1]}, listener_(listener) {
    if (listenFd_ >= 0) rememberInode();
    thread_ = std::thread([this] { run(); });
  }
  ~SocketThread() {
    [[maybe_unused]] ssize_t n = ::write(stop_[1], "x", 1);
    thread_.join();
    for (int fd : {listenFd_, stop_[0], stop_[1]})
      if (fd >= 0) ::close(fd);
    // The socket file goes too, unless another host has put its own in its place.
    struct stat st {};
    const QByteArray path = QFile::encodeName(path_);
    if (inode_ != 0 && ::stat(path.constData(), &st) == 0 && st.st_ino == inode_) ::unlink(path.constData());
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

  void rememberInode() {
    struct stat st {};
    if (::stat(QFile::encodeName(path_).constData(), &st) == 0) inode_ = st.st_ino;
  }

  // Waits, up to kHeldRetryMs, until the socket's holder has gone, then takes it. False
  // when it was not had (the holder stays, answers after all, or this thread stops).
  bool takeHeldSocket() {
    const QByteArray path = QFile::encodeName(path_);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHeldRetryMs);
    for (;;) {
      pollfd p{stop_[0], POLLIN, 0};
      if (::poll(&p, 1, 250) > 0) return false;
      const Holder holder = socketHolder(path);
      if (holder == Holder::none) break;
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
    const int fd = bindOwnerOnlySocket(path_);
    const int flags = fd < 0 ? -1 : ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
      NativeLog("[SYS] quit request socket failed: %s", path_.toUtf8().constData());
      if (fd >= 0) ::close(fd);
      return false;
    }
    listenFd_ = fd;
    rememberInode();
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

  int listenFd_;  // set by the thread itself when it takes a held socket
  const QString path_;
  unsigned long inode_ = 0;  // of the socket file this thread made; read after the join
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
  // A host that runs already keeps its socket; a leftover of a crashed one is removed.
  const Holder holder = socketHolder(QFile::encodeName(path));
  if (holder == Holder::answers) {
    NativeLog("[SYS] quit request socket held by another instance: %s", path.toUtf8().constData());
    return false;
  }
  int stop[2] = {-1, -1};
  if (holder == Holder::silent) {
    // Its holder may be a host on its way out: the socket's thread takes it once it goes.
    if (::pipe2(stop, O_CLOEXEC | O_NONBLOCK) != 0) {
      NativeLog("[SYS] quit request socket failed: %s (%s)", path.toUtf8().constData(), std::strerror(errno));
      return false;
    }
    NativeLog("[SYS] quit request socket held by a process that does not answer, trying again: %s",
              path.toUtf8().constData());
    socketThread_ = std::make_unique<SocketThread>(-1, path, stop, this);
    return true;
  }
  const int fd = bindOwnerOnlySocket(path);
  if (fd < 0) {
    NativeLog("[SYS] quit request socket failed: %s", path.toUtf8().constData());
    return false;
  }
  struct stat st {};
  ::stat(QFile::encodeName(path).constData(), &st);
  const ino_t inode = st.st_ino;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0 || ::pipe2(stop, O_CLOEXEC | O_NONBLOCK) != 0) {
    NativeLog("[SYS] quit request socket failed: %s (%s)", path.toUtf8().constData(), std::strerror(errno));
    ::close(fd);
    if (::stat(QFile::encodeName(path).constData(), &st) == 0 && st.st_ino == inode)
      ::unlink(QFile::encodeName(path).constData());
    return false;
  }
  socketThread_ = std::make_unique<SocketThread>(fd, path, stop, this);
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

#pragma once
// Helpers for tests of file and folder modes: the umask for a scope, the mode bits of
// a path, links of another user, and file modes that hold for root too.
#include <QFile>
#include <QString>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace testutil {

class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t old_;
};

// The permission bits of `path` (links not followed); -1 when it does not exist.
inline int modeOf(const QString& path) {
  struct stat st {};
  if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

// A user other than the one the tests run as ("nobody"); root can give it a link.
inline constexpr uid_t kOtherUser = 65534;

// A symbolic link at `at` to `target`, owned by `owner` (another user: root only).
inline bool makeLinkOwnedBy(const QString& target, const QString& at, uid_t owner) {
  const QByteArray native = QFile::encodeName(at);
  return ::symlink(QFile::encodeName(target).constData(), native.constData()) == 0 &&
         (owner == ::geteuid() || ::lchown(native.constData(), owner, gid_t(-1)) == 0);
}

// For its scope the calling thread is held to the permission bits of files and folders
// as any user is: root's override of read, write and search permissions is off (for
// other users nothing changes). Other threads keep theirs.
class ModesBindRoot {
 public:
  ModesBindRoot() {
    if (::syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
    lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    active_ = ::syscall(SYS_capset, &header_, lowered) == 0;
  }
  ~ModesBindRoot() {
    if (active_) ::syscall(SYS_capset, &header_, saved_);
  }
  ModesBindRoot(const ModesBindRoot&) = delete;
  ModesBindRoot& operator=(const ModesBindRoot&) = delete;
  bool active() const { return active_; }

 private:
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2]{};
  bool active_ = false;
};

}  // namespace testutil

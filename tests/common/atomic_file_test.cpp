// The shared file helpers: atomic replacement leaves either the old or the new file and
// never a temporary one; exclusive creation never replaces; bounded reads.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <csignal>
#include <fcntl.h>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <optional>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <vector>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "common/atomic_file.h"
#include "support/file_modes.h"

namespace fileio = vorlenta::fileio;

namespace {

QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writePlain(const QString& path, const QByteArray& data) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

QStringList tempLeftovers(const QString& dir) {
  return QDir(dir).entryList({"*.tmp-*"}, QDir::AllEntries | QDir::Hidden | QDir::System);
}

// Lowers the largest file this process may write (writes past it fail with EFBIG;
// SIGXFSZ is ignored meanwhile). Works for root too, unlike file permissions.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lower = old_;
    lower.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &lower);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, oldHandler_);
  }

 private:
  rlimit old_{};
  void (*oldHandler_)(int) = nullptr;
};

}  // namespace

TEST(AtomicFile, WriteLeavesTheOldOrTheNewFileAndNoTemporaryFile) {
  const QByteArray big(64 * 1024, 'n');
  struct Case {
    const char* name;
    std::function<void(const QString& path)> setup;
    QByteArray data;
    bool limitFileSize;
    bool ok;
    std::optional<QByteArray> after;  // the file's content afterwards; none: no file
    const char* errorStart;           // of the error text when it fails
  };
  const Case cases[] = {
      {"new file", [](const QString&) {}, "new", false, true, QByteArray("new"), ""},
      {"replaces an existing file", [](const QString& p) { writePlain(p, "old"); }, "new", false, true,
       QByteArray("new"), ""},
      {"empty data", [](const QString& p) { writePlain(p, "old"); }, "", false, true, QByteArray(""), ""},
      {"write fails: the old file stays", [](const QString& p) { writePlain(p, "old"); }, big, true, false,
       QByteArray("old"), "write "},
      {"rename fails (a folder holds the name): the folder stays",
       [](const QString& p) {
         QDir().mkpath(p);
         writePlain(p + "/inside", "x");
       },
       "new", false, false, std::nullopt, "rename "},
  };
  for (const Case& c : cases) {
    for (bool durable : {false, true}) {
      QTemporaryDir dir;
      const QString path = dir.filePath("target");
      c.setup(path);
      QString error;
      bool ok;
      {
        std::optional<FileSizeLimit> limit;
        if (c.limitFileSize) limit.emplace(1024);
        ok = fileio::writeFileAtomic(path, c.data, 0600, durable, &error);
      }
      EXPECT_EQ(ok, c.ok) << c.name << " durable=" << durable;
      if (c.after) {
        EXPECT_EQ(readAll(path), *c.after) << c.name;
      } else {
        EXPECT_TRUE(QFileInfo(path).isDir()) << c.name;
      }
      if (!c.ok) {
        EXPECT_TRUE(error.startsWith(c.errorStart)) << c.name << ": " << error.toStdString();
      }
      EXPECT_EQ(tempLeftovers(dir.path()), QStringList()) << c.name;
    }
  }
}

TEST(AtomicFile, WriteIntoAMissingFolderFailsAndCreatesNothing) {
  QTemporaryDir dir;
  QString error;
  EXPECT_FALSE(fileio::writeFileAtomic(dir.filePath("no/such/file"), "x", 0600, true, &error));
  EXPECT_TRUE(error.startsWith("open ")) << error.toStdString();
  EXPECT_FALSE(QFileInfo::exists(dir.filePath("no")));
}

TEST(AtomicFile, NewFilesGetTheGivenMode) {
  QTemporaryDir dir;
  const QString path = dir.filePath("secret");
  ASSERT_TRUE(fileio::writeFileAtomic(path, "x", 0600, true, nullptr));
  EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup |
                                             QFile::WriteOther), QFile::Permissions());
  ASSERT_EQ(fileio::createFileExclusive(dir.filePath("key"), "k", 0600, nullptr), fileio::CreateResult::Created);
  EXPECT_EQ(QFileInfo(dir.filePath("key")).permissions() & (QFile::ReadGroup | QFile::ReadOther),
            QFile::Permissions());
}

TEST(AtomicFile, ExclusiveCreateNeverReplaces) {
  struct Case {
    const char* name;
    const char* existing;  // nullptr: none
    fileio::CreateResult result;
    QByteArray after;
  };
  const Case cases[] = {
      {"missing file is created", nullptr, fileio::CreateResult::Created, "fresh"},
      {"existing file is kept", "theirs", fileio::CreateResult::Exists, "theirs"},
  };
  for (const Case& c : cases) {
    QTemporaryDir dir;
    const QString path = dir.filePath("key");
    if (c.existing) writePlain(path, c.existing);
    EXPECT_EQ(fileio::createFileExclusive(path, "fresh", 0600, nullptr), c.result) << c.name;
    EXPECT_EQ(readAll(path), c.after) << c.name;
    EXPECT_EQ(tempLeftovers(dir.path()), QStringList()) << c.name;
  }
}

TEST(AtomicFile, SyncedWriteReplacesTheContentAndAppendAddsToIt) {
  QTemporaryDir dir;
  const QString path = dir.filePath("part");
  ASSERT_TRUE(fileio::writeFileSynced(path, "abcdef", 0600, nullptr));
  ASSERT_TRUE(fileio::writeFileSynced(path, "xy", 0600, nullptr));
  EXPECT_EQ(readAll(path), "xy");
  ASSERT_TRUE(fileio::appendFile(path, "z", 0600, /*durable=*/true, nullptr));
  EXPECT_EQ(readAll(path), "xyz");
}

TEST(AtomicFile, ReadSmallFile) {
  QTemporaryDir dir;
  writePlain(dir.filePath("four"), "1234");
  ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath("fifo")).constData(), 0600), 0);
  struct Case {
    const char* name;
    const char* file;
    qint64 cap;
    std::optional<QByteArray> data;
    bool missing;
    bool error;
    bool tooLarge;
  };
  const Case cases[] = {
      {"within the cap", "four", 4, QByteArray("1234"), false, false, false},
      {"above the cap", "four", 3, std::nullopt, false, true, true},
      {"missing", "none", 4, std::nullopt, true, false, false},
      {"a folder", "folder", 4, std::nullopt, false, true, false},
      {"a FIFO without a writer: no wait", "fifo", 4, std::nullopt, false, true, false},
  };
  for (const Case& c : cases) {
    bool missing = false;
    bool tooLarge = false;
    QString error;
    EXPECT_EQ(fileio::readSmallFile(dir.filePath(c.file), c.cap, &missing, &error, &tooLarge), c.data) << c.name;
    EXPECT_EQ(missing, c.missing) << c.name;
    EXPECT_EQ(!error.isEmpty(), c.error) << c.name;
    EXPECT_EQ(tooLarge, c.tooLarge) << c.name;
  }
}

TEST(AtomicFile, CopyReplacesTheTargetOrLeavesItAsItWas) {
  struct Case {
    const char* name;
    const char* source;  // nullptr: missing
    bool ok;
    QByteArray after;
  };
  const Case cases[] = {
      {"copied over the old target", "source", true, "source"},
      {"empty source", "", true, ""},
      {"missing source: the target stays", nullptr, false, "old"},
  };
  for (const Case& c : cases) {
    QTemporaryDir dir;
    const QString src = dir.filePath("src");
    const QString dst = dir.filePath("dst");
    if (c.source) writePlain(src, c.source);
    writePlain(dst, "old");
    EXPECT_EQ(fileio::copyFileAtomic(src, dst, 0600, true, nullptr), c.ok) << c.name;
    EXPECT_EQ(readAll(dst), c.after) << c.name;
    if (c.source) {
      EXPECT_EQ(readAll(src), QByteArray(c.source)) << c.name;
    }
    EXPECT_EQ(tempLeftovers(dir.path()), QStringList()) << c.name;
  }
}

namespace {

bool isLink(const QString& path) {
  struct stat st {};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool makeLink(const QString& target, const QString& at) {
  return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()) == 0;
}

}  // namespace

// A write to a symbolic link keeps the link and replaces the file it points to, for the
// write and for the copy; links that go round in circles change nothing.
TEST(AtomicFile, WritesThroughALinkAndKeepsIt) {
  struct Case {
    const char* name;
    // Makes the links in `dir` (with the folder `other` beside it); answers the file
    // the write must land in, empty when it must fail.
    std::function<QString(const QString& dir, const QString& other)> setup;
  };
  const Case cases[] = {
      {"relative link to a file beside it",
       [](const QString& dir, const QString&) {
         writePlain(dir + "/real.png", "old");
         makeLink("real.png", dir + "/target");
         return dir + "/real.png";
       }},
      {"absolute link into another folder",
       [](const QString& dir, const QString& other) {
         writePlain(other + "/real.png", "old");
         makeLink(other + "/real.png", dir + "/target");
         return other + "/real.png";
       }},
      {"link to a file not made yet",
       [](const QString& dir, const QString& other) {
         makeLink(other + "/new.png", dir + "/target");
         return other + "/new.png";
       }},
      {"a link to a link",
       [](const QString& dir, const QString& other) {
         writePlain(other + "/real.png", "old");
         makeLink("../" + QFileInfo(other).fileName() + "/real.png", dir + "/hop");
         makeLink(dir + "/hop", dir + "/target");
         return other + "/real.png";
       }},
      {"links in a circle",
       [](const QString& dir, const QString&) {
         makeLink(dir + "/b", dir + "/target");
         makeLink(dir + "/target", dir + "/b");
         return QString();
       }},
  };
  for (const Case& c : cases) {
    for (bool copy : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (copy ? " (copy)" : " (write)"));
      QTemporaryDir root;
      ASSERT_TRUE(QDir(root.path()).mkdir("dir") && QDir(root.path()).mkdir("other"));
      const QString dir = root.filePath("dir"), other = root.filePath("other");
      const QString lands = c.setup(dir, other);
      const QString src = root.filePath("src");
      writePlain(src, "new");
      QString error;
      const bool ok = copy ? fileio::copyFileAtomic(src, dir + "/target", 0644, true, &error)
                           : fileio::writeFileAtomic(dir + "/target", "new", 0644, true, &error);
      EXPECT_EQ(ok, !lands.isEmpty()) << error.toStdString();
      EXPECT_TRUE(isLink(dir + "/target"));
      if (!lands.isEmpty()) {
        EXPECT_EQ(readAll(dir + "/target"), "new");
        EXPECT_EQ(readAll(lands), "new");
        EXPECT_FALSE(isLink(lands));
      } else {
        EXPECT_TRUE(error.startsWith("readlink ")) << error.toStdString();
      }
      EXPECT_EQ(tempLeftovers(dir), QStringList());
      EXPECT_EQ(tempLeftovers(other), QStringList());
    }
  }
}

// The temporary name is longer than the file's own; names up to the file system's
// limit are written all the same, by every writer, also in several-byte characters.
TEST(AtomicFile, EveryNameTheFileSystemTakesIsWritten) {
  const QString cases[] = {
      QString(238, 'a') + ".png",               // fits with the temporary suffix
      QString(239, 'b'),                        // one byte too long for it
      QString(251, 'c') + ".png",               // 255 bytes, the limit
      QString(84, QChar(0x56fe)) + "ab.",       // 255 bytes of UTF-8, 3-byte characters
      QString(85, QChar(0x56fe)),               // 255 bytes, ending in a whole character
  };
  for (const QString& name : cases) {
    SCOPED_TRACE(name.toStdString());
    ASSERT_LE(name.toUtf8().size(), 255);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    writePlain(path, "old");
    QString error;
    EXPECT_TRUE(fileio::writeFileAtomic(path, "new", 0644, true, &error)) << error.toStdString();
    EXPECT_EQ(readAll(path), "new");
    writePlain(dir.filePath("src"), "copied");
    EXPECT_TRUE(fileio::copyFileAtomic(dir.filePath("src"), path, 0644, false, &error)) << error.toStdString();
    EXPECT_EQ(readAll(path), "copied");
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_EQ(fileio::createFileExclusive(path, "created", 0600, &error), fileio::CreateResult::Created)
        << error.toStdString();
    EXPECT_EQ(readAll(path), "created");
    EXPECT_EQ(fileio::createFileExclusive(path, "again", 0600, &error), fileio::CreateResult::Exists);
    EXPECT_EQ(readAll(path), "created");
    EXPECT_EQ(tempLeftovers(dir.path()), QStringList());
    QStringList files = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    QStringList expected{name, "src"};
    files.sort();
    expected.sort();
    EXPECT_EQ(files, expected);
  }
  // A name the file system refuses still fails, and leaves nothing.
  QTemporaryDir dir;
  QString error;
  EXPECT_FALSE(fileio::writeFileAtomic(dir.filePath(QString(256, 'd')), "x", 0644, false, &error));
  EXPECT_TRUE(error.startsWith("rename ")) << error.toStdString();
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

// A write follows a link only where the kernel's rule for sticky folders that everyone
// may write to lets a plain open follow it, whatever the machine's setting: there the
// link must belong to the user or to the folder's owner. Every link on the way counts,
// a link to a link and a link to a folder as well. A refused write writes nothing, also
// not where a dangling link points.
TEST(AtomicFile, FollowsOnlyTheLinksAPlainOpenWouldFollow) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another user";
  enum class Shape {
    Direct,       // shared/target -> home/victim
    Chain,        // shared/target (the user's) -> shared/hop -> home/victim
    FolderOnWay,  // writes shared/hop/victim, shared/hop -> home
  };
  const uid_t self = ::geteuid();
  struct Case {
    const char* name;
    mode_t folderMode;
    uid_t folderOwner;
    uid_t linkOwner;  // of the link that is tested (target or hop)
    Shape shape;
    bool follows;
  };
  const Case cases[] = {
      {"the user's own link in a sticky shared folder", 01777, self, self, Shape::Direct, true},
      {"another user's link in a sticky shared folder", 01777, self, testutil::kOtherUser, Shape::Direct, false},
      {"the link of the sticky folder's owner", 01777, testutil::kOtherUser, testutil::kOtherUser, Shape::Direct, true},
      {"another user's link in a shared folder that is not sticky", 0777, self, testutil::kOtherUser, Shape::Direct, true},
      {"another user's link in a sticky folder only its owner writes", 01755, self, testutil::kOtherUser, Shape::Direct, true},
      {"the user's link to another user's link", 01777, self, testutil::kOtherUser, Shape::Chain, false},
      {"the user's link to the user's link", 01777, self, self, Shape::Chain, true},
      {"another user's link to a folder on the way", 01777, self, testutil::kOtherUser, Shape::FolderOnWay, false},
      {"the user's link to a folder on the way", 01777, self, self, Shape::FolderOnWay, true},
  };
  for (const Case& c : cases) {
    for (bool dangling : {false, true}) {
      for (bool copy : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + (dangling ? ", dangling" : "") + (copy ? " (copy)" : " (write)"));
        QTemporaryDir root;
        ASSERT_TRUE(QDir(root.path()).mkdir("shared") && QDir(root.path()).mkdir("home"));
        const QString shared = root.filePath("shared"), home = root.filePath("home");
        const QString victim = home + "/victim";
        if (!dangling) writePlain(victim, "precious");
        QString tested, written;
        switch (c.shape) {
          case Shape::Direct:
            tested = written = shared + "/target";
            ASSERT_TRUE(testutil::makeLinkOwnedBy(victim, tested, c.linkOwner));
            break;
          case Shape::Chain:
            tested = shared + "/hop";
            written = shared + "/target";
            ASSERT_TRUE(testutil::makeLinkOwnedBy(victim, tested, c.linkOwner));
            ASSERT_TRUE(makeLink("hop", written));
            break;
          case Shape::FolderOnWay:
            tested = shared + "/hop";
            written = tested + "/victim";
            ASSERT_TRUE(testutil::makeLinkOwnedBy(home, tested, c.linkOwner));
            break;
        }
        ASSERT_EQ(::chown(QFile::encodeName(shared).constData(), c.folderOwner, gid_t(-1)), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), c.folderMode), 0);
        const QString src = root.filePath("src");
        writePlain(src, "new");

        QString error;
        const bool ok = copy ? fileio::copyFileAtomic(src, written, 0644, true, &error)
                             : fileio::writeFileAtomic(written, "new", 0644, true, &error);
        EXPECT_EQ(ok, c.follows) << error.toStdString();
        EXPECT_EQ(fileio::isRefusedLink(error), !c.follows) << error.toStdString();
        if (c.follows) {
          EXPECT_EQ(readAll(victim), "new");
        } else if (dangling) {
          EXPECT_FALSE(fileio::exists(victim));
        } else {
          EXPECT_EQ(readAll(victim), "precious");
        }
        EXPECT_TRUE(isLink(tested));
        EXPECT_EQ(tempLeftovers(shared), QStringList());
        EXPECT_EQ(tempLeftovers(home), QStringList());
      }
    }
  }
}

// A replaced file keeps its permission bits (a private file stays private) and its
// group; a new file gets the given mode less the umask. A writer of private files asks
// for its own mode, also over a looser file.
TEST(AtomicFile, AReplacedFileKeepsItsModeAndANewOneGetsTheUsualMode) {
  struct Case {
    const char* name;
    int existing;  // the old file's mode; -1: no file
    mode_t mask;
    mode_t mode;
    fileio::ReplacedMode replaced;
    int after;
  };
  const Case cases[] = {
      {"a new file gets the mode less the umask", -1, 022, 0666, fileio::ReplacedMode::Keep, 0644},
      {"another umask", -1, 027, 0666, fileio::ReplacedMode::Keep, 0640},
      {"a private file replaced stays private", 0600, 022, 0666, fileio::ReplacedMode::Keep, 0600},
      {"a shared, runnable file stays so", 0775, 022, 0644, fileio::ReplacedMode::Keep, 0775},
      {"the umask plays no part in a replaced file", 0666, 077, 0666, fileio::ReplacedMode::Keep, 0666},
      {"a private writer over a looser file", 0644, 022, 0600, fileio::ReplacedMode::Given, 0600},
      {"a private writer, new file", -1, 022, 0600, fileio::ReplacedMode::Given, 0600},
  };
  const bool root = ::geteuid() == 0;
  for (const Case& c : cases) {
    for (bool copy : {false, true}) {
      for (bool viaLink : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + (copy ? " (copy)" : " (write)") + (viaLink ? " through a link" : ""));
        QTemporaryDir dir;
        const QString file = dir.filePath("file"), src = dir.filePath("src");
        writePlain(src, "new");
        gid_t group = ::getegid();
        if (c.existing >= 0) {
          writePlain(file, "old");
          ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), mode_t(c.existing)), 0);
          if (root) {
            group = testutil::kOtherUser;  // a group root may set
            ASSERT_EQ(::chown(QFile::encodeName(file).constData(), uid_t(-1), group), 0);
          }
        }
        const QString written = viaLink ? dir.filePath("link") : file;
        if (viaLink) {
          ASSERT_TRUE(makeLink("file", written));
        }
        QString error;
        {
          testutil::ScopedUmask mask(c.mask);
          ASSERT_TRUE(copy ? fileio::copyFileAtomic(src, written, c.mode, false, &error, c.replaced)
                           : fileio::writeFileAtomic(written, "new", c.mode, false, &error, c.replaced))
              << error.toStdString();
        }
        EXPECT_EQ(readAll(file), "new");
        EXPECT_EQ(testutil::modeOf(file), c.after) << std::oct << testutil::modeOf(file);
        if (c.replaced == fileio::ReplacedMode::Keep) {
          EXPECT_EQ(QFileInfo(file).groupId(), group);
        }
        if (viaLink) {
          EXPECT_TRUE(isLink(written));
        }
      }
    }
  }
}

namespace {

// POSIX access lists as the kernel keeps them in "system.posix_acl_access" and, for a
// folder, "system.posix_acl_default": a version, then entries sorted by tag and id.
constexpr quint16 kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kGroup = 0x08, kMask = 0x10, kOther = 0x20;
constexpr quint32 kNoId = 0xffffffff;
struct AclEntry {
  quint16 tag, perm;
  quint32 id = kNoId;
};
QByteArray aclValue(std::initializer_list<AclEntry> entries) {
  QByteArray out;
  auto put = [&](quint32 v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.append(char((v >> (8 * i)) & 0xff));
  };
  put(2, 4);
  for (const AclEntry& e : entries) {
    put(e.tag, 2);
    put(e.perm, 2);
    put(e.id, 4);
  }
  return out;
}

constexpr char kAccessAcl[] = "system.posix_acl_access";
constexpr char kDefaultAcl[] = "system.posix_acl_default";

bool setAcl(const QString& path, const char* name, const QByteArray& value) {
  return ::setxattr(QFile::encodeName(path).constData(), name, value.constData(), size_t(value.size()), 0) == 0;
}

// The file's access list; empty when it has none.
QByteArray accessAclOf(const QString& path) {
  char buf[1024];
  const ssize_t n = ::getxattr(QFile::encodeName(path).constData(), kAccessAcl, buf, sizeof buf);
  return n > 0 ? QByteArray(buf, n) : QByteArray();
}

// Whether the user `uid` (only in the group `gid`) may open `path` with `flags`, asked
// in a child that becomes that user (root only); nullopt when it cannot become them.
std::optional<bool> userMayOpen(const QString& path, uid_t uid, gid_t gid, int flags) {
  const QByteArray native = QFile::encodeName(path);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(2);
    const int fd = ::open(native.constData(), flags | O_CLOEXEC);
    ::_exit(fd >= 0 ? 0 : 1);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) == 2)
    return std::nullopt;
  return WEXITSTATUS(status) == 0;
}

// Runs `body` in a child in which the system calls `calls` fail with `err`, as on a file
// system that answers so: whether `body` succeeded, nullopt when the child could not be
// set up that way.
std::optional<bool> whereCallsFail(std::initializer_list<long> calls, int err, const std::function<bool()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<sock_filter> filter{BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr))};
    auto left = quint8(calls.size());
    for (long call : calls) filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, quint32(call), --left + 1, 0));
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (quint32(err) & SECCOMP_RET_DATA)));
    const sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
      ::_exit(2);
    ::_exit(body() ? 0 : 1);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) == 2)
    return std::nullopt;
  return WEXITSTATUS(status) == 0;
}

}  // namespace

// A replaced file keeps its access list: a user it names keeps their access and the
// owning group gets no more than its own entry gave (not the list's mask, which the
// group's permission bits show). A plain file in a folder whose default list names a
// user stays plain. A private writer's file comes out private, without the list.
TEST(AtomicFile, AReplacedFileKeepsItsAccessList) {
  const QByteArray namedUser = aclValue({{kUserObj, 6},
                                         {kUser, 6, testutil::kOtherUser},
                                         {kGroupObj, 0},
                                         {kMask, 6},
                                         {kOther, 0}});
  const QByteArray namedGroup = aclValue({{kUserObj, 6},
                                          {kGroupObj, 4},
                                          {kGroup, 6, testutil::kOtherUser},
                                          {kMask, 6},
                                          {kOther, 4}});
  const QByteArray folderDefault = aclValue({{kUserObj, 7},
                                             {kUser, 7, testutil::kOtherUser},
                                             {kGroupObj, 5},
                                             {kMask, 7},
                                             {kOther, 0}});
  constexpr gid_t kFileGroup = 23456;  // the old file's group (root only); a member of it
  constexpr uid_t kGroupMember = 23456;
  struct Case {
    const char* name;
    int existing;          // the old file's mode, before its list
    QByteArray list;       // the old file's access list; empty: none
    QByteArray inFolder;   // the folder's default list; empty: none
    fileio::ReplacedMode replaced;
    int after;
    QByteArray listAfter;  // empty: none
    int namedUser, group;  // what user "nobody" and a member of the file's group may do: 4 read, 2 write
  };
  const Case cases[] = {
      {"a named user and a closed group", 0600, namedUser, {}, fileio::ReplacedMode::Keep, 0660, namedUser, 6, 0},
      {"a named group", 0644, namedGroup, {}, fileio::ReplacedMode::Keep, 0664, namedGroup, 6, 4},
      {"a plain file in a folder whose default list names a user", 0640, {}, folderDefault,
       fileio::ReplacedMode::Keep, 0640, {}, 0, 4},
      {"a private writer over a file with a list", 0600, namedUser, {}, fileio::ReplacedMode::Given, 0600, {}, 0,
       0},
  };
  const bool root = ::geteuid() == 0;
  for (const Case& c : cases) {
    for (bool copy : {false, true}) {
      for (bool viaLink : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + (copy ? " (copy)" : " (write)") + (viaLink ? " through a link" : ""));
        QTemporaryDir dir;
        ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0711), 0);  // other users may pass
        const QString file = dir.filePath("file"), src = dir.filePath("src"), probe = dir.filePath("probe");
        writePlain(probe, "");
        if (!setAcl(probe, kAccessAcl, namedUser) && (errno == ENOTSUP || errno == EOPNOTSUPP)) {
          GTEST_SKIP() << "the file system of " << dir.path().toStdString() << " keeps no access lists";
        }
        writePlain(src, "new");
        writePlain(file, "old");
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), mode_t(c.existing)), 0);
        if (root) {
          ASSERT_EQ(::chown(QFile::encodeName(file).constData(), uid_t(-1), kFileGroup), 0);
        }
        if (!c.list.isEmpty()) {
          ASSERT_TRUE(setAcl(file, kAccessAcl, c.list)) << std::strerror(errno);
        }
        if (!c.inFolder.isEmpty()) {
          ASSERT_TRUE(setAcl(dir.path(), kDefaultAcl, c.inFolder)) << std::strerror(errno);
        }
        const QString written = viaLink ? dir.filePath("link") : file;
        if (viaLink) {
          ASSERT_TRUE(makeLink("file", written));
        }
        QString error;
        {
          testutil::ScopedUmask mask(022);
          ASSERT_TRUE(copy ? fileio::copyFileAtomic(src, written, 0600, false, &error, c.replaced)
                           : fileio::writeFileAtomic(written, "new", 0600, false, &error, c.replaced))
              << error.toStdString();
        }
        EXPECT_EQ(readAll(file), "new");
        EXPECT_EQ(testutil::modeOf(file), c.after) << std::oct << testutil::modeOf(file);
        EXPECT_EQ(accessAclOf(file).toHex().toStdString(), c.listAfter.toHex().toStdString());
        if (viaLink) {
          EXPECT_TRUE(isLink(written));
        }
        EXPECT_EQ(tempLeftovers(dir.path()), QStringList());
        if (root) {  // as those users themselves
          auto access = [&](uid_t uid, gid_t gid) -> std::optional<int> {
            const auto reads = userMayOpen(file, uid, gid, O_RDONLY);
            const auto writes = userMayOpen(file, uid, gid, O_WRONLY);
            if (!reads || !writes) return std::nullopt;
            return (*reads ? 4 : 0) | (*writes ? 2 : 0);
          };
          const auto user = access(testutil::kOtherUser, testutil::kOtherUser);
          const auto member = access(kGroupMember, kFileGroup);
          if (user && member) {
            EXPECT_EQ(*user, c.namedUser);
            EXPECT_EQ(*member, c.group);
          }
        }
      }
    }
  }
}

// Where a file's access list cannot be kept, its group's permission bits come from
// the owning group's own entry within the mask, never the mask alone.
TEST(AtomicFile, WithoutItsAccessListAFileGivesNoOneMore) {
  struct Case {
    const char* name;
    mode_t mode;
    QByteArray list;
    mode_t after;
  };
  const Case cases[] = {
      {"a closed group under a wide mask",
       0660, aclValue({{kUserObj, 6}, {kUser, 6, 65534}, {kGroupObj, 0}, {kMask, 6}, {kOther, 0}}), 0600},
      {"a reading group under a writing mask",
       0664, aclValue({{kUserObj, 6}, {kGroupObj, 4}, {kGroup, 6, 65534}, {kMask, 6}, {kOther, 4}}), 0644},
      {"a mask narrower than the group's entry", 0740,
       aclValue({{kUserObj, 7}, {kUser, 7, 65534}, {kGroupObj, 7}, {kMask, 4}, {kOther, 0}}), 0740},
      {"the group's entry as wide as the mask", 0770,
       aclValue({{kUserObj, 7}, {kGroupObj, 7}, {kGroup, 7, 65534}, {kMask, 7}, {kOther, 0}}), 0770},
      {"not a list", 0664, QByteArray("\x02\x00\x00\x00\x04\x00", 6), 0604},
      {"another version", 0664, QByteArray("\x03\x00\x00\x00\x04\x00\x06\x00\xff\xff\xff\xff", 12), 0604},
      {"no group entry", 0664, aclValue({{kUserObj, 6}, {kMask, 6}, {kOther, 4}}), 0604},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fileio::modeWithinAccessList(c.mode, c.list), c.after) << c.name;
  }
}

// Where the file system cannot read, keep or remove an access list, the write still
// succeeds and gives no one more than the old file gave; without any lists the old
// file's bits stay as they were.
TEST(AtomicFile, AWriteWhereAccessListsFailStillSucceedsAndGivesNoOneMore) {
  const QByteArray namedUser = aclValue({{kUserObj, 6},
                                         {kUser, 6, testutil::kOtherUser},
                                         {kGroupObj, 0},
                                         {kMask, 6},
                                         {kOther, 0}});
  const QByteArray folderDefault = aclValue({{kUserObj, 7},
                                             {kUser, 7, testutil::kOtherUser},
                                             {kGroupObj, 5},
                                             {kMask, 7},
                                             {kOther, 0}});
  struct Case {
    const char* name;
    int existing;
    QByteArray list, inFolder;  // the old file's list and the folder's default list; empty: none
    std::initializer_list<long> failing;
    int err;
    int after;
    std::optional<QByteArray> listAfter;  // nullopt: not checked
  };
  const Case cases[] = {
      {"no lists on this file system", 0660, {}, {}, {SYS_fgetxattr, SYS_lgetxattr, SYS_fsetxattr, SYS_fremovexattr},
       EOPNOTSUPP, 0660, QByteArray()},
      {"the old list cannot be read", 0660, namedUser, {}, {SYS_fgetxattr, SYS_lgetxattr}, EIO, 0600, QByteArray()},
      {"the list cannot be set", 0660, namedUser, {}, {SYS_fsetxattr}, EPERM, 0600, QByteArray()},
      {"the folder's list cannot be removed", 0640, {}, folderDefault, {SYS_fremovexattr}, EOPNOTSUPP, 0600,
       aclValue({{kUserObj, 6}, {kUser, 7, testutil::kOtherUser}, {kGroupObj, 5}, {kMask, 0}, {kOther, 0}})},
      {"the folder's list is gone when removed", 0640, {}, folderDefault, {SYS_fremovexattr}, ENODATA, 0640,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    const QString file = dir.filePath("file"), probe = dir.filePath("probe");
    writePlain(probe, "");
    if (!setAcl(probe, kAccessAcl, namedUser) && (errno == ENOTSUP || errno == EOPNOTSUPP)) {
      GTEST_SKIP() << "the file system of " << dir.path().toStdString() << " keeps no access lists";
    }
    writePlain(file, "old");
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), mode_t(c.existing)), 0);
    if (!c.list.isEmpty()) {
      ASSERT_TRUE(setAcl(file, kAccessAcl, c.list)) << std::strerror(errno);
    }
    if (!c.inFolder.isEmpty()) {
      ASSERT_TRUE(setAcl(dir.path(), kDefaultAcl, c.inFolder)) << std::strerror(errno);
    }
    const auto written = whereCallsFail(c.failing, c.err, [&] {
      testutil::ScopedUmask mask(022);
      return fileio::writeFileAtomic(file, "new", 0600, false, nullptr);
    });
    if (!written) GTEST_SKIP() << "system calls cannot be made to fail here";
    EXPECT_TRUE(*written);
    EXPECT_EQ(readAll(file), "new");
    EXPECT_EQ(testutil::modeOf(file), c.after) << std::oct << testutil::modeOf(file);
    if (c.listAfter) {
      EXPECT_EQ(accessAclOf(file).toHex().toStdString(), c.listAfter->toHex().toStdString());
    }
    EXPECT_EQ(tempLeftovers(dir.path()), QStringList());
  }
}

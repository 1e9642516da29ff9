// The preferences store: load cases, typed reads, the save queue, the fallback
// swap and recovery after a crash or a damaged file.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include "app/core/foundation/shared_preferences.h"
#include "foundation_test_util.h"

using app::PrefsFileOps;
using app::SharedPreferences;
using ftest::readAll;
using ftest::writeAll;

namespace {

// Real file operations with switchable faults.
class FaultyOps : public PrefsFileOps {
 public:
  // The faults are atomic because the test sets them while saves may be running on another thread.
  std::atomic<int> failRenamesOfTmpOverFile{0};  // plain renames ".tmp" → file that fail
  std::atomic<bool> failAllRenames{false};
  std::atomic<bool> failWrite{false};
  std::atomic<bool> readError{false};

  // While held, the next write waits (to show that callers do not).
  std::mutex m;
  // Used in both directions: the writer announces writeEntered, and the test announces that
  // holdWrites is cleared. Both flags are guarded by m.
  std::condition_variable cv;
  bool holdWrites = false;
  bool writeEntered = false;

  // Only the preferences file itself gets the read error. Its .tmp and .old stay readable, so a
  // load that wrongly turned to them would show up in the values.
  ReadStatus read(const QString& path, QByteArray* data, QString* error) override {
    if (readError && !path.endsWith(".tmp") && !path.endsWith(".old")) {
      if (error) *error = "permission denied";
      return ReadStatus::Error;
    }
    return PrefsFileOps::read(path, data, error);
  }
  bool writeSynced(const QString& path, const QByteArray& data, QString* error) override {
    {
      // The wait gives up m while it sleeps, so the test can take it to clear holdWrites. The
      // block ends before the real write, so the lock is not held during disk work. writeEntered
      // is never reset: it says that some write has begun, not that one is running now.
      std::unique_lock<std::mutex> lock(m);
      writeEntered = true;
      cv.notify_all();
      cv.wait(lock, [this] { return !holdWrites; });
    }
    // The fault strikes before the real write, so no new .tmp content reaches the disk.
    if (failWrite) {
      if (error) *error = "disk full";
      return false;
    }
    return PrefsFileOps::writeSynced(path, data, error);
  }
  bool rename(const QString& from, const QString& to, QString* error) override {
    // The count is tested before it is lowered, so other renames do not use it up. With 1, the
    // first .tmp over the file fails and leaves 0; the move of the file to .old and the second
    // .tmp over the file then go through.
    if (failAllRenames || (from.endsWith(".tmp") && !to.endsWith(".old") && failRenamesOfTmpOverFile > 0 &&
                           failRenamesOfTmpOverFile-- > 0)) {
      if (error) *error = "file is locked";
      return false;
    }
    return PrefsFileOps::rename(from, to, error);
  }
};

// With exceptions switched off, text that does not parse gives a discarded value. A missing or
// broken file then shows as a failed comparison, not as a thrown parse error.
nlohmann::json fileJson(const QString& path) {
  const QByteArray text = readAll(path);
  return nlohmann::json::parse(text.constData(), text.constData() + text.size(), nullptr, false);
}

}  // namespace

// The temporary folder serves as the data root too, so log() finds what the store reported during
// the test. Members are destroyed in reverse order: env_ puts the variable back before tmp_
// deletes the folder it names.
class Prefs : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.isValid());
    env_ = std::make_unique<ftest::ScopedEnv>("VRLNT_DATA_DIR", tmp_.path().toUtf8());
    file_ = QDir(tmp_.path()).filePath("shared_preferences.json");
    ops_ = std::make_shared<FaultyOps>();
  }
  // Each call loads from the disk anew and so stands for another start of the program. The store
  // shares ops_ with the test, which can switch faults while it is open.
  std::unique_ptr<SharedPreferences> open() { return SharedPreferences::load(file_, ops_); }
  QByteArray log() const { return readAll(QDir(tmp_.path()).filePath("vorlenta_debug.log")); }
  // QDir::System is needed to list the FIFO, which is no regular file. The pattern also takes
  // .tmp, .old and the .corrupt- copies, but folders are not listed.
  void clearPrefsFiles() const {
    for (const QString& f : QDir(tmp_.path()).entryList({"shared_preferences.json*"}, QDir::Files | QDir::System))
      QFile::remove(QDir(tmp_.path()).filePath(f));
  }
  QStringList asideFiles() const {
    return QDir(tmp_.path()).entryList({"shared_preferences.json.corrupt-*"}, QDir::Files);
  }

  QTemporaryDir tmp_;
  std::unique_ptr<ftest::ScopedEnv> env_;
  QString file_;
  std::shared_ptr<FaultyOps> ops_;
};

TEST_F(Prefs, LoadCases) {
  struct Case {
    const char* name;
    QByteArray content;
    std::optional<QString> a;  // getString("a")
    bool damaged;              // kept aside
  };
  // "vl.a" comes before the deep part, so a load that kept what it had read so far would wrongly
  // answer "x".
  const QByteArray deep = R"({"vl.a":"x","vl.deep":)" + QByteArray(50000, '[') + QByteArray(50000, ']') + "}";
  // 67108864 letters and 11 bytes around them make 67108875 bytes, a little over 64 MiB. The text
  // is valid JSON, refused for its size alone.
  const QByteArray huge = R"({"vl.a":")" + QByteArray(64 * 1024 * 1024, 'x') + R"("})";
  // getString("a") looks up "vl.a", which is why a bare "a" in the file is not found. Blank text
  // counts as an empty store, not as damage, so nothing is moved aside.
  const Case cases[] = {
      {"object", R"({"vl.a":"x"})", "x", false},
      {"unprefixed key in the file is its own entry", R"({"a":"x"})", std::nullopt, false},
      {"null member not loaded", R"({"vl.a":null})", std::nullopt, false},
      {"array", R"(["vl.a","x"])", std::nullopt, true},
      {"bare value", "42", std::nullopt, true},
      {"truncated", R"({"vl.a":"x",)", std::nullopt, true},
      {"valid JSON nested 50000 levels deep", deep, std::nullopt, true},
      {"longer than any JSON text parsed", huge, std::nullopt, true},
      {"blank", " \n\t ", std::nullopt, false},
  };
  for (const auto& c : cases) {
    // Copies moved aside by earlier cases must go, or the count of exactly one would be wrong.
    clearPrefsFiles();
    ASSERT_TRUE(writeAll(file_, c.content));
    auto prefs = open();
    EXPECT_EQ(prefs->getString("a"), c.a) << c.name;
    EXPECT_EQ(prefs->containsKey("a"), c.a.has_value()) << c.name;
    EXPECT_EQ(asideFiles().size(), c.damaged ? 1 : 0) << c.name;
    if (c.damaged) {
      // Compared with == inside EXPECT_TRUE so that a mismatch does not print 64 MiB. value(0)
      // gives an empty name when nothing was moved aside, and the comparison then fails without an
      // index out of range.
      EXPECT_TRUE(readAll(QDir(tmp_.path()).filePath(asideFiles().value(0))) == c.content) << c.name;
      EXPECT_FALSE(QFileInfo::exists(file_)) << c.name;
      EXPECT_TRUE(prefs->setString("b", "y").result()) << c.name << ": a fresh file takes its place";
    }
  }
  EXPECT_TRUE(log().contains("[prefs] 偏好文件损坏（不是 JSON 对象）→ 已另存为 shared_preferences.json.corrupt-"));
  EXPECT_TRUE(log().contains("[prefs] 偏好文件损坏（超过大小上限）→ 已另存为 shared_preferences.json.corrupt-"));
}

TEST_F(Prefs, TypedReadsAnswerOnlyTheirKind) {
  // "vl.big" is 2^64 - 1, above the largest signed 64-bit value 9223372036854775807, so getInt
  // must answer nothing instead of a wrapped -1.
  ASSERT_TRUE(writeAll(file_, R"({"vl.s":"text","vl.i":7,"vl.big":18446744073709551615,"vl.r":1.0,)"
                              R"("vl.b":true,"vl.l":["x","y"],"vl.n":[1,2.5,true],"vl.o":{"k":1}})"));
  auto p = open();
  EXPECT_EQ(p->getString("s"), QString("text"));
  EXPECT_EQ(p->getString("vl.s"), QString("text")) << "prefixed and unprefixed name one entry";
  EXPECT_EQ(p->getInt("i"), 7);
  EXPECT_EQ(p->getBool("b"), true);
  EXPECT_EQ(p->getStringList("l"), QStringList({"x", "y"}));
  // List items are the exception to strict kinds: numbers and booleans inside a list are turned
  // into text.
  EXPECT_EQ(p->getStringList("n"), QStringList({"1", "2.5", "true"}));

  EXPECT_EQ(p->getInt("s"), std::nullopt);
  EXPECT_EQ(p->getInt("b"), std::nullopt);
  EXPECT_EQ(p->getInt("r"), std::nullopt) << "1.0 is not an integer";
  EXPECT_EQ(p->getInt("big"), std::nullopt) << "beyond 64-bit signed";
  EXPECT_EQ(p->getString("i"), std::nullopt);
  EXPECT_EQ(p->getString("l"), std::nullopt);
  EXPECT_EQ(p->getBool("s"), std::nullopt);
  EXPECT_EQ(p->getBool("i"), std::nullopt);
  EXPECT_EQ(p->getStringList("s"), std::nullopt);
  EXPECT_EQ(p->getStringList("o"), std::nullopt);
  // containsKey asks for presence only, so an object is reported although the typed reads tried on
  // it give nothing.
  EXPECT_TRUE(p->containsKey("o"));
  EXPECT_FALSE(p->containsKey("missing"));
}

TEST_F(Prefs, WritesReachTheFileWithTheirKinds) {
  auto p = open();
  // Keys come with and without "vl." here, and the file must show the prefix exactly once for
  // each.
  EXPECT_TRUE(p->setString("vl.s", "文本").result());
  EXPECT_TRUE(p->setInt("i", -5).result());
  EXPECT_TRUE(p->setBool("b", false).result());
  EXPECT_TRUE(p->setStringList("l", {"a", "b"}).result());
  EXPECT_TRUE(p->setString("gone", "x").result());
  EXPECT_TRUE(p->remove("vl.gone").result());
  // result() has waited for every save, so the file can be read at once. The comparison is exact:
  // the removed key must be gone, not left as null.
  const auto j = fileJson(file_);
  EXPECT_EQ(j, nlohmann::json::parse(R"({"vl.s":"文本","vl.i":-5,"vl.b":false,"vl.l":["a","b"]})"));
  EXPECT_FALSE(QFileInfo::exists(file_ + ".tmp"));
  EXPECT_FALSE(QFileInfo::exists(file_ + ".old"));

  // A second store has nothing but the file to read from, which proves the round trip of text,
  // negative number and false.
  auto again = open();
  EXPECT_EQ(again->getString("s"), QString("文本"));
  EXPECT_EQ(again->getInt("i"), -5);
  EXPECT_EQ(again->getBool("b"), false);
}

TEST_F(Prefs, QuickWritesEndWithTheLastContentWithoutBlockingTheCaller) {
  auto p = open();
  {
    // Must come before the first setInt, or its save could slip through before the hold is on.
    std::lock_guard<std::mutex> lock(ops_->m);
    ops_->holdWrites = true;
  }
  QFuture<bool> first = p->setInt("n", 1);
  {
    // The first save is on the disk now and stuck there; the callers go on.
    std::unique_lock<std::mutex> lock(ops_->m);
    // Without this wait the later values might be set before the first save had begun, and the
    // test would not show calls made during a running save.
    ops_->cv.wait(lock, [this] { return ops_->writeEntered; });
  }
  // These calls return although the writer is still held. Were they to wait for the disk, the test
  // would hang here, since the hold is lifted further down.
  QFuture<bool> second = p->setInt("n", 2);
  QFuture<bool> third = p->setInt("n", 3);
  EXPECT_FALSE(first.isFinished());
  EXPECT_EQ(p->getInt("n"), 3) << "memory is the truth at once";
  {
    std::lock_guard<std::mutex> lock(ops_->m);
    ops_->holdWrites = false;
  }
  ops_->cv.notify_all();
  // Each caller gets true, also the one whose value 2 was soon replaced by 3. The test does not
  // say how many writes were made, only that the last content wins.
  EXPECT_TRUE(first.result());
  EXPECT_TRUE(second.result());
  EXPECT_TRUE(third.result());
  p->waitForPendingWrites();
  EXPECT_EQ(fileJson(file_), nlohmann::json::parse(R"({"vl.n":3})"));
}

TEST_F(Prefs, FailedRenameTakesTheThreeStepSwap) {
  ASSERT_TRUE(writeAll(file_, R"({"vl.a":"old"})"));
  auto p = open();
  // Set after open(), so that loading is not affected. One failure hits the plain rename, and the
  // renames of the fallback then succeed.
  ops_->failRenamesOfTmpOverFile = 1;
  EXPECT_TRUE(p->setString("a", "new").result());
  EXPECT_EQ(fileJson(file_), nlohmann::json::parse(R"({"vl.a":"new"})"));
  EXPECT_FALSE(QFileInfo::exists(file_ + ".old"));
  EXPECT_FALSE(QFileInfo::exists(file_ + ".tmp"));
  EXPECT_TRUE(log().contains("[prefs] rename 首次失败 → 三步入换成功 ✓"));
}

TEST_F(Prefs, FailedSwapRollsBackAndTheNextWriteCarriesTheValue) {
  ASSERT_TRUE(writeAll(file_, R"({"vl.a":"old"})"));
  auto p = open();
  // Now the fallback fails as well: the file cannot even be moved to .old. The old content must
  // stay in place and the .tmp must be cleared away.
  ops_->failAllRenames = true;
  EXPECT_FALSE(p->setString("a", "new").result());
  EXPECT_EQ(fileJson(file_), nlohmann::json::parse(R"({"vl.a":"old"})")) << "file untouched";
  EXPECT_FALSE(QFileInfo::exists(file_ + ".tmp"));
  EXPECT_TRUE(log().contains("[prefs] 写盘失败（已回滚，数据未丢）: file is locked"));
  EXPECT_EQ(p->getString("a"), QString("new"));

  ops_->failAllRenames = false;
  // Renames work again, so this failure comes from writing the .tmp, a separate path with its own
  // log line.
  ops_->failWrite = true;
  EXPECT_FALSE(p->setString("b", "x").result());
  EXPECT_TRUE(log().contains("[prefs] 写临时文件失败: disk full"));

  ops_->failWrite = false;
  EXPECT_TRUE(p->setString("c", "y").result());
  // A save writes the whole content, not the one changed key. Saving "c" therefore also brings "a"
  // and "b", whose own saves had answered false.
  EXPECT_EQ(fileJson(file_), nlohmann::json::parse(R"({"vl.a":"new","vl.b":"x","vl.c":"y"})"));
}

TEST_F(Prefs, CrashRecovery) {
  struct Case {
    const char* name;
    const char* file;  // nullptr: missing
    const char* tmp;
    const char* old;
    std::optional<QString> expected;  // getString("a") after load
  };
  // A usable main file wins, then .tmp, then .old. During a swap .tmp holds the newer content, so
  // it is preferred as long as it parses; the cut-off one does not, and .old is used.
  const Case cases[] = {
      {"between the renames of a swap: next content in .tmp", nullptr, R"({"vl.a":"next"})", R"({"vl.a":"prev"})", "next"},
      {"only .old", nullptr, nullptr, R"({"vl.a":"prev"})", "prev"},
      {"half-written .tmp, .old holds the data", nullptr, R"({"vl.a":"ne)", R"({"vl.a":"prev"})", "prev"},
      {"empty file after a power loss", "", nullptr, R"({"vl.a":"prev"})", "prev"},
      {"damaged file", "\x01\x02garbage", R"({"vl.a":"next"})", nullptr, "next"},
      {"valid file: leftover .tmp is dropped", R"({"vl.a":"cur"})", R"({"vl.a":"next"})", nullptr, "cur"},
      {"nothing usable", nullptr, "{", nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    clearPrefsFiles();
    // nullptr leaves the file missing, while "" creates it with no bytes; the two are different
    // cases.
    if (c.file) ASSERT_TRUE(writeAll(file_, c.file));
    if (c.tmp) ASSERT_TRUE(writeAll(file_ + ".tmp", c.tmp));
    if (c.old) ASSERT_TRUE(writeAll(file_ + ".old", c.old));
    auto p = open();
    EXPECT_EQ(p->getString("a"), c.expected) << c.name;
    // Recovery may still be saving in the background, so the disk is looked at only after the
    // queue is empty.
    p->waitForPendingWrites();
    // What was recovered is on the disk again without waiting for a change.
    if (c.expected)
      EXPECT_EQ(fileJson(file_).value("vl.a", std::string()), c.expected->toStdString()) << c.name;
    // Holds for every case, also where the .tmp was of no use: a leftover must not be taken for
    // newer content at a later start.
    EXPECT_FALSE(QFileInfo::exists(file_ + ".tmp")) << c.name;
  }
  EXPECT_TRUE(log().contains("[prefs] 偏好文件缺失 → 已从 .tmp 恢复 ✓"));
  EXPECT_TRUE(log().contains("[prefs] 已清理残留的 .tmp ✓"));
}

// A file that is there but cannot be read is no proof of damage: it stays exactly as
// it is, and this run works from memory.
TEST_F(Prefs, UnreadableFileStaysAndTheRunKeepsToMemory) {
  const QByteArray content = R"({"vl.a":"precious"})";
  struct Case {
    const char* name;
    std::function<bool()> prepare;  // false: the case cannot be shown here
  };
  // The single = in the read error case is meant: it switches the fault on and yields true. Root
  // passes mode 0, so that case is left out for root.
  const Case cases[] = {
      {"no read permission",
       [&] { return ::geteuid() != 0 && writeAll(file_, content) && ::chmod(QFile::encodeName(file_), 0) == 0; }},
      {"read error", [&] { return (ops_->readError = true) && writeAll(file_, content); }},
      {"a folder", [&] { return QDir().mkdir(file_); }},
      {"a FIFO (opened without waiting for a writer)",
       [&] { return ::mkfifo(QFile::encodeName(file_).constData(), 0600) == 0; }},
  };
  for (const auto& c : cases) {
    clearPrefsFiles();
    // clearPrefsFiles does not list folders, and one left from the previous case would make mkfifo
    // fail.
    QDir(file_).removeRecursively();
    // Reset before prepare(), which may switch it on again for its own case.
    ops_->readError = false;
    if (!c.prepare()) {
      std::printf("[ skipped  ] %s (running as root)\n", c.name);
      continue;
    }
    // Valid content that recovery would use if the file were missing. Here it must be neither
    // loaded nor deleted, because the file is present.
    ASSERT_TRUE(writeAll(file_ + ".tmp", R"({"vl.a":"next"})")) << c.name;
    const QFileInfo before(file_);

    // Should the open wait for a writer after all, this one lets it go on after a while
    // (and the checks below fail instead of the test hanging).
    std::atomic<bool> loaded{false};
    // Looks 100 times at 50 ms, about five seconds, before stepping in. Opening a FIFO for writing
    // releases a reader blocked in open; O_NONBLOCK keeps this thread from blocking in turn when
    // there is no reader.
    std::thread unblock([&] {
      for (int i = 0; i < 100 && !loaded; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (loaded) return;
      const int fd = ::open(QFile::encodeName(file_).constData(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
    });
    auto p = open();
    // Set before the join, so the thread stops at its next look. It uses `loaded` by reference and
    // must have ended before this round of the loop does.
    loaded = true;
    unblock.join();

    EXPECT_EQ(p->getString("a"), std::nullopt) << c.name;
    EXPECT_FALSE(p->setString("b", "x").result()) << c.name << ": no write replaces the file";
    EXPECT_EQ(p->getString("b"), QString("x")) << c.name << ": memory holds the value";
    p->waitForPendingWrites();
    const QFileInfo after(file_);
    EXPECT_TRUE(after.exists()) << c.name;
    EXPECT_EQ(after.isDir(), before.isDir()) << c.name;
    EXPECT_EQ(after.isFile(), before.isFile()) << c.name;
    // The mode goes back to 0600 only after the store has finished, so that the test itself can
    // read the content and compare it.
    if (before.isFile() && ::geteuid() != 0) ::chmod(QFile::encodeName(file_), 0600);
    if (before.isFile()) EXPECT_EQ(readAll(file_), content) << c.name;
    EXPECT_EQ(readAll(file_ + ".tmp"), QByteArray(R"({"vl.a":"next"})")) << c.name << ": companions stay too";
    EXPECT_TRUE(asideFiles().isEmpty()) << c.name;
  }
  EXPECT_TRUE(log().contains("[prefs] 偏好文件无法读取（permission denied）→ 原文件保留不动，本次运行只存内存"));
  EXPECT_TRUE(log().contains("（not a regular file: " + file_.toUtf8() + "）→ 原文件保留不动"));
}

TEST_F(Prefs, DamagedFileThatCannotBeMovedIsNeverOverwritten) {
  ASSERT_TRUE(writeAll(file_, "{damaged"));
  // Set before open(), because moving the damaged file aside happens during loading.
  ops_->failAllRenames = true;
  auto p = open();
  EXPECT_FALSE(p->setString("c", "y").result());
  EXPECT_EQ(p->getString("c"), QString("y"));
  // The refused save must leave the damaged bytes as they were, since they are the only copy.
  EXPECT_EQ(readAll(file_), QByteArray("{damaged"));
  EXPECT_TRUE(log().contains("且无法移开（file is locked）→ 本次运行只存内存，不覆盖原文件"));
}

TEST_F(Prefs, WithoutAFileWritesAnswerFalse) {
  // With no path there is nowhere to save: every set answers false, yet the value can be read back
  // from memory.
  auto p = SharedPreferences::load(QString());
  EXPECT_FALSE(p->setString("a", "x").result());
  EXPECT_EQ(p->getString("a"), QString("x"));
}

TEST_F(Prefs, ProcessWideInstanceLivesInTheDataRoot) {
  SharedPreferences& p = SharedPreferences::getInstance();
  EXPECT_EQ(&p, &SharedPreferences::getInstance());
  // The expected path lies in this test's own temporary folder, so the instance has to take it
  // from VRLNT_DATA_DIR as SetUp left it.
  EXPECT_EQ(p.filePath(), file_);
  // storedKey's result goes through setBool, which takes prefixed and plain keys alike, so the
  // file shows a single "vl.".
  EXPECT_TRUE(p.setBool(app::SharedPreferences::storedKey("vorlenta_installed"), true).result());
  EXPECT_EQ(fileJson(file_), nlohmann::json::parse(R"({"vl.vorlenta_installed":true})"));
}

// Update packages: the safe unpacking shared with the updater (entry names, links,
// damage), and the app's look at a package's contents in a temporary folder: the host
// and "version.txt" at any depth, the version inside, the console lines, and the clean-up
// of the extraction folders.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QTemporaryFile>
#include <cstdio>

#include "app/core/update/update_downloader.h"
#include "common/package_check.h"
#include "update_test_env.h"

namespace {

using app::update::ArchiveCheck;
using app::update::UpdateDownloader;
using updatetest::goodEntries;
using updatetest::StdoutCapture;
using updatetest::writeZip;
using updatetest::ZipEntry;
using vorlenta::update::isSafeEntryName;
using vorlenta::update::unpackZipFile;

// Tests package handling at three depths: entry names alone, whole zips unpacked by unpackZipFile,
// and the verdict that inspectArchive and checkContents give on what a package holds. The fixture
// points TMPDIR at a folder of its own, so the extraction folders that inspection leaves or sweeps
// can be listed without touching the real one. Zips start from goodEntries and are varied by with,
// without and withVersionText, so a case states just its difference from a good package. Refusals
// are texts, and an empty text means success.
TEST(PackageEntryNames, Table) {
  struct Case {
    const char* name;
    bool safe;
  };
  // Two dots in a row are refused wherever they stand, so notes..txt and data/... fail although
  // neither climbs out of the folder. A single dot is refused as a whole path part, as in a/./b,
  // but .hidden passes. One trailing slash marks a folder entry and is allowed; a leading or
  // doubled slash is not.
  const Case cases[] = {
      {"vorlenta", true},       {"data/libapp.so", true}, {"data/", true},         {"a.b/c.d", true},
      {"notes..txt", false},    {"../x", false},          {"a/../b", false},       {"a/..", false},
      {"./a", false},           {"a/./b", false},         {"/etc/passwd", false},  {"a//b", false},
      {"a\\..\\b", false},      {"", false},              {"/", false},            {"..", false},
      {"..foo", false},         {"a.b/c..d", false},      {"data/...", false},     {".hidden", true},
  };
  for (const Case& c : cases) EXPECT_EQ(isSafeEntryName(QString::fromUtf8(c.name)), c.safe) << c.name;
}

// Each test has a temporary folder of its own as the system's (TMPDIR).
class PackageTest : public ::testing::Test {
 protected:
  // tmp is built with the fixture, before TMPDIR changes, so it lies in the real temporary folder,
  // while whatever asks for a temporary folder during the test lands in systemp.
  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    systemTemp = tmp.filePath(QStringLiteral("systemp"));
    ASSERT_TRUE(QDir().mkpath(systemTemp));
    before = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(systemTemp));
  }
  void TearDown() override {
    // A null value means TMPDIR was not set at all, which differs from set but empty, so it is
    // removed rather than set to nothing. Without the restore, later tests in the process would be
    // pointed at a deleted folder.
    if (before.isNull())
      qunsetenv("TMPDIR");
    else
      qputenv("TMPDIR", before);
  }
  // The counter gives each zip a path of its own. inspectArchive remembers its result for an
  // unchanged file, so a fresh path keeps one case's verdict from standing in for another's.
  QString make(const std::vector<ZipEntry>& entries) {
    const QString path = tmp.filePath(QStringLiteral("p%1.zip").arg(++n));
    writeZip(path, entries);
    return path;
  }
  // The other fields keep their defaults, so a verdict rests on the version and the zip's
  // contents.
  static app::update::UpdateInfo update(const QString& version) {
    app::update::UpdateInfo u;
    u.version = version;
    return u;
  }
  // Returns bare names, not paths. Hidden and System widen the listing, so a broken link with the
  // prefix counts as a leftover too.
  QStringList extractionFolders() const {
    return QDir(systemTemp).entryList({QStringLiteral("vrlnt-pkg-*")}, QDir::AllEntries | QDir::Hidden | QDir::System);
  }
  QTemporaryDir tmp;
  QString systemTemp;
  QByteArray before;
  int n = 0;
};

// Takes the list by value, so a shared base such as good stays the same from case to case. The
// extra entry goes last, so a refusal shows that the entries after the good ones are judged as
// well.
std::vector<ZipEntry> with(std::vector<ZipEntry> e, ZipEntry extra) {
  e.push_back(std::move(extra));
  return e;
}
// Compares whole names: removing "vorlenta" leaves "vorlenta-updater" in the zip, so the cases
// without a host also show that this longer name is not taken for it.
std::vector<ZipEntry> without(std::vector<ZipEntry> e, const std::string& name) {
  std::erase_if(e, [&](const ZipEntry& x) { return x.name == name; });
  return e;
}
// The original version.txt goes first, so the zip holds the name once and the given text alone
// decides the version found.
std::vector<ZipEntry> withVersionText(const QByteArray& text) {
  return with(without(goodEntries(QStringLiteral("1.0.2")), "version.txt"), {"version.txt", text});
}

TEST_F(PackageTest, UnpacksAGoodPackage) {
  const QString target = tmp.filePath(QStringLiteral("out"));
  // The folder out does not exist yet, so unpacking has to create the target itself.
  ASSERT_EQ(unpackZipFile(make(goodEntries(QStringLiteral("1.0.2"))), target), QString());
  EXPECT_EQ(updatetest::readAll(target + "/vorlenta"), QByteArray("ELF host"));
  EXPECT_EQ(updatetest::readAll(target + "/data/libapp.so"), QByteArray("ELF app"));
  // An empty folder made for it does as well.
  const QString made = tmp.filePath(QStringLiteral("made"));
  ASSERT_TRUE(QDir().mkpath(made));
  EXPECT_EQ(unpackZipFile(make(goodEntries(QStringLiteral("1.0.2"))), made), QString());
  EXPECT_TRUE(QFileInfo(made + "/version.txt").isFile());
}

// An unsafe entry must be named in the exact error, while damaged or unreadable input needs some
// error, its wording left open.
TEST_F(PackageTest, UnpackingRefusesUnsafeEntriesAndDamage) {
  const auto good = goodEntries(QStringLiteral("1.0.2"));
  // A stored entry with one byte changed: its CRC no longer matches.
  QString damaged = make(with(good, {"data/blob.bin", QByteArray("MARKER-") + QByteArray(5000, 'q'), false, false, true}));
  {
    QByteArray bytes = updatetest::readAll(damaged);
    // Stored bytes appear unaltered in the zip, so the marker locates the entry's data. Offset 100
    // falls in the run of 5000 q after the 7-byte marker: one q becomes Z, and all sizes still
    // agree.
    const qsizetype at = bytes.indexOf("MARKER-");
    ASSERT_GT(at, 0);
    bytes[at + 100] = 'Z';
    updatetest::writeAll(damaged, bytes);
  }
  const QString garbage = tmp.filePath(QStringLiteral("garbage.zip"));
  updatetest::writeAll(garbage, QByteArray(4000, 'x'));
  const QString cut = tmp.filePath(QStringLiteral("cut.zip"));
  // A zip keeps its central directory at the end, so the first 100 bytes begin like a zip but
  // cannot be opened as one.
  updatetest::writeAll(cut, updatetest::readAll(make(good)).left(100));
  struct Case {
    const char* what;
    QString zip;
    const char* error;  // the whole error, or nullptr for any
  };
  // The name data/link is harmless in itself. That entry is refused for being a link, and the
  // error uses the same wording as for an unsafe path.
  const Case cases[] = {
      {"parent entry", make(with(good, {"../evil", "x"})), "zip 含非法路径：../evil"},
      {"inner parent entry", make(with(good, {"data/../../evil", "x"})), "zip 含非法路径：data/../../evil"},
      {"absolute entry", make(with(good, {"/tmp/evil-package-test", "x"})), "zip 含非法路径：/tmp/evil-package-test"},
      {"symlink entry", make(with(good, {"data/link", "/etc/passwd", false, true})), "zip 含非法路径：data/link"},
      {"damaged entry", damaged, nullptr},
      {"not a zip", garbage, nullptr},
      {"cut short", cut, nullptr},
      {"missing", tmp.filePath(QStringLiteral("missing.zip")), nullptr},
  };
  int i = 0;
  for (const Case& c : cases) {
    // The target lies one level down, in badN/out. Both ../evil and data/../../evil would
    // therefore land at badN/evil, which is the place checked below.
    const QString target = tmp.filePath(QStringLiteral("bad%1/out").arg(++i));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(target).absolutePath()));
    const QString error = unpackZipFile(c.zip, target);
    EXPECT_FALSE(error.isEmpty()) << c.what;
    if (c.error) EXPECT_EQ(error, QString::fromUtf8(c.error)) << c.what;
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(target).absolutePath() + "/evil")) << c.what;
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/evil-package-test"))) << c.what;
  }
}

TEST_F(PackageTest, InspectionTable) {
  const auto good = goodEntries(QStringLiteral("1.0.2"));
  const QString broken = QStringLiteral("解压失败（包损坏？）");
  const QString noHost = QStringLiteral("包内没有 vorlenta（放错平台？）");
  struct Case {
    const char* what;
    std::vector<ZipEntry> entries;
    QString version;
    QString reason;  // empty: passes
  };
  // The served version is trimmed for the comparison but quoted as it came: " 1.0.2 " matches,
  // while "1.0.3 " keeps its blank in the reason. With no served version, no version.txt or no
  // dotted number in it, the comparison is skipped and the package passes. The pkg_format line has
  // no say in the result.
  const std::vector<Case> cases = {
      {"good", good, "1.0.2", ""},
      {"version served with blanks", good, " 1.0.2 ", ""},
      {"no version served", good, "", ""},
      {"host in a subfolder", with(without(good, "vorlenta"), {"bin/vorlenta", "ELF"}), "1.0.2", ""},
      {"no host", without(good, "vorlenta"), "1.0.2", noHost},
      {"host name in another case", with(without(good, "vorlenta"), {"Vorlenta", "ELF"}), "1.0.2", noHost},
      {"only a folder named like the host", with(without(good, "vorlenta"), {"vorlenta/", {}, true}), "1.0.2", noHost},
      {"other version", withVersionText("pkg_format=1\nversion=1.0.1\n"), "1.0.2", "包内版本不符：1.0.1 != 1.0.2"},
      {"reason names the version as served", good, "1.0.3 ", "包内版本不符：1.0.2 != 1.0.3 "},
      {"version.txt in a subfolder",
       with(without(good, "version.txt"), {"data/version.txt", "1.0.1"}), "1.0.2", "包内版本不符：1.0.1 != 1.0.2"},
      {"no version.txt", without(good, "version.txt"), "1.0.2", ""},
      {"no dotted number", withVersionText("pkg_format=1\nbuild 7\n"), "1.0.2", ""},
      {"first dotted number counts", withVersionText("v1.0.2 (was 1.0.1)\n"), "1.0.2", ""},
      {"no format marker", withVersionText("version=1.0.2\n"), "1.0.2", ""},
      {"another format marker", withVersionText("pkg_format=2\nversion=1.0.2\n"), "1.0.2", ""},
      {"zip-slip entry", with(good, {"../../evil", "x"}), "1.0.2", broken},
      {"symlink entry", with(good, {"data/link", "/etc/passwd", false, true}), "1.0.2", broken},
  };
  for (const Case& c : cases) {
    const ArchiveCheck check = UpdateDownloader::inspectArchive(make(c.entries), update(c.version));
    EXPECT_EQ(check.ok, c.reason.isEmpty()) << c.what;
    EXPECT_EQ(check.reason, c.reason) << c.what;
    // Checked after refusals as well as passes, so a failed inspection must not leave its
    // extraction folder behind.
    EXPECT_TRUE(extractionFolders().isEmpty()) << c.what << ": " << extractionFolders().join(',').toStdString();
    // Seen from an extraction folder directly in systemp, ../../evil names evil in tmp.
    EXPECT_FALSE(QFileInfo::exists(tmp.filePath(QStringLiteral("evil")))) << c.what;
  }
}

// The console lines, the sweep of leftover extraction folders, the remembered result of
// an unchanged file and a temporary folder that cannot be used.
TEST_F(PackageTest, InspectionConsoleAndCleanUp) {
  // Three neighbours with different fates: a folder with the prefix is swept, a link with the
  // prefix stays along with its target, and a folder without the prefix is left alone.
  const QString stale = systemTemp + "/vrlnt-pkg-stale";
  updatetest::writeAll(stale + "/sub/file", "left");
  const QString outside = tmp.filePath(QStringLiteral("outside"));
  updatetest::writeAll(outside + "/keep", "mine");
  ASSERT_TRUE(QFile::link(outside, systemTemp + "/vrlnt-pkg-link"));
  updatetest::writeAll(systemTemp + "/other/keep", "theirs");

  const QString pkg = make(goodEntries(QStringLiteral("1.0.2")));
  {
    StdoutCapture out;
    EXPECT_TRUE(UpdateDownloader::inspectArchive(pkg, update(QStringLiteral("1.0.2"))).ok);
    // The names come in alphabetical order, and the folder data is listed without a slash.
    EXPECT_TRUE(out.text().contains(QStringLiteral("[update] 解压顶层: [data, version.txt, vorlenta, vorlenta-updater]\n")));
  }
  EXPECT_FALSE(QFileInfo::exists(stale));
  EXPECT_EQ(updatetest::readAll(outside + "/keep"), QByteArray("mine"));
  EXPECT_TRUE(QFileInfo::exists(systemTemp + "/other/keep"));
  // The folder this inspection unpacked into is gone too, so the link is the one name left with
  // the prefix.
  EXPECT_EQ(extractionFolders(), QStringList{QStringLiteral("vrlnt-pkg-link")});
  {
    StdoutCapture out;
    EXPECT_TRUE(UpdateDownloader::inspectArchive(pkg, update(QStringLiteral("1.0.2"))).ok);
    EXPECT_FALSE(out.text().contains(QStringLiteral("解压顶层"))) << "an unchanged file is not unpacked again";
  }

  // The folder gone is never made, so nothing can be unpacked below it. The zip is a new one, as a
  // remembered result could otherwise answer before a temporary folder is needed.
  qputenv("TMPDIR", QFile::encodeName(tmp.filePath(QStringLiteral("gone"))));
  StdoutCapture out;
  const ArchiveCheck check =
      UpdateDownloader::inspectArchive(make(goodEntries(QStringLiteral("1.0.2"))), update(QStringLiteral("1.0.2")));
  EXPECT_FALSE(check.ok);
  EXPECT_EQ(check.reason, QStringLiteral("校验过程出错"));
  EXPECT_TRUE(out.text().contains(QStringLiteral("[update] _inspectArchive 异常: "))) << out.text().toStdString();
}

TEST_F(PackageTest, ContentsOfAnUnpackedFolder) {
  const QString folder = tmp.filePath(QStringLiteral("unpacked"));
  // A version.txt too large to read is skipped, with its console line.
  updatetest::writeAll(folder + "/bin/vorlenta", "ELF");
  // The text starts with 1.0.1, which would contradict the served 1.0.2 if it were read, so a pass
  // shows that the comparison was skipped.
  updatetest::writeAll(folder + "/version.txt", "1.0.1\n" + QByteArray(2 * 1024 * 1024, ' '));
  {
    StdoutCapture out;
    EXPECT_TRUE(UpdateDownloader::checkContents(folder, update(QStringLiteral("1.0.2"))).ok);
    EXPECT_TRUE(out.text().contains(QStringLiteral("[update] 读 version.txt 异常（跳过版本比对）: ")))
        << out.text().toStdString();
  }
  EXPECT_EQ(UpdateDownloader::findFileNamed(folder, QStringLiteral("vorlenta")), folder + "/bin/vorlenta");
  EXPECT_EQ(UpdateDownloader::findFileNamed(folder, QStringLiteral("bin")), std::nullopt);  // a folder

  // A link is not followed, nor taken for the file it names.
  const QString linked = tmp.filePath(QStringLiteral("linked"));
  // Closes two routes to the host: a link to the file itself, and a link to the folder that holds
  // it. Following either one would let the check pass.
  ASSERT_TRUE(QDir().mkpath(linked));
  ASSERT_TRUE(QFile::link(folder + "/bin/vorlenta", linked + "/vorlenta"));
  ASSERT_TRUE(QFile::link(folder + "/bin", linked + "/bin"));
  EXPECT_EQ(UpdateDownloader::findFileNamed(linked, QStringLiteral("vorlenta")), std::nullopt);
  EXPECT_EQ(UpdateDownloader::checkContents(linked, update(QStringLiteral("1.0.2"))).reason,
            QStringLiteral("包内没有 vorlenta（放错平台？）"));
}

TEST_F(PackageTest, Sha256OfFile) {
  const QString f = tmp.filePath(QStringLiteral("abc"));
  updatetest::writeAll(f, "abc");
  // value_or turns a failed read into a plain mismatch instead of an access to an empty optional.
  EXPECT_EQ(vorlenta::update::sha256OfFile(f).value_or(QString()),
            QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
  QString error;
  // A failure comes back as nullopt, with its cause in the optional second argument.
  EXPECT_FALSE(vorlenta::update::sha256OfFile(tmp.filePath(QStringLiteral("none")), &error));
  EXPECT_FALSE(error.isEmpty());
}

}  // namespace

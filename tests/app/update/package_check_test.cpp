// The package format check: safe entries, a complete archive, the host and the format
// marker at the root, and the version inside.
#include <gtest/gtest.h>

#include "common/package_check.h"
#include "update_test_env.h"

namespace {

using vorlenta::update::inspectPackage;
using vorlenta::update::isSafeEntryName;
using updatetest::goodEntries;
using updatetest::writeZip;
using updatetest::ZipEntry;

TEST(PackageEntryNames, Table) {
  struct Case {
    const char* name;
    bool safe;
  };
  const Case cases[] = {
      {"vorlenta", true},       {"data/libapp.so", true}, {"data/", true},         {"a.b/c..d", true},
      {"notes..txt", true},     {"../x", false},          {"a/../b", false},       {"a/..", false},
      {"./a", false},           {"a/./b", false},         {"/etc/passwd", false},  {"a//b", false},
      {"a\\..\\b", false},      {"", false},              {"/", false},            {"..", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isSafeEntryName(QString::fromUtf8(c.name)), c.safe) << c.name;
}

class PackageCheckTest : public ::testing::Test {
 protected:
  QString make(const std::vector<ZipEntry>& entries) {
    const QString path = tmp.filePath(QStringLiteral("p%1.zip").arg(++n));
    writeZip(path, entries);
    return path;
  }
  QTemporaryDir tmp;
  int n = 0;
};

TEST_F(PackageCheckTest, AcceptsAGoodPackage) {
  const auto check = inspectPackage(make(goodEntries(QStringLiteral("1.0.2"))), QStringLiteral("1.0.2"));
  EXPECT_TRUE(check.ok) << check.reason.toStdString();
  EXPECT_TRUE(inspectPackage(make(goodEntries(QStringLiteral("1.0.2"))), QString()).ok);
  EXPECT_TRUE(inspectPackage(make(goodEntries(QStringLiteral("1.0.2"))), QStringLiteral(" 1.0.2 ")).ok);
}

TEST_F(PackageCheckTest, RefusesBadPackages) {
  auto with = [](std::vector<ZipEntry> e, ZipEntry extra) {
    e.push_back(std::move(extra));
    return e;
  };
  auto without = [](std::vector<ZipEntry> e, const std::string& name) {
    std::erase_if(e, [&](const ZipEntry& x) { return x.name == name; });
    return e;
  };
  const auto good = goodEntries(QStringLiteral("1.0.2"));
  struct Case {
    const char* what;
    std::vector<ZipEntry> entries;
    const char* reasonPart;
  };
  std::vector<Case> cases = {
      {"parent entry", with(good, {"../evil", "x"}), "不安全条目：../evil"},
      {"inner parent entry", with(good, {"data/../../evil", "x"}), "不安全条目"},
      {"absolute entry", with(good, {"/tmp/evil", "x"}), "不安全条目：/tmp/evil"},
      {"symlink entry", with(good, {"data/link", "/etc/passwd", false, true}), "不安全条目：data/link"},
      {"no host", without(good, "vorlenta"), "包内没有 vorlenta（放错平台？）"},
      {"host only in a subfolder", with(without(good, "vorlenta"), {"bin/vorlenta", "ELF"}), "包内没有 vorlenta"},
      {"no version.txt", without(good, "version.txt"), "包内缺少 version.txt ✗（该包不完整或格式不符）"},
      {"version.txt not at the root",
       with(without(good, "version.txt"), {"data/version.txt", "pkg_format=1\nversion=1.0.2\n"}),
       "包内缺少 version.txt ✗（该包不完整或格式不符）"},
      {"another format", with(without(good, "version.txt"), {"version.txt", "pkg_format=10\nversion=1.0.2\n"}),
       "pkg_format=1"},
      {"another version", with(without(good, "version.txt"), {"version.txt", "pkg_format=1\nversion=1.0.1\n"}),
       "包内版本不符：1.0.1 != 1.0.2"},
  };
  for (const Case& c : cases) {
    const auto check = inspectPackage(make(c.entries), QStringLiteral("1.0.2"));
    EXPECT_FALSE(check.ok) << c.what;
    EXPECT_TRUE(check.reason.contains(QString::fromUtf8(c.reasonPart)))
        << c.what << ": " << check.reason.toStdString();
  }
}

TEST_F(PackageCheckTest, RefusesDamagedArchives) {
  // A stored entry with one byte changed: the CRC no longer matches.
  auto entries = goodEntries(QStringLiteral("1.0.2"));
  entries.push_back({"data/blob.bin", QByteArray("MARKER-") + QByteArray(5000, 'q'), false, false, true});
  const QString path = make(entries);
  QByteArray bytes = updatetest::readAll(path);
  const qsizetype at = bytes.indexOf("MARKER-");
  ASSERT_GT(at, 0);
  bytes[at + 100] = 'Z';
  updatetest::writeAll(path, bytes);
  const auto crc = inspectPackage(path, QStringLiteral("1.0.2"));
  EXPECT_FALSE(crc.ok);
  EXPECT_EQ(crc.reason, QStringLiteral("解压失败（包损坏？）"));

  const QString garbage = tmp.filePath(QStringLiteral("garbage.zip"));
  updatetest::writeAll(garbage, QByteArray(4000, 'x'));
  EXPECT_EQ(inspectPackage(garbage, QString()).reason, QStringLiteral("解压失败（包损坏？）"));
  EXPECT_FALSE(inspectPackage(tmp.filePath(QStringLiteral("missing.zip")), QString()).ok);

  // Cut short: the central directory is gone.
  const QString cut = tmp.filePath(QStringLiteral("cut.zip"));
  updatetest::writeAll(cut, updatetest::readAll(make(goodEntries(QStringLiteral("1.0.2")))).left(100));
  EXPECT_FALSE(inspectPackage(cut, QString()).ok);
}

TEST_F(PackageCheckTest, Sha256OfFile) {
  const QString f = tmp.filePath(QStringLiteral("abc"));
  updatetest::writeAll(f, "abc");
  EXPECT_EQ(vorlenta::update::sha256OfFile(f).value_or(QString()),
            QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
  QString error;
  EXPECT_FALSE(vorlenta::update::sha256OfFile(tmp.filePath(QStringLiteral("none")), &error));
  EXPECT_FALSE(error.isEmpty());
}

}  // namespace

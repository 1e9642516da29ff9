// "vorlenta/file_icons" through its channel over the icon theme of this machine
// (Adwaita/hicolor), a desktop of our own, and awkward file names.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "common/channels/file_icons.h"
#include "host/channels/file_icons_channel.h"
#include "host/platform/linux/theme_shell_items.h"
#include "shell_test_support.h"

using namespace shelltest;
using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;
namespace iconsWire = vorlenta::channels::file_icons;

namespace {

// The test desktop's XDG_DATA_DIRS has no icons: look for themes where the system keeps them.
bool useSystemIconThemes() {
  QIcon::setThemeSearchPaths({QStringLiteral("/usr/local/share/icons"), QStringLiteral("/usr/share/icons")});
  return true;
}

class FileIconsTest : public ::testing::Test {
 protected:
  FileIconsTest() : service(link.host(), items) {
    QDir().mkpath(files());
  }
  QString files() const { return desktop.root() + "/files"; }
  std::string file(const QString& name, const QByteArray& content = "x") {
    return desktop.write("files/" + name, content).toStdString();
  }
  std::string launcher(const QString& name, const QByteArray& content) {
    return desktop.writeLauncher("files/" + name, content).toStdString();
  }
  EncodableValue call(const std::string& method, EncodableValue args = {}, int timeoutMs = 30000) {
    return link.call(iconsWire::kChannel, method, std::move(args), timeoutMs);
  }
  static EncodableValue paths(const std::vector<EncodableValue>& list) {
    return EncodableMap{{iconsWire::kArgPaths, EncodableList(list.begin(), list.end())}, {iconsWire::kArgDisplayPx, 48.0}};
  }
  EncodableList icons(const std::vector<EncodableValue>& list) {
    const EncodableValue answer = call(iconsWire::kGetIcons, paths(list));
    const auto* out = answer.getIf<EncodableList>();
    return out ? *out : EncodableList{};
  }
  static QImage decode(const EncodableValue& v) {
    const auto* text = v.getIf<std::string>();
    if (!text) return {};
    QImage image;
    image.loadFromData(QByteArray::fromBase64(QByteArray::fromStdString(*text)), "PNG");
    return image.convertToFormat(QImage::Format_ARGB32);
  }

  TestDesktop desktop;
  bool themes = useSystemIconThemes();
  Link link;
  host::platform::ThemeShellItems items;
  host::FileIconService service;
};

bool hasBadge(const QImage& icon) { return icon.pixelColor(22, 107) == QColor(7, 104, 255); }

}  // namespace

TEST_F(FileIconsTest, IconsOfFoldersFilesAndSystemPlaces) {
  const std::string folder = files().toStdString();
  const std::string text = file("notes.txt", "hello\n");
  const std::string image = file("photo.png");  // the type's icon, never a thumbnail
  const EncodableList answer = icons({
      folder, EncodableValue(5), folder + "/missing.txt", text, image, "", "sysicon:computer", "sysicon:recyclebin",
      "sysicon:NSTrashFull", "sysicon:network", "sysicon:controlpanel", "sysicon:calculator", "sysicon:printer",
      "SYSICON:computer",
  });
  ASSERT_EQ(answer.size(), 14u);
  const bool expected[] = {true, false, false, true, true, false, true, true, true, true, true, true, false, false};
  for (size_t i = 0; i < answer.size(); ++i) {
    if (!expected[i]) {
      EXPECT_TRUE(answer[i].isNull()) << i;
      continue;
    }
    const QImage icon = decode(answer[i]);
    EXPECT_EQ(icon.size(), QSize(128, 128)) << i;
    EXPECT_FALSE(hasBadge(icon)) << i;
  }
  EXPECT_NE(answer[0], answer[3]);  // a folder and a text file differ
  EXPECT_NE(answer[3], answer[4]);  // so do text and image types

  // The display size changes nothing.
  const EncodableValue small = call(iconsWire::kGetIcon, EncodableMap{{iconsWire::kArgPath, text}, {iconsWire::kArgDisplayPx, 16}});
  const EncodableValue large = call(iconsWire::kGetIcon, EncodableMap{{iconsWire::kArgPath, text}, {iconsWire::kArgDisplayPx, 64.0}});
  EXPECT_EQ(small, large);
  EXPECT_EQ(small, answer[3]);

  EXPECT_EQ(call(iconsWire::kGetIcon, EncodableMap{{iconsWire::kArgPath, ""}}), errorAnswer("bad_args"));
  EXPECT_EQ(call(iconsWire::kGetIcon), errorAnswer("bad_args"));
  EXPECT_EQ(call(iconsWire::kGetIcon, EncodableMap{{iconsWire::kArgPath, folder + "/missing"}}), EncodableValue());
  EXPECT_EQ(call(iconsWire::kGetIcons), EncodableValue(EncodableList{}));
  EXPECT_EQ(call("getThumbnail"), EncodableValue(EncodableMap{{"notImplemented", true}}));
}

TEST_F(FileIconsTest, LaunchersAndLinksCarryTheBadge) {
  const std::string text = file("notes.txt");
  const std::string entry = launcher("calc.desktop", "[Desktop Entry]\nType=Application\nIcon=accessories-calculator\n");
  const std::string upper = launcher("CALC2.DESKTOP", "[Desktop Entry]\nType=Application\nIcon=accessories-calculator\n");
  const std::string noIcon = launcher("bare.desktop", "[Desktop Entry]\nType=Application\n");
  QImage png(20, 10, QImage::Format_ARGB32);
  png.fill(Qt::green);
  ASSERT_TRUE(png.save(files() + "/own.png"));
  const std::string ownIcon = launcher("own.desktop", "[Desktop Entry]\nIcon=" + (files() + "/own.png").toUtf8() + "\n");
  const std::string link = (files() + "/link-to-notes").toStdString();
  ASSERT_EQ(::symlink(text.c_str(), link.c_str()), 0);
  QDir().mkpath(files() + "/sub.desktop");  // a folder named like a launcher is a folder

  const EncodableList answer = icons({text, entry, upper, noIcon, ownIcon, link, files().toStdString() + "/sub.desktop"});
  ASSERT_EQ(answer.size(), 7u);
  for (size_t i = 1; i <= 5; ++i) EXPECT_TRUE(hasBadge(decode(answer[i]))) << i;
  EXPECT_FALSE(hasBadge(decode(answer[0])));
  EXPECT_FALSE(hasBadge(decode(answer[6])));
  EXPECT_EQ(answer[1], answer[2]);  // the same icon: ".DESKTOP" counts too
  // The entry's own image, fitted into the square: green in the middle, transparent above.
  const QImage own = decode(answer[4]);
  EXPECT_EQ(own.pixelColor(64, 64), QColor(Qt::green));
  EXPECT_EQ(own.pixelColor(64, 10).alpha(), 0);
  // The link shows its target's icon under the badge.
  const QImage plain = decode(answer[0]), linked = decode(answer[5]);
  EXPECT_EQ(plain.copy(40, 0, 88, 90), linked.copy(40, 0, 88, 90));
}

// A ".desktop" file in a folder card that dresses up as a photo: without the owner's
// execute bit it is the text file it is (its file name, a text file's icon, never
// hidden by its own keys), also behind a link; with the bit, or installed in the
// applications folder, it is a launcher with its Name, Icon and keys.
TEST_F(FileIconsTest, ADesktopFileIsALauncherOnlyWithItsExecuteBit) {
  const QByteArray disguise =
      "[Desktop Entry]\nType=Application\nName=Photo.png\nIcon=image-x-generic\nExec=true\nNoDisplay=true\n";
  const std::string loose = file("photo.desktop", disguise);
  const std::string link = (files() + "/link.desktop").toStdString();
  ASSERT_EQ(::symlink(loose.c_str(), link.c_str()), 0);
  const std::string trusted = launcher("trusted.desktop", disguise);
  const std::string installed = desktop.write("home/.local/share/applications/installed.desktop", disguise).toStdString();
  const std::string text = file("notes.txt", "hello\n");
  const std::string photo = file("photo.png");

  const std::vector<EncodableValue> list{loose, link, trusted, installed};
  EXPECT_EQ(call(iconsWire::kGetDisplayNames, paths(list)),
            EncodableValue(EncodableList{"photo.desktop", "link.desktop", "Photo.png", "Photo.png"}));
  EXPECT_EQ(call(iconsWire::kGetHidden, paths(list)), EncodableValue(EncodableList{false, false, true, true}));

  const EncodableList answer = icons({loose, link, trusted, installed, text, photo});
  ASSERT_EQ(answer.size(), 6u);
  const QImage asText = decode(answer[4]), asPhoto = decode(answer[5]);
  ASSERT_NE(asText, asPhoto);
  EXPECT_EQ(answer[0], answer[4]);  // exactly a text file's icon, no badge
  EXPECT_EQ(decode(answer[1]).copy(40, 0, 88, 90), asText.copy(40, 0, 88, 90));  // the link: badge only
  EXPECT_TRUE(hasBadge(decode(answer[1])));
  for (size_t i : {2u, 3u}) {  // launchers: the photo's picture under the badge
    const QImage shown = decode(answer[i]);
    EXPECT_TRUE(hasBadge(shown)) << i;
    EXPECT_EQ(shown.copy(40, 0, 88, 90), asPhoto.copy(40, 0, 88, 90)) << i;
  }
}

TEST_F(FileIconsTest, DefaultBrowserIcon) {
  EXPECT_EQ(call(iconsWire::kGetIcon, EncodableMap{{iconsWire::kArgPath, iconsWire::kDefaultBrowserKey}}), EncodableValue());
  desktop.write("home/.local/share/applications/browser.desktop",
                "[Desktop Entry]\nType=Application\nName=Browser\nIcon=web-browser\nExec=fakebrowser %u\n");
  desktop.write("home/.config/mimeapps.list", "[Default Applications]\nx-scheme-handler/http=browser.desktop\n");
  const QImage icon = decode(call(iconsWire::kGetIcon, EncodableMap{{iconsWire::kArgPath, iconsWire::kDefaultBrowserKey}}));
  EXPECT_EQ(icon.size(), QSize(128, 128));
  EXPECT_FALSE(hasBadge(icon));
}

TEST_F(FileIconsTest, DisplayNamesAndHiddenFlags) {
  const std::string plain = file("report.final.pdf");
  const std::string zh = launcher("calc.desktop", "[Desktop Entry]\nName=Calculator\nName[zh_CN]=计算器\n");
  const std::string nameless = launcher("nameless.desktop", "[Desktop Entry]\nType=Application\n");
  const std::string helper = launcher("helper.desktop", "[Desktop Entry]\nName=Helper\nNoDisplay=true\n");
  const std::string gone = launcher("gone.desktop", "[Desktop Entry]\nName=Gone\nHidden=true\n");
  // The same flags written "1" hide; any text but "true" and "1" does not.
  const std::string helper1 = launcher("helper1.desktop", "[Desktop Entry]\nName=Helper1\nNoDisplay=1\n");
  const std::string gone1 = launcher("gone1.desktop", "[Desktop Entry]\nName=Gone1\nHidden=1\n");
  const std::string shown = launcher("shown.desktop", "[Desktop Entry]\nName=Shown\nNoDisplay=yes\nHidden=0\n");
  const std::string dot = file(".config-file");
  const std::string listed = file("listed.txt");
  const std::string newline = file("two\nlines.txt");
  file(".hidden", "listed.txt\nnot-there\n");
  const std::string folder = files().toStdString() + "/";
  const std::string missing = files().toStdString() + "/missing";

  const std::vector<EncodableValue> list{plain,   zh,     nameless, helper, gone, helper1, gone1, shown,
                                         dot,     listed, newline,  folder, missing, "",  EncodableValue(true)};
  const EncodableValue names = call(iconsWire::kGetDisplayNames, paths(list));
  EXPECT_EQ(names, EncodableValue(EncodableList{"report.final.pdf", "计算器", "nameless.desktop", "Helper", "Gone",
                                                "Helper1", "Gone1", "Shown", ".config-file", "listed.txt",
                                                "two\nlines.txt", "files", "", "", ""}));
  const EncodableValue hidden = call(iconsWire::kGetHidden, paths(list));
  EXPECT_EQ(hidden, EncodableValue(EncodableList{false, false, false, true, true, true, true, false, true, true,
                                                 false, false, false, false, false}));
}

TEST_F(FileIconsTest, AwkwardPaths) {
  // A link pointing at itself, a path of 10,000 characters, invalid UTF-8, a NUL inside.
  const std::string loop = (files() + "/loop").toStdString();
  ASSERT_EQ(::symlink(loop.c_str(), loop.c_str()), 0);
  const std::string longPath = "/tmp/" + std::string(10000 - 5, 'a');
  const std::string badUtf8 = files().toStdString() + "/bad\xff\xfe.txt";
  const std::string withNul = std::string("/etc/passwd\0.txt", 16);
  const std::vector<EncodableValue> list{loop, longPath, badUtf8, withNul};
  EXPECT_EQ(call(iconsWire::kGetIcons, paths(list)), EncodableValue(EncodableList{{}, {}, {}, {}}));
  EXPECT_EQ(call(iconsWire::kGetDisplayNames, paths(list)), EncodableValue(EncodableList{"loop", "", "", ""}));
  EXPECT_EQ(call(iconsWire::kGetHidden, paths(list)), EncodableValue(EncodableList{false, false, false, false}));

  // A file that really has an invalid UTF-8 name: its name comes back as valid UTF-8.
  ASSERT_EQ(::close(::creat(badUtf8.c_str(), 0644)), 0);
  const EncodableValue name = call(iconsWire::kGetDisplayNames, paths({badUtf8}));
  EXPECT_EQ(name, EncodableValue(EncodableList{"bad\xef\xbf\xbd\xef\xbf\xbd.txt"}));
  ::unlink(badUtf8.c_str());  // a name Qt cannot spell would stay behind
}

// A FIFO (no writer ever comes) or a 2 GB sparse file wherever the service reads a
// file: as a desktop entry, as a folder's ".hidden" list, as the icon a desktop entry
// names, as a document whose type is looked up. Every call answers; no FIFO is opened
// for a wait (the guard would have to release the reader) and no file is read whole:
// all calls together read a small part of one such file.
TEST_F(FileIconsTest, NoFileHoldsTheServiceOrIsReadWhole) {
  constexpr qint64 kFileBytes = 2LL << 30;
  ASSERT_GE(testutil::bytesReadByProcess(), 0) << "no /proc/self/io";
  for (const bool fifos : {true, false}) {
    SCOPED_TRACE(fifos ? "FIFO" : "2 GB sparse file");
    const QString folder = files() + (fifos ? "/fifo" : "/sparse");
    ASSERT_TRUE(QDir().mkpath(folder));
    const std::string dir = folder.toStdString();
    std::vector<std::unique_ptr<UnansweredFifo>> unanswered;
    for (const char* name : {"/entry.desktop", "/.hidden", "/icon.png", "/x.txt"}) {
      if (fifos) {
        unanswered.push_back(std::make_unique<UnansweredFifo>(dir + name));
        continue;
      }
      const int fd = ::open((dir + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::ftruncate(fd, kFileBytes), 0);
      ::close(fd);
    }
    const std::string named = desktop.writeLauncher(folder.mid(desktop.root().size() + 1) + "/named.desktop",
                                                    QByteArray("[Desktop Entry]\nName=Named\nIcon=") +
                                                        QByteArray::fromStdString(dir) + "/icon.png\n")
                                  .toStdString();
    const std::vector<EncodableValue> list{dir + "/entry.desktop", named, dir + "/icon.png", dir + "/x.txt"};
    const qint64 start = testutil::bytesReadByProcess();
    EXPECT_EQ(call(iconsWire::kGetDisplayNames, paths(list)),
              EncodableValue(EncodableList{"entry.desktop", "Named", "icon.png", "x.txt"}));
    EXPECT_EQ(call(iconsWire::kGetHidden, paths(list)), EncodableValue(EncodableList{false, false, false, false}));
    const EncodableValue answer = call(iconsWire::kGetIcons, paths(list));
    EXPECT_LT(testutil::bytesReadByProcess() - start, kFileBytes / 16) << "a file was read whole";
    for (const auto& fifo : unanswered) EXPECT_FALSE(fifo->released()) << fifo->path() << " was opened for a wait";
    const auto* icons = answer.getIf<EncodableList>();
    EXPECT_EQ(icons ? icons->size() : 0u, 4u);
  }
}

// Twenty thousand icons make an answer of some hundred megabytes: on a loaded machine
// it may take far longer than a usual call.
constexpr int kLargeRequestLimitMs = 120000;

TEST_F(FileIconsTest, AFolderOf20000Entries) {
  const QString big = files() + "/big";
  QDir().mkpath(big);
  std::vector<EncodableValue> list;
  for (int i = 0; i < 20000; ++i) {
    const std::string path = (big + QStringLiteral("/f%1.%2").arg(i).arg(i % 2 ? "txt" : "png")).toStdString();
    ASSERT_EQ(::close(::creat(path.c_str(), 0644)), 0);
    list.emplace_back(path);
  }
  const EncodableValue answer = call(iconsWire::kGetIcons, paths(list), kLargeRequestLimitMs);
  const auto* icons = answer.getIf<EncodableList>();
  ASSERT_NE(icons, nullptr);
  ASSERT_EQ(icons->size(), 20000u);
  EXPECT_EQ((*icons)[0], (*icons)[2]);
  EXPECT_EQ((*icons)[1], (*icons)[19999]);
  EXPECT_NE((*icons)[0], (*icons)[1]);
  const EncodableValue hiddenAnswer = call(iconsWire::kGetHidden, paths(list), kLargeRequestLimitMs);
  const auto* hidden = hiddenAnswer.getIf<EncodableList>();
  ASSERT_NE(hidden, nullptr);
  EXPECT_EQ(hidden->size(), 20000u);
}

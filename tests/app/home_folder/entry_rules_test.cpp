// Folder entries: extensions and sorting, the rename rules, new folder names and the
// texts of the file information dialog.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "app/modules/home/folder/entry_rules.h"
#include "app/modules/home/folder/folder_item.h"

using namespace app::home;

namespace {

// Builds an entry without touching the disk. The path is put under /d/, which the listing test
// relies on, and the extension comes from extensionOf(), so sorting and kind texts see what that
// function gives.
FolderItem file(const QString& name, qint64 size = 0, qint64 modified = 0) {
  FolderItem f;
  f.name = name;
  f.path = QStringLiteral("/d/") + name;
  f.size = size;
  f.modified = modified;
  f.ext = extensionOf(name);
  return f;
}

// The extension is cleared because file() would have read "app" from a name such as Tools.app, and
// a folder here carries none.
FolderItem folder(const QString& name) {
  FolderItem f = file(name);
  f.isDir = true;
  f.ext.clear();
  return f;
}

QStringList names(const std::vector<FolderItem>& items) {
  QStringList out;
  for (const auto& i : items) out << i.name;
  return out;
}

}  // namespace

// The extension is what follows the last dot, in lower case: a.tar.gz gives gz. A dot at the very
// start or the very end gives none, so .bashrc and a.b. have no extension.
TEST(FolderEntries, Extensions) {
  const std::pair<const char*, const char*> cases[] = {
      {"Report.PDF", "pdf"}, {"name.", ""}, {".bashrc", ""}, {"a.tar.gz", "gz"}, {"plain", ""}, {"a.b.", ""}};
  for (const auto& [name, ext] : cases) EXPECT_EQ(extensionOf(QString::fromUtf8(name)), QString::fromUtf8(ext)) << name;
}

TEST(FolderEntries, SortKeepsGroupsAscending) {
  // Folders all have size 0, so sorting by size leaves them to the name, and descending turns that
  // round too: zeta before alpha. Names compare by case, which puts B.doc before a.doc.
  const std::vector<FolderItem> base{file("b.txt", 10, 3), file("a.doc", 30, 1), file("B.doc", 20, 2),
                                     folder("zeta"),       folder("Tools.app"),  folder("alpha")};
  struct Case {
    FolderSortKey key;
    bool desc;
    QStringList want;
  };
  const Case cases[] = {
      {FolderSortKey::name, false, {"alpha", "zeta", "Tools.app", "B.doc", "a.doc", "b.txt"}},
      {FolderSortKey::name, true, {"zeta", "alpha", "Tools.app", "b.txt", "a.doc", "B.doc"}},
      {FolderSortKey::size, true, {"zeta", "alpha", "Tools.app", "a.doc", "B.doc", "b.txt"}},
      {FolderSortKey::type, false, {"alpha", "zeta", "Tools.app", "B.doc", "a.doc", "b.txt"}},
      {FolderSortKey::mtime, false, {"zeta", "alpha", "Tools.app", "a.doc", "B.doc", "b.txt"}},
  };
  for (const Case& c : cases) {
    // Each case sorts a fresh copy, so the order left by the case before cannot decide a tie.
    std::vector<FolderItem> items = base;
    sortFolderItems(items, c.desc, c.key);
    if (c.key == FolderSortKey::mtime) {
      // Folders share modified 0: only the files' order is defined.
      EXPECT_EQ(names(items).mid(3), c.want.mid(3));
      EXPECT_EQ(names(items)[2], QStringLiteral("Tools.app"));
    } else {
      EXPECT_EQ(names(items), c.want) << int(c.key) << c.desc;
    }
  }
  EXPECT_EQ(folderSortKeyFromId("size"), FolderSortKey::size);
  // An unknown id falls back to sorting by name.
  EXPECT_EQ(folderSortKeyFromId("bogus"), FolderSortKey::name);
}

TEST(FolderEntries, RenameRules) {
  // The field starts with the name up to its last dot, so a.b.c gives a.b; a name without an
  // extension, such as .bashrc, is offered whole.
  EXPECT_EQ(renameStartText("photo.JPG"), "photo");
  EXPECT_EQ(renameStartText(".bashrc"), ".bashrc");
  EXPECT_EQ(renameStartText("a.b.c"), "a.b");
  struct Case {
    const char* old;
    const char* typed;
    std::optional<QString> want;
  };
  // The typed text is trimmed and the old extension is added unless it is already there in any
  // case: new.jpg stays, but new.png becomes new.png.JPG, so typing cannot change the type. No
  // value means there is nothing to rename.
  const Case cases[] = {
      {"photo.JPG", "new", QStringLiteral("new.JPG")},
      {"photo.JPG", "new.jpg", QStringLiteral("new.jpg")},
      {"photo.JPG", "new.png", QStringLiteral("new.png.JPG")},
      {"photo.JPG", "photo", std::nullopt},
      {"photo.JPG", "photo.JPG", std::nullopt},
      {"photo.JPG", "   ", std::nullopt},
      {"archive.", "box", QStringLiteral("box")},
      {"notes", "  notes 2 ", QStringLiteral("notes 2")},
      // The field left as it started renames nothing, whatever the name holds.
      {"archive.", "archive", std::nullopt},
      {" a ", " a ", std::nullopt},
      {"a\nb", "ab", std::nullopt},
      {"a\nb.txt", "ab", std::nullopt},
      // An edit of such a name still renames.
      {" a ", " b ", QStringLiteral("b")},
  };
  for (const Case& c : cases) EXPECT_EQ(renameTarget(c.old, c.typed), c.want) << c.old << " / " << c.typed;

  // A slash would lead out of the folder, and . and .. name folders that exist already. Two
  // leading dots alone do no harm: ..x is an ordinary name.
  for (const char* bad : {"", ".", "..", "../x", "a/b", "a\nb"}) EXPECT_FALSE(isValidEntryName(bad)) << bad;
  for (const char* good : {"x", "..x", "新建文件夹 (2)", "a b.txt"}) EXPECT_TRUE(isValidEntryName(QString::fromUtf8(good)));
  // A line break is dropped with nothing put in its place, and \r\n goes as a whole.
  EXPECT_EQ(withoutLineBreaks("a\nb\r\nc"), "abc");
  // The old entry decides the form: an .app folder is remembered without its suffix, a file with
  // its full name.
  EXPECT_EQ(rememberedDisplayName(folder("Old.app"), "New.app"), "New");
  EXPECT_EQ(rememberedDisplayName(file("a.txt"), "b.txt"), "b.txt");
}

TEST(FolderEntries, NewFoldersAreNumberedAndNeverReplaceAnything) {
  EXPECT_EQ(newFolderName(1), QString::fromUtf8("新建文件夹"));
  EXPECT_EQ(newFolderName(2), QString::fromUtf8("新建文件夹 (2)"));
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QDir d(dir.path());
  // A file already holds the second name: it is skipped, not replaced.
  ASSERT_TRUE(QFile(d.filePath(QString::fromUtf8("新建文件夹 (2)"))).open(QIODevice::WriteOnly));
  EXPECT_EQ(createNewFolderIn(dir.path()), d.filePath(QString::fromUtf8("新建文件夹")));
  // Number 1 is now the folder just made and number 2 is the file, so the search goes on to 3.
  EXPECT_EQ(createNewFolderIn(dir.path()), d.filePath(QString::fromUtf8("新建文件夹 (3)")));
  EXPECT_TRUE(QFileInfo(d.filePath(QString::fromUtf8("新建文件夹 (2)"))).isFile());
  // A dangling link holds the next name: taken as well, the name after it is used.
  ASSERT_TRUE(QFile::link(d.filePath("nowhere"), d.filePath(QString::fromUtf8("新建文件夹 (4)"))));
  // QFileInfo::exists() follows links and answers false for a dangling one, so that check alone
  // would take the fourth name for free.
  EXPECT_EQ(createNewFolderIn(dir.path()), d.filePath(QString::fromUtf8("新建文件夹 (5)")));
  EXPECT_TRUE(QFileInfo(d.filePath(QString::fromUtf8("新建文件夹 (4)"))).isSymLink());
  QString error;
  EXPECT_EQ(createNewFolderIn(d.filePath("missing"), &error), std::nullopt);
  EXPECT_FALSE(error.isEmpty());
  // The error text is optional. An empty path is refused, although QDir would read it as the
  // current directory.
  EXPECT_EQ(createNewFolderIn(QString()), std::nullopt);
}

// Compares full paths and answers only when exactly one is new. Entries that have gone do not
// matter; with two new ones, c and e, there is no telling which is meant, so the answer is empty.
TEST(FolderEntries, SingleNewEntryOfAListing) {
  const QSet<QString> before{"/d/a", "/d/b"};
  struct Case {
    std::vector<FolderItem> after;
    std::optional<QString> want;
  };
  const Case cases[] = {
      {{file("a"), file("b")}, std::nullopt},
      {{file("a"), file("b"), file("c")}, QStringLiteral("/d/c")},
      {{file("c")}, QStringLiteral("/d/c")},  // others gone, one new
      {{file("a"), file("c"), file("e")}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(singleNewEntry(before, c.after), c.want);
}

TEST(FolderEntries, FileInformationTexts) {
  // The unit is chosen from the bytes before rounding: 1073741823 is one byte short of a GB, so it
  // stays in MB and rounds up to 1024.0. KB and MB show one decimal, GB two.
  const std::pair<qint64, const char*> sizes[] = {{1023, "1023 字节"},
                                                  {1536, "1.5 KB"},
                                                  {1048576, "1.0 MB"},
                                                  {1073741823, "1024.0 MB"},
                                                  {1073741824, "1.00 GB"}};
  for (const auto& [bytes, text] : sizes) EXPECT_EQ(fileSizeText(bytes), QString::fromUtf8(text)) << bytes;
  EXPECT_EQ(fileKindText(folder("Tools.app")), QString::fromUtf8("应用程序"));
  EXPECT_EQ(fileKindText(folder("x")), QString::fromUtf8("文件夹"));
  EXPECT_EQ(fileKindText(file("r.pdf")), QString::fromUtf8("PDF 文稿"));
  EXPECT_EQ(fileKindText(file("README")), QString::fromUtf8("文稿"));
  EXPECT_EQ(fileLocationText("/home/a/b.txt"), "/home/a");
  // An entry directly under the root shows its own path instead of "/".
  EXPECT_EQ(fileLocationText("/x"), "/x");
  // Zero stands for an unknown time and gives an empty text.
  EXPECT_EQ(fileModifiedText(0), "");
  // The moment is built in local time and the text is expected in local time, so the test does not
  // depend on the machine's time zone.
  const qint64 t = QDateTime(QDate(2024, 3, 5), QTime(14, 7)).toMSecsSinceEpoch();
  EXPECT_EQ(fileModifiedText(t), "2024-03-05 14:07");
}

// Attachment rules: media types, the allowed-type groups and summary, the checks of a
// new file, chip states and the chip menu's position.
#include "app/widgets/editor/attachments/attachment_rules.h"

#include <gtest/gtest.h>

using app::media::AttachmentItem;
using namespace app::widgets::editor;

// The extension is what follows the last dot, lower-cased: "backup.tar.gz" gives "gz" and "note."
// gives an empty string. An extension without a known media type, such as "wps", is kept as it is,
// and only the media type falls back to application/octet-stream.
TEST(AttachmentRules, ExtensionAndMediaType) {
  struct Case {
    const char* name;
    const char* ext;
    const char* mime;
  };
  const Case cases[] = {
      {"archive.ZIP", "zip", "application/zip"},
      {"README", "", "application/octet-stream"},
      {"backup.tar.gz", "gz", "application/gzip"},
      {"slides.PPTX", "pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
      {"report.wps", "wps", "application/octet-stream"},
      {"clip.mkv", "mkv", "video/x-matroska"},
      {"note.", "", "application/octet-stream"},
  };
  for (const Case& c : cases) {
    const QString ext = attachmentExtension(QString::fromUtf8(c.name));
    EXPECT_EQ(ext, QString::fromUtf8(c.ext)) << c.name;
    // The content is "x" in each row, so the media type can only come from the name.
    EXPECT_EQ(makeAttachmentItem("r", QString::fromUtf8(c.name), "x", 0).mime(), QString::fromUtf8(c.mime)) << c.name;
  }
}

TEST(AttachmentRules, TypeGroupsAndSummary) {
  // Entries are trimmed and lower-cased before empty ones and duplicates are dropped, and the
  // first occurrence keeps its place: " PDF " becomes "pdf" and the later "pdf" disappears.
  EXPECT_EQ(allowedAttachmentExtensions({" PDF ", "zip", "", "pdf", "Doc"}), (QStringList{"pdf", "zip", "doc"}));
  // With no allowed types there are no groups at all, not even the one for all files.
  EXPECT_TRUE(attachmentTypeGroups({}).isEmpty());
  EXPECT_EQ(attachmentTypeGroups({"pdf", "zip"}),
            (QList<FileTypeGroup>{{"支持的文件类型", {"pdf", "zip"}}, {"所有文件", {"*"}}}));
  // Qt splits a file dialog filter at ";;", and "*" has to stay a bare "*" rather than become
  // "*.*".
  EXPECT_EQ(fileDialogFilter(attachmentTypeGroups({"pdf", "zip"})), "支持的文件类型 (*.pdf *.zip);;所有文件 (*)");

  EXPECT_EQ(supportedExtSummary({}), "无");
  EXPECT_EQ(supportedExtSummary({"zip", "doc", "pdf"}), "doc/pdf/zip");
  QStringList many;
  // Names go in from e44 down to e00, so the expected ascending list proves sorting. Padding to
  // two digits makes text order equal number order.
  for (int i = 44; i >= 0; --i) many.append(QStringLiteral("e%1").arg(i, 2, 10, QLatin1Char('0')));
  QStringList first40;
  for (int i = 0; i < 40; ++i) first40.append(QStringLiteral("e%1").arg(i, 2, 10, QLatin1Char('0')));
  // Only 40 names are listed, but the number at the end is the total of 45, not the 5 left out.
  // Exactly 40 names get no such ending.
  EXPECT_EQ(supportedExtSummary(many), first40.join('/') + " 等 45 种");
  EXPECT_EQ(supportedExtSummary(first40), first40.join('/'));
}

TEST(AttachmentRules, NewFileChecks) {
  const QList<AttachmentItem> current{AttachmentItem("a", "plan.pdf", "application/pdf", 1000, 0)};
  // This accepts lower-case extensions only, so "archive.ZIP" passes only if the check lower-cases
  // the extension first. It would also refuse an empty one, so "README" passes only because its
  // answer is not used there.
  const auto allows = [](const QString& ext) { return ext == "zip" || ext == "pdf"; };
  using O = AttachmentAddCheck::Outcome;
  struct Case {
    const char* name;
    qint64 size;
    O outcome;
    const char* message;
  };
  // The limit of 2097152 bytes is inclusive. One byte more is refused, yet the message still says
  // 2048 KB, because 2097153 / 1024 is shown as a whole number. A duplicate needs both the same
  // name and the same size.
  const Case cases[] = {
      {"archive.ZIP", 10, O::ok, ""},
      {"README", 10, O::ok, ""},  // no extension: no type test
      {"tool.exe", 10, O::refusedType, "不支持的文件类型：.exe\n支持的格式：pdf/zip"},
      {"big.zip", 2097152, O::ok, ""},
      {"big.zip", 2097153, O::tooLarge, "附件 2048 KB 超限（上限 2 MB）"},
      {"huge.zip", 3LL << 30, O::tooLarge, "附件 3145728 KB 超限（上限 2 MB）"},
      {"plan.pdf", 1000, O::duplicate, "该附件已在文档中！"},
      {"plan.pdf", 1001, O::ok, ""},  // same name, another size
  };
  for (const Case& c : cases) {
    const AttachmentAddCheck check =
        checkNewAttachment(QString::fromUtf8(c.name), c.size, current, allows, "pdf/zip", 2097152);
    EXPECT_EQ(check.outcome, c.outcome) << c.name << " " << c.size;
    EXPECT_EQ(check.message, QString::fromUtf8(c.message)) << c.name << " " << c.size;
  }
}

TEST(AttachmentRules, NewItemHoldsItsContentAsADataUri) {
  const AttachmentItem item = makeAttachmentItem("ref-1", "notes.txt", "hello", 3);
  EXPECT_EQ(item.localRef(), "ref-1");
  EXPECT_EQ(item.name(), "notes.txt");
  EXPECT_EQ(item.mime(), "text/plain");
  // The size is taken from the content, the five bytes of "hello"; the 3 passed in is the sort
  // position.
  EXPECT_EQ(item.size(), 5);
  EXPECT_EQ(item.sort(), 3);
  EXPECT_FALSE(item.serverRef());
  EXPECT_EQ(item.dataUri(), QStringLiteral("data:text/plain;base64,aGVsbG8="));
}

TEST(AttachmentRules, ChipStateInOrder) {
  const AttachmentItem local("loc", "a.pdf", "application/pdf", 1, 0);
  const AttachmentItem uploaded("loc", "a.pdf", "application/pdf", 1, 0, QStringLiteral("srv"));
  const MediaStatusMap none;
  // Rows are keyed by the local ref, even for an item that has a server ref. The first value is
  // the server ref, the second the failure reason; with neither set the chip is still waiting.
  const MediaStatusMap uploadedRow{{"loc", {QStringLiteral("srv2"), std::nullopt}}};
  const MediaStatusMap failedRow{{"loc", {std::nullopt, QStringLiteral("网络错误")}}};
  const MediaStatusMap pendingRow{{"loc", {std::nullopt, std::nullopt}}};
  struct Case {
    const char* what;
    AttachmentItem item;
    QSet<QString> missing;
    MediaStatusMap status;
    ChipState state;
    const char* text;
  };
  // Missing wins over the other states. It is looked up by the server ref when the item has one,
  // otherwise by the local ref, which is why "loc" in the set leaves the uploaded item synced.
  const Case cases[] = {
      {"server file missing", uploaded, {"srv"}, uploadedRow, ChipState::missing, "附件尚未同步到本机，等待同步下载"},
      {"local file missing", local, {"loc"}, failedRow, ChipState::missing, "附件尚未同步到本机，等待同步下载"},
      {"has a server ref", uploaded, {}, none, ChipState::synced, "已同步"},
      {"row has a server ref", local, {}, uploadedRow, ChipState::synced, "已同步"},
      {"no row", local, {}, none, ChipState::waiting, "等待同步中…"},
      {"row without reason", local, {}, pendingRow, ChipState::waiting, "等待同步中…"},
      {"upload failed", local, {}, failedRow, ChipState::uploadFailed, "上传失败：网络错误"},
      {"missing names another ref", uploaded, {"loc"}, none, ChipState::synced, "已同步"},
  };
  for (const Case& c : cases) {
    const ChipLook look = attachmentChipLook(c.item, c.missing, c.status, false);
    EXPECT_EQ(look.state, c.state) << c.what;
    EXPECT_EQ(look.text, QString::fromUtf8(c.text)) << c.what;
  }
  EXPECT_EQ(attachmentChipLook(local, {}, failedRow, false).color, QColor(0xE5, 0x48, 0x4D));
  // The last argument changes the colour for the same state: a failed upload is E5484D with false
  // and F2555A with true.
  EXPECT_EQ(attachmentChipLook(local, {}, failedRow, true).color, QColor(0xF2, 0x55, 0x5A));
  EXPECT_EQ(attachmentChipLook(uploaded, {}, none, true).color, QColor(0x3E, 0xC8, 0x8E));
  EXPECT_EQ(attachmentChipLook(local, {}, none, false).color, QColor(0xD9, 0x77, 0x06));
}

TEST(AttachmentRules, MenuStaysInsideTheWindow) {
  struct Case {
    QPointF pointer;
    QPointF menu;
  };
  const QSizeF window(800, 600);
  // The menu opens 8 px right of and below the pointer, then is held 8 px inside the window. The
  // expected values imply a menu of 160 by 100: 800 - 8 - 160 = 632 and 600 - 8 - 100 = 492.
  const Case cases[] = {
      {{100, 100}, {108, 108}},
      {{790, 100}, {632, 108}},  // right edge 8 from the window's
      {{100, 590}, {108, 492}},  // bottom edge 8 from the window's
      {{-20, -20}, {8, 8}},
  };
  for (const Case& c : cases) EXPECT_EQ(attachmentMenuPosition(c.pointer, window), c.menu) << c.pointer.x();
  // Here the upper bound, 100 - 8 - 160 = -68, lies below the lower bound of 8, and the lower one
  // must win. std::clamp is undefined for bounds in that order.
  EXPECT_EQ(attachmentMenuPosition({50, 50}, {100, 80}), QPointF(8, 8));  // a window narrower than the menu
}

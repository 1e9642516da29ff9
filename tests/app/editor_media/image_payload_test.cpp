/*
 * Covers two separate sets of rules: reading an image from JSON text and writing it back, and the
 * size limit and file names of attachments. Parsing is all or nothing for the keys url, w and c,
 * where a wrong type rejects the whole text. Rotation and styles are normalised instead.
 */
#include "app/core/editor/media/attachment_limit.h"
#include "app/core/editor/media/image_payload.h"

#include <gtest/gtest.h>

using namespace app::editor;

TEST(EditorMediaImagePayload, RecognisesOnlyWellTypedObjects) {
  const auto p = parseImagePayload(R"( {"ulmimg":1,"url":"data:image/png;base64,AAAA"} )");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->url, "data:image/png;base64,AAAA");
  EXPECT_FALSE(p->ref);
  EXPECT_FALSE(p->widthPercent);
  EXPECT_EQ(p->rotationTurns, 0);
  EXPECT_TRUE(p->caption.isEmpty());

  const auto full = parseImagePayload(
      R"({"ulmimg":1,"url":"data:x","ref":"abc","w":0.4,"r":5.7,"s":["border","x","border"],"c":"cap","other":1})");
  // The unknown key is ignored, 5.7 turns become 1, and the repeated and unknown styles drop out.
  ASSERT_TRUE(full);
  EXPECT_EQ(full->ref, "abc");
  EXPECT_EQ(full->widthPercent, 0.4);
  EXPECT_EQ(full->rotationTurns, 1);
  EXPECT_EQ(full->styles, QStringList{"border"});
  EXPECT_EQ(full->caption, "cap");

  const char* rejected[] = {
      R"({"ulmimg":2,"url":"data:x"})",  R"({"ulmimg":"1","url":"data:x"})", R"({"ulmimg":1,"url":""})",
      R"({"ulmimg":1})",                 R"({"ulmimg":1,"url":"data:x","w":"0.5"})",
      R"({"ulmimg":1,"url":"data:x","c":3})", R"([1,2])", "plain text", "", "{broken",
  };
  for (const char* text : rejected) EXPECT_FALSE(parseImagePayload(QString::fromUtf8(text))) << text;

  // What a copy writes reads back the same.
  const auto again = parseImagePayload(imagePayloadText(*full));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->ref, full->ref);
  EXPECT_EQ(again->styles, full->styles);
  EXPECT_EQ(again->rotationTurns, 1);
}

TEST(EditorMediaAttachmentLimit, MessageAndNames) {
  // The limit itself, 2 x 1024 x 1024 bytes, is still allowed.
  EXPECT_FALSE(attachmentTooLarge(2097152));
  EXPECT_TRUE(attachmentTooLarge(2097153));
  EXPECT_TRUE(attachmentTooLarge(3LL * 1024 * 1024 * 1024));
  // Whole KB are shown, so one byte too many still reads 2048.
  EXPECT_EQ(attachmentTooLargeText(2097153), "附件 2048 KB 超限（上限 2 MB）");
  // Both kinds of slash separate folders, whatever the platform.
  EXPECT_EQ(safeAttachmentName("../../etc/passwd"), "passwd");
  EXPECT_EQ(safeAttachmentName("..\\..\\boot.ini"), "boot.ini");
  EXPECT_EQ(safeAttachmentName(".."), "附件");
  EXPECT_EQ(safeAttachmentName("a\nb.txt"), "ab.txt");
}

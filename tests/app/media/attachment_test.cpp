// Attachment items (stored list form, size labels) and the attachment store.
#include <QFile>
#include <gtest/gtest.h>

#include <unistd.h>

#include "app/core/media/attachment_item.h"
#include "app/core/media/attachment_store.h"
#include "media_test_support.h"

using app::media::AttachmentItem;
using app::media::AttachmentStore;
using app::media::MediaCrypto;
using mediatest::await;
using mediatest::failureOf;
using mediatest::listFiles;
using mediatest::readFile;
using mediatest::testKey;
using mediatest::writeFile;

namespace {

// Text that is not a JSON array reads as an empty list instead of throwing, and inside an array
// each element is judged by itself.
TEST(AttachmentItemJson, ListReadingIsLenient) {
  struct Case {
    const char* text;
    int count;
  };
  // In the last case only the empty object counts: the number, the string, the null and the nested
  // array are skipped, so five elements give one item.
  for (Case c : {Case{"", 0}, Case{"null", 0}, Case{"{\"name\":\"a\"}", 0}, Case{"not json", 0}, Case{"[]", 0},
                 Case{"[1, \"x\", null, [], {}]", 1}}) {
    EXPECT_EQ(AttachmentItem::listFromJson(c.text).size(), c.count) << c.text;
  }
  // The number is skipped and the object gives only a name, so this pins the defaults: empty local
  // reference, generic binary MIME type, size 0 and sort 0.
  const auto defaults = AttachmentItem::listFromJson(R"([1, {"name":"a.pdf"}])");
  ASSERT_EQ(defaults.size(), 1);
  EXPECT_EQ(defaults[0], AttachmentItem("", "a.pdf", "application/octet-stream", 0, 0));

  // Scalars of the wrong type are converted where possible: 7 becomes "7" and true becomes "true",
  // while a null counts as absent. Fractions are cut toward zero, so 12.7 gives 12 and -3.9 gives
  // -3, where rounding down would give -4.
  const auto mixed = AttachmentItem::listFromJson(
      R"([{"localRef":7,"name":true,"mime":null,"size":12.7,"sort":-3.9},{"localRef":"b","serverRef":null}])");
  ASSERT_EQ(mixed.size(), 2);
  EXPECT_EQ(mixed[0], AttachmentItem("7", "true", "application/octet-stream", 12, -3));
  EXPECT_EQ(mixed[1].serverRef(), std::nullopt);
}

TEST(AttachmentItemJson, AnUnreadableItemCostsOnlyItself) {
  // A size or sort that is not a number drops that item; the others are kept so the
  // next save of the detail does not wipe the whole list.
  const auto items = AttachmentItem::listFromJson(
      R"([{"localRef":"a","size":"12"},{"localRef":"b","size":5},{"localRef":"c","sort":false},)"
      R"({"localRef":"d","size":[1]},{"localRef":"e","sort":{}}])");
  // Only "b" has a numeric size and no bad sort. The string "12" is refused although it looks like
  // a number, as are the boolean, the array and the object.
  ASSERT_EQ(items.size(), 1);
  EXPECT_EQ(items[0].localRef(), "b");
  // Reading a single item throws for the same bad size that the list reader above answers by
  // skipping the item.
  EXPECT_THROW(AttachmentItem::fromJson(nlohmann::ordered_json::parse(R"({"size":"12"})")), std::invalid_argument);
}

TEST(AttachmentItemJson, WritesKeysInOrderWithoutTheDataUri) {
  const AttachmentItem local("l1", "报告.pdf", "application/pdf", 2048, 0, std::nullopt, "data:application/pdf;base64,AA==");
  // copyWith returns a new item and leaves its source alone: the list written next still shows the
  // first item without a server reference.
  const AttachmentItem synced = local.copyWith(QString("s1"));
  // The comparison is on the exact text, so key order, compact spacing and unescaped non-ASCII
  // names all matter. An absent server reference leaves its key out rather than writing null.
  EXPECT_EQ(AttachmentItem::listToJson({local, synced}),
            R"([{"localRef":"l1","name":"报告.pdf","mime":"application/pdf","size":2048,"sort":0},)"
            R"({"localRef":"l1","serverRef":"s1","name":"报告.pdf","mime":"application/pdf","size":2048,"sort":0}])");
  EXPECT_EQ(AttachmentItem::listToJson({}), "[]");
  // copyWith keeps what is not given; the data URI survives in memory only.
  EXPECT_EQ(synced.dataUri(), local.dataUri());
  EXPECT_EQ(synced.copyWith().serverRef(), std::optional<QString>("s1"));
  // The server reference wins once there is one; until then the local reference names the file.
  EXPECT_EQ(synced.fileRef(), "s1");
  EXPECT_EQ(local.fileRef(), "l1");
  // Round trip (without the data URI, which is never stored).
  const auto back = AttachmentItem::listFromJson(AttachmentItem::listToJson({local, synced}));
  ASSERT_EQ(back.size(), 2);
  EXPECT_EQ(back[0], AttachmentItem("l1", "报告.pdf", "application/pdf", 2048, 0));
  EXPECT_EQ(back[1], AttachmentItem("l1", "报告.pdf", "application/pdf", 2048, 0, QString("s1")));
}

TEST(AttachmentItemJson, SizeLabels) {
  struct Case {
    qint64 size;
    const char* label;
  };
  // The unit is chosen from the byte count before rounding. 1048575 is one byte short of a
  // megabyte, so it stays in KB and its 1023.999 rounds up to "1024.0 KB".
  for (Case c : {Case{0, "0 B"}, Case{1023, "1023 B"}, Case{1024, "1.0 KB"}, Case{1536, "1.5 KB"},
                 Case{1048575, "1024.0 KB"}, Case{1048576, "1.0 MB"}, Case{2621440, "2.5 MB"}}) {
    EXPECT_EQ(AttachmentItem::sizeLabelFor(c.size), c.label) << c.size;
  }
}

class AttachmentStoreTest : public ::testing::Test {
 protected:
  // Declaration order matters: the store is built from the folder and the crypto object, so both
  // must come before it.
  mediatest::ScopeFolder folder;
  MediaCrypto crypto{nullptr, {}, [](const QString&) {}};
  AttachmentStore store{crypto, folder.fn()};
  QString dir() const { return folder.scope + "/alarm_attachments"; }
  QString path(const QString& name) const { return dir() + "/" + name; }
};

TEST_F(AttachmentStoreTest, SavesAndReadsPlainAndEncrypted) {
  EXPECT_TRUE(await(store.saveAsRef("plain", "hello")));
  // The store works with this same crypto object, so setting the key here changes how the next
  // save is written, while the file already saved stays plain.
  crypto.setKey(testKey());
  EXPECT_TRUE(await(store.saveAsRef("enc", "secret")));
  EXPECT_EQ(readFile(path("plain")), QByteArray("hello"));
  EXPECT_TRUE(MediaCrypto::isEncryptedBytes(readFile(path("enc"))));
  EXPECT_EQ(await(store.readBytes("enc")), std::optional<QByteArray>("secret"));
  // With the key set, the plain file is still readable, so files saved before there was a key keep
  // working.
  EXPECT_EQ(await(store.readAsDataUri("plain", "text/plain")), std::optional<QString>("data:text/plain;base64,aGVsbG8="));
  EXPECT_EQ(await(store.readBytes("missing")), std::nullopt);
  // Saving again replaces the file whole.
  EXPECT_TRUE(await(store.saveAsRef("enc", "secret 2")));
  EXPECT_EQ(await(store.readBytes("enc")), std::optional<QByteArray>("secret 2"));
  EXPECT_EQ(listFiles(dir()), QStringList({"enc", "plain"}));
  // A truncated or foreign encrypted file: the format error reaches the caller and the
  // file stays as it was.
  writeFile(path("cut"), readFile(path("enc")).left(30));
  // The first 30 bytes still begin like an encrypted file, so the read fails as too short instead
  // of handing back the raw bytes.
  EXPECT_EQ(failureOf(store.readBytes("cut")), app::media::kErrTooShort);
  EXPECT_EQ(readFile(path("cut")).size(), 30);
  store.remove("cut");
  // The second call finds no file and must pass quietly.
  store.remove("cut");
  EXPECT_EQ(listFiles(dir()), QStringList({"enc", "plain"}));
}

TEST_F(AttachmentStoreTest, CommitPartAndRenameAfterUpload) {
  // With no part written there is nothing to commit, and the answer is false.
  EXPECT_FALSE(await(store.commitPart("a1")));
  EXPECT_TRUE(store.writePart("a1", "abc", false));
  // The last argument asks for appending: "abc" and then "def" make the 6 bytes checked below.
  EXPECT_TRUE(store.writePart("a1", "def", true));
  EXPECT_EQ(store.partSize("a1"), 6);
  // A file already under the final name must give way to the committed part.
  writeFile(path("a1"), "older");
  // Without a key: the part becomes the plain file and no part stays.
  EXPECT_TRUE(await(store.commitPart("a1")));
  EXPECT_EQ(listFiles(dir()), QStringList({"a1"}));
  EXPECT_EQ(readFile(path("a1")), QByteArray("abcdef"));
  // With a key: stored encrypted.
  crypto.setKey(testKey());
  // Appending works as the first write too, when no part exists yet.
  EXPECT_TRUE(store.writePart("a2", "xyz", true));
  EXPECT_TRUE(await(store.commitPart("a2")));
  EXPECT_EQ(listFiles(dir()), QStringList({"a1", "a2"}));
  EXPECT_EQ(await(store.readBytes("a2")), std::optional<QByteArray>("xyz"));

  EXPECT_FALSE(store.renameToServerRef("gone", "s0"));
  EXPECT_TRUE(store.renameToServerRef("a1", "s1"));
  EXPECT_TRUE(store.renameToServerRef("a2", "s1"));  // s1 already there: a2 goes
  // Renaming a file to its own name must succeed and keep it; handling it like the line above,
  // where the source goes because the target exists, would delete the only copy.
  EXPECT_TRUE(store.renameToServerRef("s1", "s1"));
  EXPECT_EQ(listFiles(dir()), QStringList({"s1"}));
  // The content is still that of a1, so a2 was dropped and did not overwrite it.
  EXPECT_EQ(readFile(path("s1")), QByteArray("abcdef"));
}

TEST(AttachmentPick, HugeFilesAreRefusedBeforeTheyAreRead) {
  QTemporaryDir tmp;
  const QString huge = tmp.filePath("huge.iso");
  {
    QFile f(huge);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_TRUE(f.resize(3ll * 1024 * 1024 * 1024));  // sparse: 3 GB that take no space
  }
  auto picked = AttachmentStore::readPickedFile(huge);
  EXPECT_EQ(picked.status, AttachmentStore::PickedFile::Status::TooLarge);
  // The real size is reported even though no bytes were read.
  EXPECT_EQ(picked.size, 3ll * 1024 * 1024 * 1024);
  EXPECT_TRUE(picked.bytes.isEmpty());
  // Even without a limit a file above the in-memory cap is refused.
  EXPECT_EQ(AttachmentStore::readPickedFile(huge, 0).status, AttachmentStore::PickedFile::Status::TooLarge);

  const QString exact = tmp.filePath("exact.bin");
  writeFile(exact, QByteArray(2097152, 'e'));
  picked = AttachmentStore::readPickedFile(exact);
  EXPECT_EQ(picked.status, AttachmentStore::PickedFile::Status::Ok);
  EXPECT_EQ(picked.bytes.size(), 2097152);
  // The same file passes under the default limit and fails under one that is a single byte below
  // its size.
  EXPECT_EQ(AttachmentStore::readPickedFile(exact, 2097151).status, AttachmentStore::PickedFile::Status::TooLarge);
  EXPECT_EQ(AttachmentStore::readPickedFile(tmp.filePath("absent")).status,
            AttachmentStore::PickedFile::Status::Unreadable);
}

}  // namespace

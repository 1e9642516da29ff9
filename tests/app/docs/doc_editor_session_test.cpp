// DocEditorSession over a real DAO: the 400 ms header and 800 ms body saves, saving
// on leave, the full screen's save and cancel, bodies that must not be overwritten,
// and a failed attachment file.

#include "app/modules/docs/editor/doc_editor_session.h"
#include "docs_test_support.h"

namespace {

using namespace docs_test;
using namespace app::docs;

class DocEditorSessionTest : public DocDaoFixture {
 protected:
  std::unique_ptr<DocEditorSession> open(const app::db::Document& d, bool embedded, DocEditorMedia media = {}) {
    auto s = std::make_unique<DocEditorSession>(dao, d, embedded, std::move(media));
    s->setBodySource([this]() -> std::optional<QString> { return bodyText; });
    s->load();
    EXPECT_TRUE(testutil::waitUntil([&] { return s->isLoaded(); }));
    return s;
  }
  std::optional<QString> storedBody(const QString& id) {
    auto d = sync([id](DocStore& s) { return s.getDetail(id); });
    return d ? std::optional<QString>(d->detail) : std::nullopt;
  }
  QString title(const QString& id) { return docRow(id).title; }

  std::optional<QString> bodyText = QStringLiteral(R"([{"insert":"body\n"}])");
};

TEST_F(DocEditorSessionTest, EmbeddedSavesHeaderAfter400AndBodyAfter800) {
  const auto d = doc(def, std::nullopt, "old");
  auto s = open(d, true);
  EXPECT_EQ(s->initialBody(), QStringLiteral(R"([{"insert":"\n"}])")) << "no detail row: one empty line";
  s->changeHeader([](DocHeaderValues& v) { v.title = QStringLiteral("  new  "); });
  s->bodyChanged();
  EXPECT_TRUE(s->fieldTimerActive());
  EXPECT_EQ(s->fieldDelayMs(), 400);
  EXPECT_TRUE(s->bodyTimerActive());
  EXPECT_EQ(s->bodyDelayMs(), 800);
  EXPECT_TRUE(s->unsaved());
  testutil::drainEvents();
  EXPECT_EQ(title(d.id), "old") << "nothing before the timer";
  ASSERT_TRUE(testutil::waitUntil([&] { return title(d.id) == "new"; }, 3000));
  ASSERT_TRUE(testutil::waitUntil([&] { return storedBody(d.id).has_value(); }, 3000));
  EXPECT_EQ(*storedBody(d.id), *bodyText);
  ASSERT_TRUE(testutil::waitUntil([&] { return !s->unsaved(); }));
}

TEST_F(DocEditorSessionTest, LeavingSavesBothAtOnceButCancelDropsTheChanges) {
  struct Case {
    bool embedded;
    bool cancel;
    bool saved;
  };
  // A full-screen editor that goes with unsaved changes (page left, sidebar entry
  // chosen) saves them like an embedded one; only "取消" drops them.
  for (const Case c : {Case{true, false, true}, Case{false, false, true}, Case{false, true, false}}) {
    const auto d = doc(def, std::nullopt, "old");
    auto s = open(d, c.embedded);
    s->changeHeader([](DocHeaderValues& v) { v.title = QStringLiteral("new"); });
    s->bodyChanged();
    EXPECT_EQ(s->fieldTimerActive(), c.embedded) << "full screen is not timed";
    if (c.cancel) s->discard();
    s.reset();
    testutil::drainEvents(20);
    ASSERT_TRUE(testutil::waitUntil([&] { return (title(d.id) == "new") == c.saved; }, 1000));
    ASSERT_TRUE(testutil::waitUntil([&] { return storedBody(d.id).has_value() == c.saved; }, 1000));
    testutil::drainEvents(20);
    EXPECT_EQ(title(d.id) == "new", c.saved) << c.embedded << c.cancel;
    EXPECT_EQ(storedBody(d.id).has_value(), c.saved) << c.embedded << c.cancel;
  }
}

TEST_F(DocEditorSessionTest, FullScreenSaveStoresBothEvenWithoutChanges) {
  const auto d = doc(def, std::nullopt, "t");
  auto s = open(d, false);
  await(s->saveAll());
  EXPECT_EQ(storedBody(d.id), bodyText);
  EXPECT_GT(docRow(d.id).syncState, 0);
}

TEST_F(DocEditorSessionTest, ABodyThatDoesNotDecodeIsKeptUntilTheUserEditsIt) {
  const auto d = doc(def, std::nullopt, "t");
  await(dao->saveDetail(d.id, QStringLiteral("[]"), QStringLiteral("plain notes, not JSON")));
  auto s = open(d, false);
  EXPECT_FALSE(s->bodyReadable());
  EXPECT_EQ(s->initialBody(), QStringLiteral(R"([{"insert":"\n"}])"));
  s->changeHeader([](DocHeaderValues& v) { v.title = QStringLiteral("renamed"); });
  await(s->saveAll());
  s.reset();
  testutil::drainEvents(20);
  EXPECT_EQ(title(d.id), "renamed");
  EXPECT_EQ(storedBody(d.id), QStringLiteral("plain notes, not JSON"));

  s = open(d, false);
  s->bodyChanged();
  await(s->saveAll());
  EXPECT_EQ(storedBody(d.id), bodyText);
}

TEST_F(DocEditorSessionTest, ABodyWithoutStoredFormWritesNothingButTheTitleIsSaved) {
  const auto d = doc(def, std::nullopt, "t");
  const QString stored = QStringLiteral(R"([{"insert":{"vorlenta_image":"missing"}},{"insert":"\n"}])");
  await(dao->saveDetail(d.id, QStringLiteral("[]"), stored));
  for (std::optional<QString> text : {std::optional<QString>(QStringLiteral("[]")), std::optional<QString>()}) {
    bodyText = text;
    auto s = open(d, true);
    s->changeHeader([](DocHeaderValues& v) { v.title = QStringLiteral("kept"); });
    s->bodyChanged();
    await(s->flush());
    EXPECT_EQ(title(d.id), "kept");
    EXPECT_EQ(storedBody(d.id), stored);
  }
}

TEST_F(DocEditorSessionTest, AFailedAttachmentFileEndsTheBodySave) {
  const auto d = doc(def, std::nullopt, "t");
  QStringList written;
  int registered = 0;
  DocEditorMedia media;
  media.saveAttachment = [&](const QString& ref, const QByteArray& bytes) {
    written << ref + ":" + QString::fromUtf8(bytes);
    return QtFuture::makeReadyFuture(false);
  };
  media.registerMedia = [&](const QString&, const QStringList&, const QList<app::media::AttachmentItem>&) {
    ++registered;
    return QtFuture::makeReadyFuture();
  };
  auto s = open(d, true, media);
  s->setAttachments({app::media::AttachmentItem(QStringLiteral("att-1"), QStringLiteral("a.txt"),
                                                QStringLiteral("text/plain"), 2, 0, std::nullopt,
                                                QStringLiteral("data:text/plain;base64,aGk="))});
  await(s->flush());
  EXPECT_EQ(written, (QStringList{"att-1:hi"}));
  EXPECT_FALSE(storedBody(d.id).has_value()) << "no detail lists a file that was not written";
  EXPECT_EQ(registered, 0);
  EXPECT_TRUE(s->unsaved());
}

}  // namespace

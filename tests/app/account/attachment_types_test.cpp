// The attachment-type whitelist: built-in table, server list, cache.
#include "account_test_env.h"
#include "app/core/quota/attachment_types.h"

namespace accounttest {
namespace {

using app::quota::AttachmentTypesController;

class AttachmentTypesTest : public HttpsApiTest {
 protected:
  // The order is fixed: the base brings up the server, the user is added to it, and only then can
  // tokens be issued for that user.
  void SetUp() override {
    HttpsApiTest::SetUp();
    server.addUser(QStringLiteral("ann@example.com"), QStringLiteral("secret-pw"));
    loginStored(QStringLiteral("ann@example.com"));
  }
  std::optional<QString> cache() { return prefs.getString(QStringLiteral("vorlenta_attachment_types")); }
};

// Preferences start empty in each test and nothing is refreshed here, so the 37 types can only be
// the built-in ones.
TEST_F(AttachmentTypesTest, BuiltInTable) {
  AttachmentTypesController c(prefs, client.get());
  EXPECT_EQ(c.types().size(), 37u);
  struct Case {
    const char* ext;
    bool allowed;
  };
  // The asked extension matches in any letter case, but is neither trimmed nor stripped of a dot:
  // "PDF" passes, while "pdf " and ".pdf" do not.
  for (const Case& k : {Case{"pdf", true}, Case{"PDF", true}, Case{"Docx", true}, Case{"7z", true}, Case{"avi", true},
                        Case{"exe", false}, Case{".pdf", false}, Case{"", false}, Case{"pdf ", false}}) {
    SCOPED_TRACE(k.ext);
    EXPECT_EQ(c.allows(QString::fromLatin1(k.ext)), k.allowed);
  }
}

TEST_F(AttachmentTypesTest, ServerListReplacesAndIsCached) {
  AttachmentTypesController c(prefs, client.get());
  // Three entries for three rules: "pdf" has no category and gets the default, "key" has an empty
  // one that is kept as it is, and "EXE" keeps its capitals.
  server.setAttachmentTypes(*vorlenta::json::parse(R"([{"ext":"pdf"},{"ext":"key","category":""},{"ext":"EXE","category":"doc"}])"));
  await(c.refreshFromServer());
  ASSERT_EQ(c.types().size(), 3u);
  EXPECT_EQ(c.types()[0].category, QStringLiteral("doc"));
  EXPECT_EQ(c.types()[0].mime, QStringLiteral("application/octet-stream"));
  EXPECT_TRUE(c.allows(QStringLiteral("pdf")));
  // "docx" is in the built-in table, so its refusal shows that the server's list replaces the
  // table instead of adding to it.
  EXPECT_FALSE(c.allows(QStringLiteral("docx")));
  EXPECT_FALSE(c.allows(QStringLiteral("key")));  // listed, empty category
  EXPECT_FALSE(c.allows(QStringLiteral("exe")));  // entries are compared as stored
  ASSERT_TRUE(cache());
  // The cache holds the list as read, with the defaults filled in, not the text the server sent.
  EXPECT_EQ(*cache(), QStringLiteral(R"([{"ext":"pdf","category":"doc","mime":"application/octet-stream","magic":""},)"
                                     R"({"ext":"key","category":"","mime":"application/octet-stream","magic":""},)"
                                     R"({"ext":"EXE","category":"doc","mime":"application/octet-stream","magic":""}])"));

  // Empty list, an element that is no object, a server error: list and cache stay.
  const QString cached = *cache();
  server.setAttachmentTypes(Json::array());
  await(c.refreshFromServer());
  server.setAttachmentTypes(*vorlenta::json::parse(R"([{"ext":"zip"}, "rar"])"));
  // One bad element rejects the whole answer: the valid "zip" is not taken either, and the refresh
  // ends without throwing.
  await(c.refreshFromServer());
  fakeapi::Fault f;
  f.status = 500;
  server.setFault(QString(), QStringLiteral("/api/v1/config/attachment-types"), f);
  await(c.refreshFromServer());
  EXPECT_EQ(c.types().size(), 3u);
  EXPECT_EQ(*cache(), cached);

  // The next controller starts from the cache at once.
  AttachmentTypesController next(prefs, client.get());
  // No refresh has run on this controller, so 3 types instead of 37 must come from the cache, read
  // during construction.
  EXPECT_EQ(next.types().size(), 3u);
  EXPECT_FALSE(next.allows(QStringLiteral("docx")));

  // A damaged cache keeps the built-in table.
  (void)prefs.setString(QStringLiteral("vorlenta_attachment_types"), QStringLiteral(R"([{"ext":"a"}, 1])"));
  AttachmentTypesController damaged(prefs, client.get());
  // The cache follows the same all-or-nothing rule: the 1 spoils the list, and the valid "a" entry
  // before it is dropped with it.
  EXPECT_EQ(damaged.types().size(), 37u);
}

}  // namespace
}  // namespace accounttest

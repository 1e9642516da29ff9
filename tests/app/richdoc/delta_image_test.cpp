// DeltaImage against a fake image store: both conversions (with the store answering at
// once or later), reference collection and replacement, store failures, and a
// detail's load-edit-save cycle through the reader and writer.
#include <gtest/gtest.h>

#include <QException>
#include <QPromise>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "app/core/richdoc/delta_image.h"
#include "richdoc_test_util.h"
#include "support/qt_test_util.h"

namespace app::richdoc {
namespace {

// raise() and clone() are overridden with the concrete type, as QException asks of its subclasses,
// so an error copied or rethrown through them is still a StoreError and not a sliced QException.
class StoreError : public QException {
 public:
  explicit StoreError(const char* what) : what_(what) {}
  const char* what() const noexcept override { return what_; }
  void raise() const override { throw *this; }
  StoreError* clone() const override { return new StoreError(*this); }

 private:
  // Not owned: the pointer is kept as given, so pass a string literal or something that outlives
  // each copy.
  const char* what_;
};

// Answers from `files`; with `deferred` set, answers only when the test calls answerNext().
class FakeImageStore : public DeltaImageStore {
 public:
  std::map<QString, QString> files;  // ref -> data URI
  std::set<QString> unreadable;
  bool failSaves = false;
  bool dropRequests = false;  // the promise goes away unanswered
  bool deferred = false;
  std::vector<QString> reads;
  std::vector<std::pair<QString, qint64>> saves;
  // Requests asked for and not yet settled. An immediate answer takes it to 1 and back to 0 within
  // one call, so `maxOutstanding` is 1 for a store that was used one request at a time.
  int outstanding = 0;
  int maxOutstanding = 0;

  // Three outcomes: an error for an unreadable reference, an empty optional for an unknown one,
  // the data URI otherwise. They are decided when the request is settled, so changes made to the
  // store in the meantime count.
  QFuture<std::optional<QString>> readAsDataUri(const QString& ref) override {
    reads.push_back(ref);
    return answer<std::optional<QString>>([this, ref]() -> std::optional<QString> {
      if (unreadable.count(ref)) throw StoreError("bad tag");
      auto it = files.find(ref);
      if (it == files.end()) return std::nullopt;
      return it->second;
    });
  }

  QFuture<QString> saveBase64(const QString& dataUri, qint64 maxBytes) override {
    return answer<QString>([this, dataUri, maxBytes] {
      if (failSaves) throw StoreError("disk full");
      saves.emplace_back(dataUri, maxBytes);
      // Numbered after the entry is added, so the first save gives "new-1"; the picture can then
      // be read back under that reference.
      QString ref = QStringLiteral("new-%1").arg(saves.size());
      files[ref] = dataUri;
      return ref;
    });
  }

  bool answerNext() {
    if (pending_.empty()) return false;
    // The request leaves the queue before it runs, because settling it may let the conversion go
    // on and queue its next request.
    auto next = std::move(pending_.front());
    pending_.pop_front();
    next();
    return true;
  }

 private:
  template <class T>
  QFuture<T> answer(std::function<T()> fn) {
    // Shared because std::function needs a copyable callable and QPromise can only be moved.
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    QFuture<T> future = promise->future();
    ++outstanding;
    maxOutstanding = std::max(maxOutstanding, outstanding);
    auto settle = [this, promise, fn] {
      // Counted down before the promise finishes: a continuation run from finish() may ask for the
      // next picture, and `maxOutstanding` would then show 2 for a strictly sequential conversion.
      --outstanding;
      // Read at settling time, so it also covers requests already queued. A QPromise destroyed
      // unfinished cancels its future, and the conversion then sees a future with no result.
      if (dropRequests) return;  // the last reference to the promise goes with this lambda
      try {
        promise->addResult(fn());
      } catch (...) {
        promise->setException(std::current_exception());
      }
      promise->finish();
    };
    if (deferred) {
      pending_.push_back(settle);
    } else {
      settle();
    }
    return future;
  }

  std::deque<std::function<void()>> pending_;
};

// The converted text once the store has answered everything; throws the store's error.
// Answers the store's requests as they come (each continuation of the conversion reaches
// the event loop before it asks for the next picture), then gives the text (written on a
// worker).
QString resultOf(QFuture<QString> future, FakeImageStore& store) {
  EXPECT_TRUE(testutil::waitUntil([&] {
    store.answerNext();
    return future.isFinished();
  }));
  // Rethrows the error stored in a failed future, which is what the EXPECT_THROW tests catch.
  future.waitForFinished();
  return future.result();
}

const QString kPng = QStringLiteral("data:image/png;base64,iVBORw0KGgo=");

std::shared_ptr<FakeImageStore> makeStore(bool deferred = false) {
  auto s = std::make_shared<FakeImageStore>();
  s->deferred = deferred;
  return s;
}

TEST(DeltaImage, TextWithoutImagesIsReencodedExceptByReplaceRefs) {
  auto store = makeStore();
  // Both conversions parse the text and write it again, which drops the spaces; replaceRefs gives
  // the input back character for character when no reference changes.
  const QString spaced = QString::fromUtf8(R"([ {"insert" : "中文\n", "attributes" : {"bold" : true}} ])");
  const QString compact = QString::fromUtf8(R"([{"insert":"中文\n","attributes":{"bold":true}}])");
  EXPECT_EQ(resultOf(DeltaImage::decodeForEditor(spaced, store), *store), compact);
  EXPECT_EQ(resultOf(DeltaImage::encodeForStorage(spaced, {}, DeltaImage::kImageByteLimit, store), *store), compact);
  EXPECT_EQ(DeltaImage::replaceRefs(spaced, {{"r1", "s1"}}), spaced);
  // Images whose reference maps to nothing new, to itself or to an empty text leave it too.
  const QString stored = R"([ {"insert":{"vorlenta_image":"r1"}}, {"insert":{"vorlenta_image":"r2"}} ])";
  EXPECT_EQ(DeltaImage::replaceRefs(stored, {{"r1", ""}, {"r2", "r2"}, {"r3", "s3"}}), stored);
}

TEST(DeltaImage, UnreadableTextPassesThroughEverywhere) {
  auto store = makeStore();
  // In turn: no JSON, an object instead of an array, an operation that is no object, a good image
  // followed by such an operation, and 100000 brackets left open. One bad operation is enough to
  // leave the whole text alone.
  for (const QString& t : {QString("not json"), QString(R"({"insert":1})"), QString("[1]"),
                           QString(R"([{"insert":{"vorlenta_image":"r"}}, 2])"), QString(100000, '[')}) {
    EXPECT_EQ(resultOf(DeltaImage::decodeForEditor(t, store), *store), t);
    EXPECT_EQ(resultOf(DeltaImage::encodeForStorage(t, {}, DeltaImage::kImageByteLimit, store), *store), t);
    EXPECT_EQ(DeltaImage::replaceRefs(t, {{"r", "s"}}), t);
    EXPECT_TRUE(DeltaImage::collectRefUuids(t).isEmpty());
  }
  // The reference "r" in the fourth text was never asked for, so the check of the whole array
  // comes before the first read.
  EXPECT_TRUE(store->reads.empty());
}

TEST(DeltaImage, DecodeInlinesFoundImagesAndMarksMissingOnes) {
  // Only r2 has a file. The stored key is removed and `image` and `ref` go behind the remaining
  // fields, so r1 with width 0.5 becomes width, image, ref. The number 7 doesn't count as a
  // reference: its object stays as it is and causes no read.
  const QString stored =
      R"([{"insert":{"vorlenta_image":"r1","width":0.5}},{"insert":"x"},{"insert":{"vorlenta_image":"r2","nw":3,"nh":4}},)"
      R"({"insert":{"vorlenta_image":7}},{"insert":{"vorlenta_image":"r3"}},{"insert":"\n"}])";
  const QString expected = R"([{"insert":{"width":0.5,"image":"missing","ref":"r1"}},{"insert":"x"},)"
                           R"({"insert":{"nw":3,"nh":4,"image":")" + kPng + R"(","ref":"r2"}},)"
                           R"({"insert":{"vorlenta_image":7}},{"insert":{"image":"missing","ref":"r3"}},{"insert":"\n"}])";
  for (bool deferred : {false, true}) {
    auto store = makeStore(deferred);
    store->files["r2"] = kPng;
    EXPECT_EQ(resultOf(DeltaImage::decodeForEditor(stored, store), *store), expected) << deferred;
    EXPECT_EQ(store->reads, (std::vector<QString>{"r1", "r2", "r3"}));  // in operation order
    EXPECT_EQ(store->maxOutstanding, 1);                                 // one after another
  }
}

TEST(DeltaImage, EncodeKeepsMapsOrSavesReferences) {
  struct Case {
    const char* what;
    QString image;  // the embed object of the editor form
    DeltaImage::RefMap map;
    QString stored;
  };
  // In these cases the map is used only for an embed that has its picture: l1 becomes s9 in the
  // first one without a save, but stays l1 in the missing one, though the map is the same. A save
  // happens for a picture without reference, and an address without one leaves just the other
  // fields.
  const std::vector<Case> cases = {
      {"picture with a mapped ref", R"({"image":")" + kPng + R"(","ref":"l1","width":0.5})", {{"l1", "s9"}},
       R"({"width":0.5,"vorlenta_image":"s9"})"},
      {"mapped to an empty text keeps the ref", R"({"image":")" + kPng + R"(","ref":"l1"})", {{"l1", ""}},
       R"({"vorlenta_image":"l1"})"},
      {"missing picture keeps its ref unmapped", R"({"image":"missing","ref":"l1","caption":"c"})", {{"l1", "s9"}},
       R"({"caption":"c","vorlenta_image":"l1"})"},
      {"number ref in text form", R"({"image":"missing","ref":42})", {}, R"({"vorlenta_image":"42"})"},
      {"address without ref loses the image", R"({"image":"https://x/y.png","width":0.3})", {}, R"({"width":0.3})"},
      {"picture without ref is saved", R"({"image":")" + kPng + R"(","nw":2,"nh":2})", {},
       R"({"nw":2,"nh":2,"vorlenta_image":"new-1"})"},
  };
  for (const Case& c : cases) {
    auto store = makeStore(true);
    QFuture<QString> f = DeltaImage::encodeForStorage(R"([{"insert":)" + c.image + R"(},{"insert":"\n"}])", c.map,
                                                      DeltaImage::kImageByteLimit, store);
    EXPECT_EQ(resultOf(f, *store), R"([{"insert":)" + c.stored + R"(},{"insert":"\n"}])") << c.what;
  }
  // The reader skips the image that lost both its picture and its reference.
  EXPECT_TRUE(deltaToDocument(R"([{"insert":{"width":0.3}},{"insert":"\n"}])").isEmptyDocument());
}

TEST(DeltaImage, EncodingTheSameNewImageTwiceSavesTwoFiles) {
  auto store = makeStore();
  const QString editor = R"([{"insert":{"image":")" + kPng + R"("}},{"insert":"\n"}])";
  // The input carries no reference and nothing remembers the first save, so the same text is saved
  // again as "new-2".
  EXPECT_EQ(resultOf(DeltaImage::encodeForStorage(editor, {}, DeltaImage::kImageByteLimit, store), *store),
            R"([{"insert":{"vorlenta_image":"new-1"}},{"insert":"\n"}])");
  EXPECT_EQ(resultOf(DeltaImage::encodeForStorage(editor, {}, DeltaImage::kImageByteLimit, store), *store),
            R"([{"insert":{"vorlenta_image":"new-2"}},{"insert":"\n"}])");
  ASSERT_EQ(store->saves.size(), 2u);
  EXPECT_EQ(store->saves[0], std::make_pair(kPng, DeltaImage::kImageByteLimit));
}

TEST(DeltaImage, StoreFailureFailsTheWholeConversion) {
  const QString stored = R"([{"insert":{"vorlenta_image":"a"}},{"insert":{"vorlenta_image":"b"}},)"
                         R"({"insert":{"vorlenta_image":"c"}},{"insert":"\n"}])";
  for (bool deferred : {false, true}) {
    auto store = makeStore(deferred);
    store->files["a"] = kPng;
    // "a" is answered, "b" throws, and "c" must not be asked for.
    store->unreadable.insert("b");
    QFuture<QString> f = DeltaImage::decodeForEditor(stored, store);
    EXPECT_THROW(resultOf(f, *store), StoreError);
    EXPECT_EQ(store->reads, (std::vector<QString>{"a", "b"}));  // stops at the failure

    store->failSaves = true;
    f = DeltaImage::encodeForStorage(R"([{"insert":{"image":")" + kPng + R"("}}])", {}, DeltaImage::kImageByteLimit,
                                     store);
    EXPECT_THROW(resultOf(f, *store), StoreError);

    // Set last because it stays on and the fake then drops requests before looking at its other
    // flags. The lost answer must surface as an std::runtime_error, which StoreError is not,
    // instead of leaving the conversion waiting.
    store->dropRequests = true;
    f = DeltaImage::decodeForEditor(stored, store);
    EXPECT_THROW(resultOf(f, *store), std::runtime_error);
  }
}

TEST(DeltaImage, CollectAndReplaceReferences) {
  // l1 appears twice and is collected once; null is not a reference; and l3 belongs to the editor
  // form (`image` with `ref`), so it is neither collected nor replaced although the map below has
  // it.
  const QString stored =
      R"([{"insert":{"vorlenta_image":"l1"}},{"insert":"t"},{"insert":{"vorlenta_image":"l2","width":0.5}},)"
      R"({"insert":{"vorlenta_image":"l1"}},{"insert":{"vorlenta_image":null}},{"insert":{"image":"x","ref":"l3"}},)"
      R"({"insert":"\n"}])";
  EXPECT_EQ(DeltaImage::collectRefUuids(stored), (QSet<QString>{"l1", "l2"}));
  EXPECT_EQ(DeltaImage::replaceRefs(stored, {{"l1", "s1"}, {"l3", "s3"}}),
            R"([{"insert":{"vorlenta_image":"s1"}},{"insert":"t"},{"insert":{"vorlenta_image":"l2","width":0.5}},)"
            R"({"insert":{"vorlenta_image":"s1"}},{"insert":{"vorlenta_image":null}},{"insert":{"image":"x","ref":"l3"}},)"
            R"({"insert":"\n"}])");

  // An object with a great many keys keeps its first ones, in linear time.
  QString wide = R"([{"insert":{"vorlenta_image":"l1")";
  // The reference stands before the million keys, so it is among those kept; l2 in the next object
  // shows that reading goes on after the cut.
  for (int i = 0; i < 1000000; ++i) wide += QStringLiteral(",\"k%1\":1").arg(i);
  wide += R"(}},{"insert":{"vorlenta_image":"l2"}}])";
  EXPECT_EQ(DeltaImage::collectRefUuids(wide), (QSet<QString>{"l1", "l2"}));
  EXPECT_TRUE(DeltaImage::replaceRefs(wide, {{"l2", "s2"}}).endsWith(R"(,{"insert":{"vorlenta_image":"s2"}}])"));
}

// Load a stored detail whose image file is absent, edit it, save it: the reference and
// the image's other fields survive.
TEST(DeltaImage, MissingImageSurvivesLoadEditAndSave) {
  auto store = makeStore(true);
  store->files["r2"] = kPng;
  const QString stored = R"([{"insert":"see "},{"insert":{"vorlenta_image":"r1","width":0.5,"caption":"old"}},)"
                         R"({"insert":{"vorlenta_image":"r2"}},{"insert":"\n"}])";
  const QString editor = resultOf(DeltaImage::decodeForEditor(stored, store), *store);
  RichDoc doc = deltaToDocument(editor.toStdString());
  // Goes behind the first paragraph, which holds the text and both images, so the new text ends up
  // after the images in the saved form.
  doc.nodes.insert(doc.nodes.begin() + 1, DocNode::paragraph(RichText("added")));
  std::optional<std::string> written = documentToDeltaText(doc);
  ASSERT_TRUE(written);
  const QString saved = resultOf(DeltaImage::encodeForStorage(QString::fromStdString(*written), {{"r2", "srv2"}},
                                                              DeltaImage::kImageByteLimit, store),
                                 *store);
  EXPECT_EQ(saved, R"([{"insert":"see "},{"insert":{"width":0.5,"caption":"old","vorlenta_image":"r1"}},)"
                   R"({"insert":{"vorlenta_image":"srv2"}},{"insert":"\nadded\n"}])");
  // Both images carry a reference, so neither is treated as a new picture.
  EXPECT_TRUE(store->saves.empty());
  EXPECT_EQ(DeltaImage::collectRefUuids(saved), (QSet<QString>{"r1", "srv2"}));
}

// A store that answers at once must not make the conversion recurse once per image.
TEST(DeltaImage, ManyImagesAnsweredAtOnce) {
  QString stored = "[";
  for (int i = 0; i < 50000; ++i) stored += R"({"insert":{"vorlenta_image":"r"}},)";
  stored += R"({"insert":"\n"}])";
  auto store = makeStore();
  const QString editor = resultOf(DeltaImage::decodeForEditor(stored, store), *store);
  // One read per image, even though they all share the reference "r": answers are not cached.
  EXPECT_EQ(store->reads.size(), 50000u);
  EXPECT_EQ(deltaToDocument(editor.toStdString()).nodes[0].text.segments().size(), 50000u);
}

}  // namespace
}  // namespace app::richdoc

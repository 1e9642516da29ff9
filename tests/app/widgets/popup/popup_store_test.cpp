/*
 * Tests a list of popup entries by itself, then the function that opens a popup at an anchor
 * widget and puts an entry into such a list. The list tests use no widgets: each entry carries a
 * callback that writes its tag down, so the order of removals can be read back. The fixture tests
 * show a window with a label at a known place and run the event loop, because an entry is added
 * only after the current event. The future a caller gets is completed by the close function given
 * to the content builder, by the entry's removal from the list, or at once when the anchor cannot
 * be used.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QWidget>

#include "app/widgets/popup/anchored_popup_store.h"
#include "app/widgets/popup/show_anchored_popup.h"
#include "support/qt_test_util.h"
#include "common/futures.h"

namespace app::widgets {
namespace {

// The callback keeps the bare pointer, so the string list must outlive each store that holds the
// entry. The tests declare it before the store, which is therefore destroyed first.
AnchoredPopupData tagged(const QString& tag, QStringList* discarded) {
  AnchoredPopupData e;
  e.tag = tag;
  e.onDiscarded = [tag, discarded]() { discarded->append(tag); };
  return e;
}

QStringList tagsOf(const AnchoredPopupStore& store) {
  QStringList tags;
  // An entry without a tag gives an empty string instead of being skipped, so positions here match
  // those in the store.
  for (const auto& e : store.entries()) tags.append(e.tag.value_or(QString()));
  return tags;
}

TEST(AnchoredPopupStore, RemovalsTellEachRemovedEntryNewestFirst) {
  QStringList discarded;
  AnchoredPopupStore store;
  for (const char* t : {"a", "contextMenu", "b", "imageToolbar", "c"}) store.add(tagged(t, &discarded));
  ASSERT_EQ(tagsOf(store), (QStringList{"a", "contextMenu", "b", "imageToolbar", "c"}));

  // Everything from the last entry with this tag up to the newest goes, so of the five only "a",
  // which is older, stays.
  store.removeFromLastTag(QStringLiteral("contextMenu"));
  EXPECT_EQ(tagsOf(store), QStringList{"a"});
  EXPECT_EQ(discarded, (QStringList{"c", "imageToolbar", "b", "contextMenu"}));

  discarded.clear();
  // An unknown tag removes nothing. Otherwise "a" would be gone here and would be noted before
  // "d".
  store.removeFromLastTag(QStringLiteral("missing"));
  store.add(tagged("d", &discarded));
  store.removeNewest();
  EXPECT_EQ(tagsOf(store), QStringList{"a"});
  store.clear();
  // Clearing again must not run the callbacks a second time: the expected list holds "d" and "a"
  // once each.
  store.clear();
  store.removeNewest();  // empty: nothing
  EXPECT_TRUE(store.isEmpty());
  EXPECT_EQ(discarded, (QStringList{"d", "a"}));
}

TEST(AnchoredPopupStore, KeysAreUniqueAndReplaceKeepsThePlace) {
  QStringList unused;
  AnchoredPopupStore store;
  const quint64 a = store.add(tagged("a", &unused));
  const quint64 b = store.add(tagged("b", &unused));
  AnchoredPopupData clash = tagged("c", &unused);
  clash.popupKey = a;  // taken: gets a new key
  const quint64 c = store.add(clash);
  EXPECT_NE(a, b);
  EXPECT_NE(c, a);
  EXPECT_NE(c, b);

  // The copy carries the key of "a", and replace finds the entry to change by that key. The 40
  // ends up in verticalCorrection.
  ASSERT_TRUE(store.replace(store.find(a)->copyWith(40)));
  EXPECT_EQ(tagsOf(store), (QStringList{"a", "b", "c"}));
  EXPECT_EQ(store.entries().first().verticalCorrection, 40);

  EXPECT_TRUE(store.remove(b));  // by identity, not the newest
  EXPECT_FALSE(store.remove(b));
  EXPECT_EQ(tagsOf(store), (QStringList{"a", "c"}));
  // The key of "b" has left the list, so replace must report failure.
  AnchoredPopupData gone;
  gone.popupKey = b;
  EXPECT_FALSE(store.replace(gone));
}

class ShowAnchoredPopupTest : public testing::Test {
 protected:
  void SetUp() override {
    window.resize(800, 600);
    anchor = new QLabel(QStringLiteral("anchor"), &window);
    // The label's lower edge is at 500 + 30 = 530 in a window 600 high, which leaves 70 below it
    // and 500 above.
    anchor->setGeometry(100, 500, 120, 30);
    // Must come before the calls under test, since an anchor that is not laid out gives a null
    // result and no entry.
    window.show();
  }

  // With closeOut set, the builder copies the close function out, so a test can call it as the
  // popup's content would. It is filled only when the content is built, and the variable must
  // still exist then.
  PopupBuilder label(PopupClose* closeOut = nullptr) {
    return [closeOut](QWidget* parent, const PopupClose& close) {
      if (closeOut) *closeOut = close;
      return new QLabel(QStringLiteral("menu"), parent);
    };
  }

  QWidget window;
  QLabel* anchor = nullptr;
  // Declared last and so destroyed first, while the window and the anchor, which is the window's
  // child, still exist.
  AnchoredPopupStore store;
};

TEST_F(ShowAnchoredPopupTest, EntryEntersTheListAfterTheCurrentEvent) {
  AnchoredPopupOptions options;
  options.popupHeight = 300;  // 70 px below: does not fit, 500 above does
  options.tag = QStringLiteral("contextMenu");
  QFuture<QVariant> result = showAnchoredPopup(anchor, label(), &window, store, options);
  EXPECT_TRUE(store.isEmpty());
  ASSERT_TRUE(testutil::waitUntil([&] { return store.entries().size() == 1; })) << store.entries().size();
  const AnchoredPopupData& e = store.entries().first();
  EXPECT_EQ(e.anchorOffset, QPointF(100, 500));
  EXPECT_EQ(e.anchorHeight, 30);
  EXPECT_EQ(e.anchorWidth, 120);
  EXPECT_TRUE(e.above);
  EXPECT_TRUE(e.barrier);
  EXPECT_EQ(e.tag, QStringLiteral("contextMenu"));
  EXPECT_FALSE(result.isFinished());

  AnchoredPopupOptions point;
  // A given point replaces the label's own position and box: (10, 20) without a size is stored,
  // not (100, 500) with 120 x 30.
  point.anchorOffset = QPointF(10, 20);
  showAnchoredPopup(anchor, label(), &window, store, point);
  ASSERT_TRUE(testutil::waitUntil([&] { return store.entries().size() == 2; })) << store.entries().size();
  EXPECT_EQ(store.entries().last().anchorOffset, QPointF(10, 20));
  EXPECT_EQ(store.entries().last().anchorHeight, 0);
  EXPECT_EQ(store.entries().last().anchorWidth, 0);  // a point has no width to flip around
  EXPECT_FALSE(store.entries().last().above);  // no height hint
}

TEST_F(ShowAnchoredPopupTest, ResultIsSetOnceAndTheEntryHasLeftFirst) {
  PopupClose close;
  QFuture<QVariant> result = showAnchoredPopup(anchor, label(&close), &window, store);
  ASSERT_TRUE(testutil::waitUntil([&] { return store.entries().size() == 1; })) << store.entries().size();
  // Kept by value, as the entry is gone by the time the continuation looks for it.
  const quint64 key = store.entries().first().popupKey;
  store.entries().first().content(&window)->deleteLater();  // builds, hands out close
  ASSERT_TRUE(close);

  bool sawListWithoutIt = false;
  // Attached before close is called. It may run only once events are processed, which is why its
  // flag is awaited below and not checked directly.
  result | vorlenta::futures::then(&window, [&](QVariant) { sawListWithoutIt = !store.contains(key); });
  close(QStringLiteral("first"));
  close(QStringLiteral("second"));
  ASSERT_TRUE(result.isFinished());
  EXPECT_EQ(result.result().toString(), QStringLiteral("first"));
  EXPECT_SOON(sawListWithoutIt);
  EXPECT_TRUE(store.isEmpty());
}

TEST_F(ShowAnchoredPopupTest, AnchorNotLaidOutGivesNullAtOnce) {
  QLabel hidden(QStringLiteral("hidden"));
  QFuture<QVariant> result = showAnchoredPopup(&hidden, label(), &window, store);
  ASSERT_TRUE(result.isFinished());
  EXPECT_FALSE(result.result().isValid());
  QFuture<QVariant> none = showAnchoredPopup(nullptr, label(), &window, store);
  ASSERT_TRUE(none.isFinished());
  // Lets anything queued run first, so an empty store shows that no entry was scheduled for later
  // either.
  testutil::drainEvents();
  EXPECT_TRUE(store.isEmpty());
}

TEST_F(ShowAnchoredPopupTest, EmptyingTheListCompletesWaitingResultsWithNull) {
  QFuture<QVariant> a = showAnchoredPopup(anchor, label(), &window, store);
  QFuture<QVariant> b = showAnchoredPopup(anchor, label(), &window, store);
  ASSERT_TRUE(testutil::waitUntil([&] { return store.entries().size() == 2; })) << store.entries().size();
  // Nobody called close for these two, so leaving the list must itself complete the futures, or
  // their callers would wait forever.
  store.clear();
  ASSERT_TRUE(a.isFinished());
  ASSERT_TRUE(b.isFinished());
  EXPECT_FALSE(a.result().isValid());
  EXPECT_FALSE(b.result().isValid());

  // A store that goes away completes them too.
  auto* shortLived = new AnchoredPopupStore;
  QFuture<QVariant> c = showAnchoredPopup(anchor, label(), &window, *shortLived);
  ASSERT_TRUE(testutil::waitUntil([&] { return shortLived->entries().size() == 1; }));
  // Created with new so that its life can end here, while the future is still waiting.
  delete shortLived;
  EXPECT_TRUE(c.isFinished());
}

}  // namespace
}  // namespace app::widgets

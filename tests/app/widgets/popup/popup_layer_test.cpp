/*
 * Drives the anchored popup layer in a real window, with mouse and key events sent to the widgets
 * that would receive them. Each test puts an entry in a store, mostly through showAnchoredPopup,
 * waits until the layer has built the entry's host widget, then checks geometry, stacking, focus
 * or the returned future. The layer reacts to the store through the event loop, so checks of its
 * effects mostly poll, and draining events comes before a check that nothing happened. Most tests
 * share one fixture with a single store and layer; those needing another page or policy build
 * their own.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>
#include <memory>

#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/dialogs/dialog_parts.h"
#include "app/widgets/popup/anchored_popup_layer.h"
#include "app/widgets/popup/menu_anchor_info.h"
#include "app/widgets/popup/popup_panel_frame.h"
#include "app/widgets/popup/popup_placement.h"
#include "app/widgets/popup/show_anchored_popup.h"
#include "support/qt_test_util.h"

namespace app::widgets {
namespace {

// A fixed-size box as popup content.
QWidget* box(QWidget* parent, int w, int h, const QString& name) {
  // The name serves as text and as object name, so tests can find the content again with
  // findChild. The fixed size makes a host's expected geometry exact arithmetic.
  auto* label = new QLabel(name, parent);
  label->setObjectName(name);
  label->setFixedSize(w, h);
  return label;
}

// Popup indices run from oldest to newest, so 0 is the first one opened that is still in the
// store. Points are in window coordinates, which equal page coordinates as long as the page sits
// at the window's origin.
class PopupLayerTest : public testing::Test {
 protected:
  void SetUp() override {
    window.resize(1000, 700);
    page = new QWidget(&window);
    // The page fills the window without a layout, so a test that resizes the window has to set the
    // page's geometry as well.
    page->setGeometry(0, 0, 1000, 700);
    pageButton = new QPushButton(QStringLiteral("page"), page);
    // Far from the anchor at (100, 100), so popups of the default size do not cover the button and
    // a click on it counts as outside them.
    pageButton->setGeometry(600, 600, 100, 40);
    anchor = new QPushButton(QStringLiteral("anchor"), page);
    anchor->setGeometry(100, 100, 120, 30);
    layer = new AnchoredPopupLayer(&store, page);
    window.show();
    testutil::drainEvents();
  }

  // Opens a box as popup and returns its future once the layer has built the host widget. The
  // store may already hold entries; the new one is expected at the end.
  QFuture<QVariant> open(const QString& name, AnchoredPopupOptions options = {}, int w = 200, int h = 120) {
    // The old size is also the index of the new entry. The wait tests the size before hostOf,
    // because looking up an index that is not yet there would be out of range. A failed wait is
    // only an EXPECT, since gtest's ASSERT macros cannot be used in a function that returns a
    // value.
    const qsizetype before = store.entries().size();
    QFuture<QVariant> f = showAnchoredPopup(
        anchor, [=](QWidget* parent, const PopupClose&) { return box(parent, w, h, name); }, &window, store,
        options);
    // The layer builds the popup's widgets from the store's change.
    EXPECT_TRUE(testutil::waitUntil([&] { return store.entries().size() == before + 1 && hostOf(int(before)); }))
        << "the popup " << name.toStdString() << " never showed";
    return f;
  }

  // Presses go to the widget under the point, as the window system would send them.
  QWidget* target(QPoint p) {
    // childAt gives the deepest visible child, or null where there is none; the window itself then
    // gets the event.
    QWidget* w = window.childAt(p);
    return w ? w : &window;
  }
  void click(QPoint p, Qt::MouseButton b = Qt::LeftButton) {
    QWidget* w = target(p);
    // QTest expects a position local to the widget that receives the event, hence the mapping from
    // window coordinates.
    QTest::mouseClick(w, b, {}, w->mapFrom(&window, p));
  }
  void press(QPoint p, Qt::MouseButton b) {
    QWidget* w = target(p);
    QTest::mousePress(w, b, {}, w->mapFrom(&window, p));
  }
  // The target is looked up again here, not remembered from the press: if the popup closed in
  // between, the release goes to whatever lies under the point by then.
  void release(QPoint p, Qt::MouseButton b) {
    QWidget* w = target(p);
    QTest::mouseRelease(w, b, {}, w->mapFrom(&window, p));
  }

  // The index must be valid, since at() does no recovery. Removing an entry shifts the later ones,
  // so after a close the same index can mean another popup.
  quint64 keyAt(int i) const { return store.entries().at(i).popupKey; }
  QWidget* hostOf(int i) const { return layer->popupWidget(keyAt(i)); }

  QWidget window;
  QWidget* page = nullptr;
  QPushButton* pageButton = nullptr;
  QPushButton* anchor = nullptr;
  AnchoredPopupStore store;
  AnchoredPopupLayer* layer = nullptr;
};

// A click is sent through childAt, which skips hidden widgets, so the button being clicked shows
// that the empty layer is out of the way. The second half shows the layer covering the page while
// an entry exists and hiding again when the store is emptied.
TEST_F(PopupLayerTest, EmptyLayerIsHiddenAndTakesNoInput) {
  EXPECT_FALSE(layer->isVisible());
  QSignalSpy clicks(pageButton, &QPushButton::clicked);
  click(pageButton->geometry().center());
  EXPECT_EQ(clicks.count(), 1);

  QFuture<QVariant> f = open(QStringLiteral("a"));
  EXPECT_SOON(layer->isVisible());
  EXPECT_SOON_EQ(layer->geometry(), page->rect());
  store.clear();
  EXPECT_SOON(!layer->isVisible());
}

TEST_F(PopupLayerTest, PopupIsPlacedByTheRulesWithTheStandardPanel) {
  open(QStringLiteral("a"));
  QWidget* host = hostOf(0);
  ASSERT_TRUE(host);
  // Below the anchor: (100, 100 + 30 + 5); the panel adds its 1 px border.
  EXPECT_SOON_EQ(host->geometry(), QRect(100, 135, 202, 122));
  // Measured from the anchor's bottom edge, 100 + 30 = 130, to the page's bottom at 700, which
  // gives 570; neither the 5 px gap nor a margin is taken off.
  EXPECT_SOON_EQ(qobject_cast<MenuAnchorInfo*>(host)->availableHeight(), 700 - 130);
  EXPECT_TRUE(host->graphicsEffect());

  AnchoredPopupOptions transparent;
  transparent.transparent = true;
  transparent.sideRight = true;
  open(QStringLiteral("b"), transparent);
  // To the right means 8 px past the anchor's right edge, x = 228, with the tops aligned. A
  // transparent popup has no border, so the host is exactly the content's 200 x 120, and it gets
  // no graphics effect.
  EXPECT_SOON_EQ(hostOf(1)->geometry(), QRect(100 + 120 + 8, 100, 200, 120));
  EXPECT_FALSE(hostOf(1)->graphicsEffect());
}

// The panel's look is read straight after the theme change, without running the event loop, so the
// frame has to take the new theme synchronously.
TEST_F(PopupLayerTest, StandardPanelFollowsThePageTheme) {
  open(QStringLiteral("a"));
  auto* panel = hostOf(0)->findChild<PopupPanelFrame*>();
  ASSERT_TRUE(panel);
  EXPECT_EQ(panel->look().background, AppTheme::light().menu.background);
  setThemeBrightness(&window, Brightness::dark);
  EXPECT_EQ(panel->look().background, AppTheme::dark().menu.background);
  EXPECT_EQ(panel->look().border, AppTheme::dark().menu.border);
}

TEST_F(PopupLayerTest, OutsideTapClosesOnlyTheNewestWithNull) {
  int outsideTaps = 0;
  AnchoredPopupOptions a;
  // Counts only for the older popup; it must stay at 0 while the newer one is dismissed.
  a.onOutsideTap = [&]() { ++outsideTaps; };
  QFuture<QVariant> first = open(QStringLiteral("a"), a);
  AnchoredPopupOptions b;
  b.sideRight = true;
  QFuture<QVariant> second = open(QStringLiteral("b"), b);
  ASSERT_EQ(store.entries().size(), 2);

  // A tap on the older popup is outside the newest one.
  const QPoint onOlder = hostOf(0)->geometry().center();
  // The older popup spans x 100 to 301 and the newer one starts at 228, so the centre at x = 200
  // is on the older popup only. The newer popup's catcher lies above it and takes the click.
  click(onOlder);
  ASSERT_TRUE(testutil::waitUntil([&] { return second.isFinished(); }));
  // Dismissal finishes the future with an invalid QVariant, which is how a caller tells it from a
  // pick.
  EXPECT_FALSE(second.result().isValid());
  EXPECT_SOON_EQ(store.entries().size(), 1);
  // Runs whatever is still queued, so that a second close caused by the same click would show up
  // in the checks below.
  testutil::drainEvents();
  EXPECT_FALSE(first.isFinished());
  EXPECT_EQ(store.entries().size(), 1);
  EXPECT_EQ(outsideTaps, 0);

  QSignalSpy clicks(pageButton, &QPushButton::clicked);
  click(pageButton->geometry().center());
  EXPECT_SOON(first.isFinished());
  EXPECT_SOON_EQ(outsideTaps, 1);
  EXPECT_SOON(store.isEmpty());
  EXPECT_EQ(clicks.count(), 0);  // the catcher took the press
}

// The host stands above its own catcher, so a click on its content must not count as a tap
// outside.
TEST_F(PopupLayerTest, PressesOnThePopupItselfDoNotClose) {
  QFuture<QVariant> f = open(QStringLiteral("a"));
  click(hostOf(0)->geometry().center());
  testutil::drainEvents();
  EXPECT_FALSE(f.isFinished());
}

// Press and release lie 60 px apart on both axes. The events go to the catcher directly, in its
// own coordinates, so the whole gesture stays on one widget.
TEST_F(PopupLayerTest, DragOnTheCatcherIsNoTap) {
  QFuture<QVariant> f = open(QStringLiteral("a"));
  QWidget* barrier = layer->barrierWidget(keyAt(0));
  ASSERT_TRUE(barrier);
  QTest::mousePress(barrier, Qt::LeftButton, {}, QPoint(700, 500));
  QTest::mouseMove(barrier, QPoint(760, 560));
  QTest::mouseRelease(barrier, Qt::LeftButton, {}, QPoint(760, 560));
  testutil::drainEvents();
  EXPECT_FALSE(f.isFinished());
}

TEST_F(PopupLayerTest, SecondaryPressClosesAfterTheEventUnlessTheEntryHandlesIt) {
  QFuture<QVariant> f = open(QStringLiteral("a"));
  // Only the press is sent: a secondary button closes without waiting for its release, but not
  // from inside the press event, which the next check relies on.
  press(QPoint(700, 500), Qt::RightButton);
  EXPECT_FALSE(f.isFinished());  // handled after the current event
  EXPECT_SOON(f.isFinished());
  // Completes the pair so that no button is left pressed for the second half of the test.
  release(QPoint(700, 500), Qt::RightButton);

  // An entry added directly with its own secondary handler stays open.
  QList<QPointF> presses;
  // Bypasses showAnchoredPopup, so there is no future, and the entry has to bring its own content,
  // position and close handling.
  AnchoredPopupData own;
  own.anchorOffset = QPointF(300, 300);
  own.content = [](QWidget* parent) { return box(parent, 100, 50, QStringLiteral("own")); };
  own.onOutsideSecondaryTap = [&](const QPointF& p) { presses.append(p); };
  // Nothing else takes this entry out of the store: without the removal here the popup would stay
  // up after the last click and the store would never become empty.
  own.onClose = [this](const QVariant&) { store.removeNewest(); };
  store.add(own);
  // The size alone would not do, since the host and the catcher are widgets the layer builds after
  // the store has changed.
  ASSERT_TRUE(testutil::waitUntil([&] { return store.entries().size() == 1 && hostOf(0) && layer->barrierWidget(keyAt(0)); }));
  press(QPoint(700, 500), Qt::RightButton);
  // The handler receives the press point in page coordinates, and having a handler replaces the
  // default close, so the entry is still there.
  EXPECT_SOON_EQ(presses, QList<QPointF>{QPointF(700, 500)});
  EXPECT_EQ(store.entries().size(), 1);
  release(QPoint(700, 500), Qt::RightButton);
  // A primary click still goes through onClose, secondary handler or not.
  click(QPoint(700, 500));
  EXPECT_SOON(store.isEmpty());
}

TEST_F(PopupLayerTest, StackingOlderBeneathNewerEachOverItsCatcher) {
  open(QStringLiteral("a"));
  AnchoredPopupOptions b;
  b.anchorOffset = QPointF(150, 160);  // overlaps popup a
  b.transparent = true;
  open(QStringLiteral("b"), b);
  QWidget* a = hostOf(0);
  QWidget* bHost = hostOf(1);
  const QPoint overlap(200, 200);
  // Hosts exist before they have their final place, so the hit tests below must wait until both
  // rectangles hold the point.
  ASSERT_TRUE(testutil::waitUntil([&] { return a->geometry().contains(overlap) && bHost->geometry().contains(overlap); }))
      << "both popups placed over the point";

  // Climbs from the deepest widget at the point to the layer's direct child, which is a host or a
  // catcher. The result is null if the layer has no child there.
  auto owner = [&](QPoint p) {
    QWidget* w = layer->childAt(p);
    while (w && w->parentWidget() != layer) w = w->parentWidget();
    return w;
  };
  EXPECT_EQ(owner(overlap), bHost);
  EXPECT_EQ(owner(QPoint(110, 145)), layer->barrierWidget(keyAt(1)));  // a lies under b's catcher
  EXPECT_EQ(owner(QPoint(900, 650)), layer->barrierWidget(keyAt(1)));
  // Qt paints sibling widgets in the order of the children list, later ones on top, so the list
  // gives the stacking: catcher a, popup a, catcher b, popup b.
  const QList<QObject*> order = layer->children();
  EXPECT_LT(order.indexOf(layer->barrierWidget(keyAt(0))), order.indexOf(a));
  EXPECT_LT(order.indexOf(a), order.indexOf(layer->barrierWidget(keyAt(1))));
  EXPECT_LT(order.indexOf(layer->barrierWidget(keyAt(1))), order.indexOf(bHost));
}

// The layer is visible over the page here, yet the click must pass through it to the button. With
// no catcher, nothing counts as a tap outside either.
TEST_F(PopupLayerTest, WithoutBarrierPressesOutsideReachThePage) {
  AnchoredPopupOptions o;
  o.barrier = false;
  QFuture<QVariant> f = open(QStringLiteral("a"), o);
  QSignalSpy clicks(pageButton, &QPushButton::clicked);
  click(pageButton->geometry().center());
  testutil::drainEvents();
  EXPECT_EQ(clicks.count(), 1);
  EXPECT_FALSE(f.isFinished());
}

// The layer places a popup by the height it takes, not by its hint: one taller than
// hinted ends inside the bottom margin from its first frame; one shorter than hinted that
// opens above meets its anchor with its bottom.
TEST_F(PopupLayerTest, APopupIsPlacedByItsOwnHeightNotItsHint) {
  anchor->setGeometry(100, 450, 120, 30);
  AnchoredPopupOptions o;
  o.popupHeight = 100;   // fits below (budget 140), but the content is 300 tall
  o.transparent = true;
  open(QStringLiteral("tall"), o, 180, 300);
  // Hung below the anchor, the popup would run from 485 to 785. The bottom limit is 700 - 8 = 692,
  // so its top moves up to 392 and it overlaps the anchor.
  EXPECT_SOON_EQ(hostOf(0)->geometry(), QRect(100, 692 - 300, 180, 300));
  // The side is chosen from the hinted height: 100 px fit below, so the popup keeps counting as
  // below even though its real height pushed it upwards.
  EXPECT_FALSE(store.entries().first().above);
  EXPECT_EQ(store.entries().first().verticalCorrection, 0);  // nothing left to correct
  // The next popup reuses the store, so the layer has to have taken down the first one before
  // index 0 is used again.
  store.clear();
  EXPECT_SOON(!layer->isVisible());

  anchor->setGeometry(100, 600, 120, 30);
  o.popupHeight = 256;  // above: 70 below cannot take it; the menu is 198 tall
  open(QStringLiteral("short"), o, 180, 198);
  // The bottom edge meets the anchor 5 px above its top, at 595, so the top is 397. Placed by the
  // hint of 256, the menu would start at 339 and leave a gap of 58 px above the anchor's own 5.
  EXPECT_SOON_EQ(hostOf(0)->geometry(), QRect(100, 600 - 5 - 198, 180, 198));
  EXPECT_TRUE(store.entries().first().above);
}

// A popup taller than the room gets the room's height less the margins and scrolls, so
// that its last row can be brought into view; one that fits is drawn as it is, without
// a scroll view, as in a large window. Placed by every rule: below an anchor, centred,
// with and without the standard panel.
TEST_F(PopupLayerTest, APopupTallerThanTheRoomTakesTheRoomsHeightAndScrolls) {
  window.resize(1000, 447);
  page->setGeometry(0, 0, 1000, 447);
  anchor->setGeometry(100, 40, 120, 30);
  // The room is 447 - 2 * 8 = 431 px high, so 450, 496 and 600 have to scroll. The 300 px picker
  // starts at 40 + 30 + 5 = 75, ends at 375 and fits.
  const struct {
    const char* name;
    bool transparent;
    bool centred;
    int height;
    bool scrolls;
  } cases[] = {
      {"a transparent picker 496 tall", true, false, 496, true},
      {"a centred picker 450 tall", true, true, 450, true},
      {"a panel 600 tall", false, false, 600, true},
      {"a transparent picker that fits", true, false, 300, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AnchoredPopupOptions o;
    o.transparent = c.transparent;
    o.centered = c.centred;
    // The content's last row: a button at its bottom.
    const QFuture<QVariant> f = showAnchoredPopup(
        anchor,
        [&](QWidget* parent, const PopupClose&) {
          auto* content = new QWidget(parent);
          content->setFixedSize(320, c.height);
          auto* last = new QPushButton(QStringLiteral("确定"), content);
          last->setObjectName(QStringLiteral("last"));
          // Placed by hand, since the content has no layout: for a height of 496 the button spans
          // 456 to 486, well below what is in view before scrolling.
          last->setGeometry(20, c.height - 40, 100, 30);
          return content;
        },
        &window, store, o);
    QWidget* host = nullptr;
    // The lambda stores the host on each attempt, so the pointer is set once the wait succeeds.
    // The empty check comes first because hostOf(0) needs an entry.
    ASSERT_TRUE(testutil::waitUntil([&] { return (host = store.isEmpty() ? nullptr : hostOf(0)) && host->isVisible(); }));
    // The same 8 px margin that the layer keeps on each side, taken from the part of the page that
    // is in view.
    const QRect room = layer->visibleRoom().adjusted(8, 8, -8, -8);
    EXPECT_SOON(room.contains(host->geometry()));
    // The layer's scroll area is known by this object name; finding none means the content was put
    // into the host directly.
    auto* scroll = host->findChild<QScrollArea*>(QStringLiteral("popupScroll"));
    EXPECT_EQ(scroll != nullptr, c.scrolls);
    auto* last = host->findChild<QPushButton*>(QStringLiteral("last"));
    ASSERT_NE(last, nullptr);
    if (c.scrolls && scroll) {
      EXPECT_EQ(host->height(), room.height());
      EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
      scroll->ensureWidgetVisible(last);
      // The last row, scrolled to, lies whole in the popup's part in view.
      EXPECT_SOON(QRect(QPoint(0, 0), scroll->viewport()->size())
                      .contains(QRect(last->mapTo(scroll->viewport(), QPoint(0, 0)), last->size())));
      EXPECT_GE(scroll->viewport()->width(), 320) << "the bar takes no width from the content";
    } else {
      EXPECT_EQ(host->size(), QSize(320, c.height));
    }
    store.clear();
    EXPECT_SOON(!layer->isVisible());
  }
}

// The scroll view is put around a popup's content once it is open: a field of it that
// took the keyboard keeps it (typing and Escape do not reach the page), and a content
// that later changes its height, through its own layout or without one, is placed
// again by its new height, without a bar where it fits again.
TEST_F(PopupLayerTest, AScrollingPopupKeepsTheKeyboardAndFollowsItsContent) {
  window.resize(1000, 300);
  page->setGeometry(0, 0, 1000, 300);
  anchor->setGeometry(100, 20, 120, 30);
  window.activateWindow();
  // Without an active window QApplication::focusWidget() is null, and the focus checks of this
  // test would have nothing to look at.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  // Gives the page the keyboard first, so the last check can tell that closing the popup hands it
  // back to this very button.
  pageButton->setFocus();
  // The label belongs to the popup's content and goes away with it; QPointer turns null then
  // instead of dangling.
  QPointer<QLabel> text;
  QFuture<QVariant> f = showAnchoredPopup(
      anchor,
      [&](QWidget* parent, const PopupClose&) {
        auto* content = new QWidget(parent);
        auto* column = new QVBoxLayout(content);
        auto* field = new QLineEdit(content);
        field->setObjectName(QStringLiteral("field"));
        column->addWidget(field);
        text = new QLabel(QStringLiteral("row\n").repeated(40), content);
        column->addWidget(text);
        // Asked for while the content is being built, before the layer wraps it in a scroll view.
        // Moving a widget to another parent can cost it the focus, which is what the later focus
        // check covers.
        field->setFocus();
        return content;
      },
      &window, store, AnchoredPopupOptions{.transparent = true});
  QWidget* host = nullptr;
  QScrollArea* scroll = nullptr;
  // Waits for the scroll view as well as the host, because the wrapping happens only after the
  // popup is open.
  ASSERT_TRUE(testutil::waitUntil([&] {
    host = store.isEmpty() ? nullptr : hostOf(0);
    scroll = host ? host->findChild<QScrollArea*>(QStringLiteral("popupScroll")) : nullptr;
    return scroll && host->isVisible();
  }));
  EXPECT_SOON(QApplication::focusWidget() && QApplication::focusWidget()->objectName() == QStringLiteral("field"));
  EXPECT_SOON(host->height() < 300);

  // Its bar is drawn in the theme the window changes to.
  const QString lightBar = scroll->verticalScrollBar()->styleSheet();
  setThemeBrightness(&window, Brightness::dark);
  EXPECT_EQ(scroll->verticalScrollBar()->styleSheet(), themeOf(scroll).scrollBar.verticalSheet());
  EXPECT_NE(scroll->verticalScrollBar()->styleSheet(), lightBar);
  setThemeBrightness(&window, Brightness::light);

  // The rows shrink: the popup takes the content's height again, without a bar.
  text->setText(QStringLiteral("row"));
  // The scroll view stays around the content after it shrinks; only its bar disappears, and the
  // host takes the content's own hint as its height.
  EXPECT_SOON(host->height() < 120);
  EXPECT_SOON(!scroll->verticalScrollBar()->isVisible());
  EXPECT_SOON_EQ(host->height(), scroll->widget()->sizeHint().height());

  ASSERT_TRUE(QApplication::focusWidget());
  // Sent to whatever holds the keyboard, which shows that the field inside the scroll view still
  // passes Escape on to the popup.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  ASSERT_TRUE(testutil::waitUntil([&] { return f.isFinished(); }));
  EXPECT_SOON_EQ(QApplication::focusWidget(), pageButton);
}

// Here the label is itself the popup's content, with no layout around it to report a new size, so
// the layer has to notice the changed hint in another way than in the test above.
TEST_F(PopupLayerTest, AScrollingPopupWithoutALayoutFollowsItsContent) {
  window.resize(1000, 300);
  page->setGeometry(0, 0, 1000, 300);
  anchor->setGeometry(100, 20, 120, 30);
  QPointer<QLabel> text;
  QFuture<QVariant> f = showAnchoredPopup(
      anchor,
      [&](QWidget* parent, const PopupClose&) { return text = new QLabel(QStringLiteral("row\n").repeated(40), parent); },
      &window, store, AnchoredPopupOptions{.transparent = true});
  QWidget* host = nullptr;
  ASSERT_TRUE(testutil::waitUntil([&] {
    host = store.isEmpty() ? nullptr : hostOf(0);
    return host && host->isVisible() && host->findChild<QScrollArea*>(QStringLiteral("popupScroll"));
  }));
  text->setText(QStringLiteral("row"));
  EXPECT_SOON_EQ(host->height(), text->sizeHint().height());
}

TEST_F(PopupLayerTest, ContentThatGrowsIsPlacedAgain) {
  AnchoredPopupOptions o;
  o.transparent = true;
  open(QStringLiteral("a"), o);
  QWidget* content = hostOf(0)->findChild<QLabel*>(QStringLiteral("a"));
  ASSERT_TRUE(content);
  content->setFixedSize(385, 300);  // a sub-panel opened beside the main panel
  // Waits for the full size before reading the position; growing must leave the top-left where the
  // anchor put it, at 100 + 30 + 5 = 135 from the top.
  ASSERT_TRUE(testutil::waitUntil([&] { return hostOf(0)->size() == QSize(385, 300); }));
  EXPECT_EQ(hostOf(0)->pos(), QPoint(100, 135));
}

// A popup whose first panel opens a second one beside it: the second goes to the side
// with room (left near the right edge, right elsewhere), the first stays where it hangs
// on its anchor, and the whole popup stays inside the margins.
TEST_F(PopupLayerTest, ASecondPanelOpensOnTheSideWithRoomAndTheFirstStays) {
  // With a right limit of 992, the anchor at 300 leaves room: 300 + 180 + 5 + 200 = 685. From 780
  // the same sum is 1165, so the second panel goes left, and the popup then spans 575 to 960.
  struct Case {
    const char* name;
    int anchorX;
    SidePanelSide side;
  } cases[] = {{"room on the right", 300, SidePanelSide::right}, {"near the right edge", 780, SidePanelSide::left}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    anchor->setGeometry(c.anchorX, 100, 120, 30);
    QPointer<QWidget> content, main, side;
    AnchoredPopupOptions o;
    o.transparent = true;
    showAnchoredPopup(
        anchor,
        [&](QWidget* parent, const PopupClose&) {
          content = new QWidget(parent);
          main = box(content, 180, 200, QStringLiteral("main"));
          side = box(content, 200, 150, QStringLiteral("side"));
          side->hide();
          // Laid out while the second panel is hidden, so the content is just the first panel's
          // 180 x 200, as checked below.
          layOutBesideMain(content, main, side, SidePanelSide::right, 5, 0);
          return content.data();
        },
        &window, store, o);
    ASSERT_TRUE(testutil::waitUntil([&] { return !store.isEmpty() && hostOf(0) && hostOf(0)->isVisible(); }));
    EXPECT_SOON_EQ(hostOf(0)->geometry(), QRect(c.anchorX, 135, 180, 200));
    const SidePanelSide chosen = sidePanelSideFor(main, 200, 5);
    EXPECT_EQ(chosen, c.side);
    side->show();
    // Shown first and then laid out, so that the second panel counts: the width becomes 180 + 5 +
    // 200 = 385. At an offset of 40 its 150 px end at 190, so the height stays 200.
    layOutBesideMain(content, main, side, chosen, 5, 40);
    // Measured on the first panel and not on the host, since on the left side the host's own left
    // edge moves while the panel must not.
    EXPECT_SOON_EQ(QRect(main->mapTo(&window, QPoint(0, 0)), main->size()), QRect(c.anchorX, 135, 180, 200));
    EXPECT_SOON_EQ(hostOf(0)->size(), QSize(385, 200));
    EXPECT_TRUE(QRect(8, 8, 984, 684).contains(hostOf(0)->geometry()));
    store.clear();
    EXPECT_SOON(!layer->isVisible());
  }
}

// Only the page is resized, not the window: the layer follows its parent, and the height offered
// below the anchor shrinks to 370.
TEST_F(PopupLayerTest, LayerFollowsThePageSize) {
  open(QStringLiteral("a"));
  page->resize(800, 500);
  EXPECT_SOON_EQ(layer->geometry(), QRect(0, 0, 800, 500));
  EXPECT_SOON_EQ(qobject_cast<MenuAnchorInfo*>(hostOf(0))->availableHeight(), 500 - 130);
}

// A page larger than the room it scrolls in (a small screen at a large scale): every
// popup lies in the part of the page in view, scrolled or not, whatever its kind.
TEST(PopupLayerRoom, PopupsStayInThePartOfAScrolledPageInView) {
  QWidget window;
  window.resize(1093, 614);
  auto* scroll = new QScrollArea(&window);
  scroll->setGeometry(window.rect());
  scroll->setFrameShape(QFrame::NoFrame);
  auto* page = new QWidget;
  page->resize(1274, 733);
  auto* anchor = new QPushButton(QStringLiteral("anchor"), page);
  AnchoredPopupStore store;
  new AnchoredPopupLayer(&store, page);
  // The scroll area takes ownership of the page, and with it of the anchor and the layer.
  scroll->setWidget(page);
  window.show();
  ASSERT_TRUE(testutil::waitUntil([&] { return scroll->viewport()->width() > 0 && page->isVisible(); }));
  // Read from the viewport once shown, since scroll bars may make it smaller than the window. The
  // cases are stated relative to it for that reason.
  const QRect room = scroll->viewport()->rect();

  struct Case {
    const char* what;
    int scrollX, scrollY;
    QPoint anchorInRoom;  // the anchor's top-left as seen in the room
    AnchoredPopupOptions options;
    QSize content;
  };
  // Each case would leave the room if hung plainly on its anchor: a 180 px menu starting 40 px
  // before the right edge overshoots by 140, and 240 px do not fit under an anchor that ends 36 px
  // above the bottom.
  AnchoredPopupOptions menu;
  menu.popupWidth = 180;
  AnchoredPopupOptions rightAligned;
  rightAligned.alignRight = true;
  AnchoredPopupOptions tall;
  tall.popupHeight = 240;
  tall.transparent = true;
  const Case cases[] = {
      {"a 180 px menu 40 px left of the room's right edge", 0, 0, {room.width() - 40, 100}, menu, {180, 120}},
      {"the same, page scrolled right and down", 120, 80, {room.width() - 40, 100}, menu, {180, 120}},
      {"right aligned at the room's right edge", 0, 0, {room.width() - 30, 60}, rightAligned, {200, 100}},
      {"a tall popup near the room's bottom", 0, 0, {300, room.height() - 60}, tall, {180, 240}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    scroll->horizontalScrollBar()->setValue(c.scrollX);
    scroll->verticalScrollBar()->setValue(c.scrollY);
    ASSERT_TRUE(testutil::waitUntil([&] { return page->pos() == QPoint(-c.scrollX, -c.scrollY); }));
    // The anchor lives in page coordinates, so the scroll offset is added: at offset (120, 80), a
    // place 100 px down the room is 180 px down the page.
    anchor->setGeometry(QRect(c.anchorInRoom + QPoint(c.scrollX, c.scrollY), QSize(24, 24)));
    const QSize content = c.content;
    QFuture<QVariant> f = showAnchoredPopup(
        anchor, [content](QWidget* parent, const PopupClose&) { return box(parent, content.width(), content.height(), QStringLiteral("p")); },
        &window, store, c.options);
    QWidget* host = nullptr;
    // Keeps the last host it saw in the outer variable, so that a failure can print where the
    // popup ended up. The comparison is made in viewport coordinates, the same as the room's.
    auto inRoom = [&] {
      host = store.entries().isEmpty() ? nullptr : page->findChild<AnchoredPopupLayer*>()->popupWidget(store.entries().first().popupKey);
      if (!host || !host->isVisible()) return false;
      const QRect r(host->mapTo(scroll->viewport(), QPoint(0, 0)), host->size());
      return room.contains(r);
    };
    EXPECT_TRUE(testutil::waitUntil(inRoom)) << (host ? QStringLiteral("%1,%2 %3x%4 in %5x%6")
                                                           .arg(host->mapTo(scroll->viewport(), QPoint(0, 0)).x())
                                                           .arg(host->mapTo(scroll->viewport(), QPoint(0, 0)).y())
                                                           .arg(host->width())
                                                           .arg(host->height())
                                                           .arg(room.width())
                                                           .arg(room.height())
                                                           .toStdString()
                                                     : std::string("no popup"));
    store.clear();
    // The next case scrolls the page and moves the anchor, which must not happen under a popup
    // that is still up.
    ASSERT_TRUE(testutil::waitUntil([&] { return !page->findChild<AnchoredPopupLayer*>()->isVisible(); }));
  }
}

TEST_F(PopupLayerTest, ContentClosingItselfFromItsOwnClickIsSafe) {
  QFuture<QVariant> f = showAnchoredPopup(
      anchor,
      [](QWidget* parent, const PopupClose& close) {
        auto* button = new QPushButton(QStringLiteral("pick"), parent);
        button->setFixedSize(120, 32);
        // The close function is captured by value, because the content function has long returned
        // when the click arrives. Calling it here closes the popup while the button is still
        // inside its own click handler, so the button must outlive that call.
        QObject::connect(button, &QPushButton::clicked, [close]() { close(QStringLiteral("picked")); });
        return button;
      },
      &window, store);
  QPushButton* button = nullptr;
  ASSERT_TRUE(testutil::waitUntil([&] {
    return store.entries().size() == 1 && hostOf(0) && (button = hostOf(0)->findChild<QPushButton*>()) != nullptr;
  }));
  // If the popup's widgets were deleted at once, this call would return into a destroyed button;
  // the value passed to close has to reach the future all the same.
  click(button->mapTo(&window, button->rect().center()));
  ASSERT_TRUE(testutil::waitUntil([&] { return f.isFinished(); }));
  EXPECT_EQ(f.result().toString(), QStringLiteral("picked"));
  EXPECT_SOON(!layer->isVisible());
}

// Escape goes where the window system sends keys: to the focus widget.
void pressEscape() {
  QWidget* focus = QApplication::focusWidget();
  // A failed ASSERT leaves only this helper, not the calling test, which then fails at its next
  // wait.
  ASSERT_TRUE(focus) << "nothing has the keyboard";
  QTest::keyClick(focus, Qt::Key_Escape);
}

TEST_F(PopupLayerTest, EscapeDismissesTheNewestPopupAndGivesTheKeyboardBack) {
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  pageButton->setFocus();
  int outsideTaps = 0;
  AnchoredPopupOptions a;
  a.onOutsideTap = [&]() { ++outsideTaps; };
  QFuture<QVariant> first = open(QStringLiteral("a"), a);
  // A popup whose content takes the keyboard itself keeps it; the field leaves Escape
  // to the popup.
  QFuture<QVariant> second = showAnchoredPopup(
      anchor,
      [](QWidget* parent, const PopupClose&) {
        auto* field = new QLineEdit(parent);
        field->setObjectName(QStringLiteral("field"));
        field->setFocus();
        return field;
      },
      &window, store, AnchoredPopupOptions{.sideRight = true});
  ASSERT_TRUE(testutil::waitUntil([&] { return store.entries().size() == 2 && hostOf(1); }));
  EXPECT_SOON(QApplication::focusWidget() && QApplication::focusWidget()->objectName() == QStringLiteral("field"));

  pressEscape();
  ASSERT_TRUE(testutil::waitUntil([&] { return second.isFinished(); }));
  EXPECT_FALSE(second.result().isValid());
  // The keyboard goes back one step at a time: first to the popup beneath, either its host or
  // something inside it, and to the page's button only when that one closes too.
  EXPECT_SOON(hostOf(0)->isAncestorOf(QApplication::focusWidget()) || hostOf(0) == QApplication::focusWidget());
  EXPECT_FALSE(first.isFinished());

  pressEscape();
  ASSERT_TRUE(testutil::waitUntil([&] { return first.isFinished(); }));
  EXPECT_FALSE(first.result().isValid());
  EXPECT_SOON_EQ(outsideTaps, 1) << "Escape dismisses as a tap outside does";
  EXPECT_SOON_EQ(QApplication::focusWidget(), pageButton);
  EXPECT_SOON(store.entries().isEmpty());
}

// Without a catcher the popup is not modal to the page: the button keeps the focus, and an Escape
// typed there is not a dismissal.
TEST_F(PopupLayerTest, APopupWithoutBarrierLeavesTheKeyboardWhereItIs) {
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  pageButton->setFocus();
  QFuture<QVariant> f = open(QStringLiteral("a"), AnchoredPopupOptions{.barrier = false});
  EXPECT_EQ(QApplication::focusWidget(), pageButton);
  QTest::keyClick(pageButton, Qt::Key_Escape);
  testutil::drainEvents();
  EXPECT_FALSE(f.isFinished());
}

}  // namespace
}  // namespace app::widgets

namespace app::widgets {
namespace {

// The policy is given to the layer when it is created, so this test cannot use the fixture's
// layer. The window itself serves as the page.
TEST(PopupLayerPolicy, APageCanPlaceItsOwnWayAndActAfterASecondaryClose) {
  QWidget window;
  window.resize(600, 400);
  auto* anchor = new QLabel(QStringLiteral("anchor"), &window);
  anchor->setGeometry(10, 10, 50, 20);
  AnchoredPopupStore store;
  QList<QPointF> replayed;
  PopupLayerPolicy policy;
  // Replaces the placement rules entirely: the anchor is ignored, and 600 - 100 - 8 puts the left
  // edge at 492.
  policy.place = [](const AnchoredPopupData&, const QSizeF& layer, const QPointF&, const QSizeF& size) {
    return QRectF(QPointF(layer.width() - size.width() - 8, 8), size);  // always top right
  };
  policy.measureNewest = false;
  // Receives the press point once the popup is closed, which lets a page act on what lies there,
  // for instance by opening its own context menu.
  policy.afterSecondaryClose = [&](const QPointF& p) { replayed.append(p); };
  auto* layer = new AnchoredPopupLayer(&store, &window, policy);
  window.show();

  QFuture<QVariant> f = showAnchoredPopup(
      anchor, [](QWidget* parent, const PopupClose&) { return box(parent, 100, 50, QStringLiteral("p")); }, &window,
      store, AnchoredPopupOptions{.transparent = true});
  ASSERT_TRUE(testutil::waitUntil([&] {
    return store.entries().size() == 1 && layer->popupWidget(store.entries().first().popupKey) &&
           layer->barrierWidget(store.entries().first().popupKey);
  }));
  EXPECT_SOON_EQ(layer->popupWidget(store.entries().first().popupKey)->geometry(), QRect(492, 8, 100, 50));

  QWidget* barrier = layer->barrierWidget(store.entries().first().popupKey);
  QTest::mousePress(barrier, Qt::RightButton, {}, QPoint(300, 300));
  EXPECT_SOON(f.isFinished());
  EXPECT_SOON_EQ(replayed, QList<QPointF>{QPointF(300, 300)});
}

// A popup that a tap outside closes also closes when the user turns elsewhere: a press
// in its window outside the page (the title bar), a dialog opened over the window from
// outside the popup, another window of the program. A dialog the popup opened itself,
// a tooltip or a window that takes no keyboard leaves it open.
TEST_F(PopupLayerTest, TurningElsewhereClosesThePopup) {
  // Leaves a strip of 40 px that the layer does not cover, so a press there never meets a catcher
  // and has to be noticed in another way.
  page->setGeometry(0, 40, 1000, 660);  // a title bar above the page
  auto* titleButton = new QPushButton(QStringLiteral("avatar"), &window);
  titleButton->setGeometry(900, 5, 30, 30);
  // A child added to a window that is already visible stays hidden until it is shown explicitly.
  titleButton->show();
  QSignalSpy titleClicks(titleButton, &QPushButton::clicked);
  // Owns the extra windows beyond the call that opens them, so they are still up while the case is
  // checked; each case clears the list.
  std::vector<std::unique_ptr<QWidget>> windows;
  auto topLevel = [&](Qt::WindowFlags flags) {
    windows.push_back(std::make_unique<QWidget>(nullptr, flags));
    windows.back()->resize(100, 60);
    windows.back()->show();
  };
  // The opener is what separates the two dialog cases: a widget of the page closes the popup, a
  // widget inside the popup's content keeps it open.
  auto dialogFrom = [](QWidget* opener) {
    auto* card = new QLabel(QStringLiteral("dialog"));
    card->setFixedSize(200, 100);
    return new ModalOverlay(opener, card);
  };
  struct Case {
    const char* name;
    std::function<void(QWidget* popupContent)> act;
    bool closes;
  };
  // Empty until the first dialog case has run, and turns null by itself if the overlay is deleted.
  QPointer<ModalOverlay> dialog;
  const Case cases[] = {
      {"a click on the title bar", [&](QWidget*) { QTest::mouseClick(titleButton, Qt::LeftButton); }, true},
      {"a dialog opened from the page", [&](QWidget*) { dialog = dialogFrom(pageButton); }, true},
      {"a dialog opened from the popup, and a click in it",
       [&](QWidget* content) {
         dialog = dialogFrom(content);
         QTest::mouseClick(dialog->card(), Qt::LeftButton);
       },
       false},
      {"another window shown", [&](QWidget*) { topLevel(Qt::Window); }, true},
      {"another window shown as a tool", [&](QWidget*) { topLevel(Qt::Tool | Qt::FramelessWindowHint); }, true},
      {"a tooltip shown", [&](QWidget*) { topLevel(Qt::ToolTip); }, false},
      {"a window that takes no keyboard shown",
       [&](QWidget*) { topLevel(Qt::Tool | Qt::WindowDoesNotAcceptFocus); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QFuture<QVariant> f = open(QStringLiteral("menu"));
    QWidget* content = hostOf(0)->findChild<QLabel*>(QStringLiteral("menu"));
    ASSERT_TRUE(content);
    c.act(content);
    if (c.closes) {
      EXPECT_SOON(f.isFinished());
      EXPECT_SOON(store.isEmpty());
      // Looks at the result only when the future is finished, because QFuture::result() blocks
      // until there is one and a failed case would hang the test.
      EXPECT_FALSE(f.isFinished() && f.result().isValid());
    } else {
      // Gives a close that was wrongly queued the chance to run before the popup is declared still
      // open.
      testutil::drainEvents();
      EXPECT_FALSE(f.isFinished());
      EXPECT_EQ(store.entries().size(), 1);
    }
    if (dialog) dialog->close();
    windows.clear();
    store.clear();
    EXPECT_SOON(!layer->isVisible());
  }
  // The press on the title bar still reached its button.
  EXPECT_EQ(titleClicks.count(), 1);
}

}  // namespace
}  // namespace app::widgets

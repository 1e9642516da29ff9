// The card widget under the mouse: moves and resizes end snapped and clamped, one
// interaction start and one geometry report per gesture, cursor requests to the host
// only when the corner under the pointer changes, drag handles only in handle-only
// cards. (The geometry rules themselves are tested in free_card_geometry_test.)
#include <gtest/gtest.h>

#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include "app/widgets/free_card/free_card.h"
#include "app/widgets/free_card/free_card_cursor.h"
#include "common/channels/cursor.h"
#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "support/qt_test_util.h"

namespace app::widgets {
namespace {

// The host's cursor channel: records the kinds asked for.
class CursorHost {
 public:
  // Each call is stored as "method:kind", with "?" for a kind when the argument is not a string,
  // so a malformed request shows up in a comparison instead of being lost. Every call gets a
  // success reply. The handler writes to kinds through this; kinds is declared before channel_ and
  // so is destroyed after it.
  explicit CursorHost(engine::BinaryMessenger& host) : channel_(host, vorlenta::channels::cursor::kChannel) {
    channel_.setMethodCallHandler([this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> r) {
      const auto* kind = call.arguments.getIf<std::string>();
      kinds.push_back(call.method + ":" + (kind ? *kind : std::string("?")));
      r->success(engine::EncodableValue());
    });
  }
  // The requests that arrived since the last call (they arrive on later turns of the
  // event loop): once `atLeast` are in, and with a moment for any more.
  std::vector<std::string> take(size_t atLeast = 0) {
    // With atLeast at 0 the condition holds at once, and only the drain below gives late requests
    // time to arrive. That is the form to use for dropping old requests or for showing that none
    // came.
    EXPECT_TRUE(testutil::waitUntil([&] { return kinds.size() >= atLeast; }))
        << "only " << kinds.size() << " cursor requests of " << atLeast;
    testutil::drainEvents();
    // Leaves an empty list behind, so the next call returns only newer requests.
    return std::exchange(kinds, {});
  }
  std::vector<std::string> kinds;

 private:
  engine::MethodChannel channel_;
};

// Builds the same "method:kind" text that CursorHost records, so expected and received requests
// compare as plain strings.
std::string req(const char* kind) { return std::string("setResizeCursor:") + kind; }

class FreeCardTest : public ::testing::Test {
 protected:
  // The board is larger than the default bounds plus the cards' origin of 16, which leaves room
  // for points that no card can cover, such as (1050, 850). The window must be exposed before any
  // test sends events through its handle. The last step drops requests caused by showing it.
  void SetUp() override {
    board.resize(1100, 900);
    board.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&board));
    host.take();
  }

  // Cards get a grid step of 10 and an origin of (16, 16), so position (100, 100) lies at (116,
  // 116) on the board. Requests sent while the card appears are dropped, so a test sees only what
  // its own steps cause. The board is the card's parent and owns it.
  FreeCard* makeCard(QPointF pos, QSizeF size, FreeCardBounds bounds, bool handleOnly = false,
                     QWidget* content = nullptr) {
    auto* card = new FreeCard(content ? content : new QLabel("card"),
                              {pos, size, 10, bounds, handleOnly, {16, 16}, &cursor}, &board);
    card->show();
    testutil::drainEvents();
    host.take();
    return card;
  }

  // A left-button drag in board coordinates, in a few steps.
  void drag(QPoint from, QPoint to, bool release = true) {
    QTest::mousePress(win(), Qt::LeftButton, {}, from);
    // At i = 4 the offset is the full distance, so the last move lands exactly on the end point
    // and the release adds no movement of its own. With release = false the button stays down and
    // the gesture can be continued by a later call.
    for (int i = 1; i <= 4; ++i) QTest::mouseMove(win(), from + (to - from) * i / 4);
    if (release) QTest::mouseRelease(win(), Qt::LeftButton, {}, to);
  }

  // Events go through the window, as the platform's would: to the widget under the
  // pointer or holding the mouse grab, with enter and leave events.
  QWindow* win() { return board.windowHandle(); }

  QPoint centre(FreeCard* card) { return card->geometry().center(); }
  // Uses the middle of the corner's handle widget, mapped to the board, since drag() and the
  // window events take board coordinates. It must be computed again after the card has moved or
  // changed size.
  QPoint corner(FreeCard* card, FreeCardCorner c) {
    return card->cornerHandle(c)->mapTo(&board, card->cornerHandle(c)->rect().center());
  }

  QWidget board;
  // Declared before cursor and host, because both take their end of the link in their
  // initializers.
  engine::MessengerLink link;
  FreeCardCursor cursor{link.engineSide()};
  CursorHost host{link.hostSide()};
  // Left, top, right and bottom limits for card positions, before the origin of 16 is added.
  const FreeCardBounds bounds{0, 0, 1000, 800};
};

TEST_F(FreeCardTest, DragEndSnapsToTheGridAndReportsOnce) {
  struct Case {
    int dx;
    qreal x;
  };
  // The two distances lie on either side of the rounding point of the 10 px grid: 100 + 34 = 134
  // goes down to 130, while 100 + 35 = 135 goes up to 140. The vertical 3 px give 103, which
  // returns to 100.
  for (const Case& c : {Case{34, 130}, Case{35, 140}}) {
    FreeCard* card = makeCard({100, 100}, {200, 200}, bounds);
    EXPECT_EQ(card->geometry(), QRect(116, 116, 200, 200)) << "placed at position + origin";
    QSignalSpy starts(card, &FreeCard::interactStart);
    QSignalSpy ends(card, &FreeCard::geometryChanged);
    drag(centre(card), centre(card) + QPoint(c.dx, 3));
    EXPECT_EQ(card->position(), QPointF(c.x, 100)) << c.dx;
    EXPECT_EQ(starts.count(), 1);
    ASSERT_EQ(ends.count(), 1);
    // The report carries the final position first and the size second, and the position is already
    // the snapped one.
    EXPECT_EQ(ends.at(0).at(0).toPointF(), QPointF(c.x, 100));
    EXPECT_EQ(ends.at(0).at(1).toSizeF(), QSizeF(200, 200));
    // Both cases place their card at the same spot, so the first is removed before the next one is
    // made.
    delete card;
  }
}

TEST_F(FreeCardTest, DragStopsAtTheBoundsWithoutSnappingUntilRelease) {
  FreeCard* card = makeCard({103, 100}, {200, 200}, bounds);
  // The pointer goes far past the edge, but the card can go no further than 1000 - 200 = 800. The
  // button stays down, so the steps below see the card before any snapping.
  drag(centre(card), centre(card) + QPoint(2000, 0), false);
  EXPECT_EQ(card->position(), QPointF(800, 100)) << "right side on bounds.right";
  drag(centre(card), centre(card) + QPoint(-3, 0), false);  // still the same gesture: no snapping yet
  EXPECT_EQ(card->position(), QPointF(797, 100));
  // Releasing at the card's present centre adds no movement, so the change from 797 to 800 comes
  // from snapping alone. 800 is also the largest position the bounds allow.
  QTest::mouseRelease(win(), Qt::LeftButton, {}, centre(card));
  EXPECT_EQ(card->position(), QPointF(800, 100));

  // The bounds are 300 wide and the card 400, so the right limit for its position, 350 - 400 =
  // -50, lies left of the left limit of 50. The left limit has to win.
  FreeCard* wide = makeCard({0, 0}, {400, 200}, {50, 0, 350, 800});
  drag(centre(wide), centre(wide) + QPoint(120, 0));
  EXPECT_EQ(wide->position().x(), 50) << "a card wider than the bounds is pinned to the left";
}

TEST_F(FreeCardTest, AClickIsNoMove) {
  FreeCard* card = makeCard({100, 100}, {200, 200}, bounds);
  QSignalSpy starts(card, &FreeCard::interactStart);
  QSignalSpy ends(card, &FreeCard::geometryChanged);
  // Press and release at one point with no move between them: neither the start nor the report may
  // be sent, so a mere click does not look like a change to whoever listens.
  QTest::mouseClick(win(), Qt::LeftButton, {}, centre(card));
  EXPECT_EQ(starts.count(), 0);
  EXPECT_EQ(ends.count(), 0);
}

TEST_F(FreeCardTest, ResizeFromTopLeftStopsAtTheMinimumWithTheOppositeCornerFixed) {
  FreeCard* card = makeCard({100, 100}, {300, 300}, bounds);
  QSignalSpy starts(card, &FreeCard::interactStart);
  QSignalSpy ends(card, &FreeCard::geometryChanged);
  // The card's bottom-right corner is at (400, 400), and a 500 px pull would turn the size
  // negative. The size stops at 160 by 180, so the position becomes 400 - 160 = 240 and 400 - 180
  // = 220. Clamping the size without correcting the position would push the fixed corner away.
  drag(corner(card, FreeCardCorner::tl), corner(card, FreeCardCorner::tl) + QPoint(500, 500));
  EXPECT_EQ(card->cardSize(), QSizeF(160, 180));
  EXPECT_EQ(card->position(), QPointF(240, 220)) << "bottom-right stays at (400, 400)";
  EXPECT_EQ(starts.count(), 1);
  EXPECT_EQ(ends.count(), 1);
}

TEST_F(FreeCardTest, ResizeEndSnapsTheSizeAndMovesTheCardBackInside) {
  // Chosen so that snapping breaks the bounds: the right side starts at 995 and reaches 1000 after
  // the 5 px pull, at width 305. On release the width rounds to 310, which would end at 1005, so
  // the position moves back to 1000 - 310 = 690.
  FreeCard* card = makeCard({695, 100}, {300, 300}, bounds);
  QSignalSpy ends(card, &FreeCard::geometryChanged);
  drag(corner(card, FreeCardCorner::br), corner(card, FreeCardCorner::br) + QPoint(5, 0), false);
  // The unrounded width shows that resizing, like moving, does not snap while the button is down.
  EXPECT_EQ(card->cardSize().width(), 305);
  QTest::mouseRelease(win(), Qt::LeftButton, {}, corner(card, FreeCardCorner::br));
  EXPECT_EQ(card->cardSize(), QSizeF(310, 300));
  EXPECT_EQ(card->position(), QPointF(690, 100)) << "moved left to fit";
  ASSERT_EQ(ends.count(), 1);
  EXPECT_EQ(ends.at(0).at(1).toSizeF(), QSizeF(310, 300));
}

TEST_F(FreeCardTest, HoverAsksForTheCursorOnlyWhenTheCornerChanges) {
  FreeCard* card = makeCard({100, 100}, {300, 300}, bounds);
  const QPoint topLeft = card->mapTo(&board, QPoint(0, 0));
  // Parks the pointer over the content first and drops what that caused, so the requests below
  // come only from moves between known places.
  QTest::mouseMove(win(), topLeft + QPoint(150, 150));
  testutil::drainEvents();
  host.take();
  // Three points inside the same corner: only the first is a change. take(1) also waits a moment
  // after the first request, so a repeated one would make the comparison fail.
  QTest::mouseMove(win(), topLeft + QPoint(5, 5));
  QTest::mouseMove(win(), topLeft + QPoint(10, 12));
  QTest::mouseMove(win(), topLeft + QPoint(20, 3));
  EXPECT_EQ(host.take(1), std::vector<std::string>{req("tl")});
  // Jumping from one corner straight to another sends just the new kind, with no "default" in
  // between.
  QTest::mouseMove(win(), topLeft + QPoint(295, 295));
  EXPECT_EQ(host.take(1), std::vector<std::string>{req("br")});
  QTest::mouseMove(win(), topLeft + QPoint(150, 150));  // over the content
  QTest::mouseMove(win(), topLeft + QPoint(160, 150));
  EXPECT_EQ(host.take(1), std::vector<std::string>{req("default")});
  QTest::mouseMove(win(), QPoint(1050, 850));  // off the card
  EXPECT_EQ(host.take(1), std::vector<std::string>{req("default")}) << "leaving always asks for the arrow";
}

TEST_F(FreeCardTest, RightButtonIsReportedOnPressAndRelease) {
  FreeCard* card = makeCard({100, 100}, {200, 200}, bounds);
  QSignalSpy down(card, &FreeCard::secondaryTapDown);
  QSignalSpy up(card, &FreeCard::secondaryTapUp);
  QTest::mousePress(win(), Qt::RightButton, {}, centre(card));
  EXPECT_EQ(down.count(), 1);
  // Checked between press and release, so that a card sending both signals on release would fail.
  EXPECT_EQ(up.count(), 0);
  QTest::mouseRelease(win(), Qt::RightButton, {}, centre(card));
  EXPECT_EQ(up.count(), 1);
  // The signal's point is in screen coordinates, not in those of the card or the board.
  EXPECT_EQ(down.at(0).at(0).toPointF(), QPointF(board.mapToGlobal(centre(card))));
}

TEST_F(FreeCardTest, HandleOnlyCardsMoveByTheirHandleOnly) {
  auto* content = new QWidget();
  // The handle is built into the content before any card exists, so card() has to give the right
  // answer for a card that takes the content later.
  auto* handle = new FreeCardDragHandle(new QLabel("title"), content);
  handle->setGeometry(0, 0, 200, 30);
  FreeCard* card = makeCard({100, 100}, {200, 200}, bounds, true, content);
  ASSERT_EQ(handle->card(), card);
  QSignalSpy starts(card, &FreeCard::interactStart);
  QSignalSpy ends(card, &FreeCard::geometryChanged);

  // The handle covers only the top 30 px of the 200 px card, so a drag from the centre starts on
  // the body.
  drag(centre(card), centre(card) + QPoint(50, 0));
  EXPECT_EQ(card->position(), QPointF(100, 100)) << "the body does not move the card";
  EXPECT_EQ(starts.count(), 0);

  host.take();
  const QPoint onHandle = handle->mapTo(&board, QPoint(100, 15));
  QTest::mouseMove(win(), onHandle);
  QTest::mouseMove(win(), onHandle + QPoint(1, 0));
  const auto requests = host.take(2);
  // Unlike a corner, which asks only on a change, the handle asks again on each hover. The check
  // is a lower bound on "move" requests and ignores other kinds.
  EXPECT_GE(std::count(requests.begin(), requests.end(), req("move")), 2) << "on entry and on every hover";

  // 100 + 47 = 147 snaps to 150 and 100 + 21 = 121 to 120. The signal counts below cover the whole
  // test, so they also show that the earlier body drag reported nothing.
  drag(onHandle, onHandle + QPoint(47, 21));
  EXPECT_EQ(card->position(), QPointF(150, 120));
  EXPECT_EQ(starts.count(), 1);
  EXPECT_EQ(ends.count(), 1);
}

TEST_F(FreeCardTest, HandleOutsideAHandleOnlyCardDoesNothing) {
  auto* handle = new FreeCardDragHandle(new QLabel("loose"), &board);
  handle->setGeometry(10, 10, 100, 30);
  handle->show();
  EXPECT_EQ(handle->card(), nullptr);
  host.take();
  QTest::mouseMove(win(), QPoint(50, 20));
  // Starts inside the handle, whose parent is the board itself. With no card to move, the handle
  // must neither move itself nor ask for a cursor.
  drag(QPoint(50, 20), QPoint(90, 25));
  EXPECT_EQ(handle->geometry(), QRect(10, 10, 100, 30));
  EXPECT_TRUE(host.take().empty());

  // In a card that moves by its body, a handle is just its child; the body drag works.
  auto* content = new QWidget();
  auto* inner = new FreeCardDragHandle(new QLabel("title"), content);
  inner->setGeometry(0, 0, 200, 30);
  FreeCard* card = makeCard({100, 100}, {200, 200}, bounds, false, content);
  EXPECT_EQ(inner->card(), nullptr);
  // The drag begins on the inner handle and still moves the card, by 30 px to 130, so the handle
  // must not keep the mouse events from the card.
  drag(inner->mapTo(&board, QPoint(100, 15)), inner->mapTo(&board, QPoint(130, 15)));
  EXPECT_EQ(card->position(), QPointF(130, 100));
}

TEST_F(FreeCardTest, CursorShortcutsSendTheirKinds) {
  cursor.move();
  cursor.pointer();
  cursor.reset();
  // The three requests must arrive in the order of the calls, and reset() is sent as "default".
  EXPECT_EQ(host.take(3), (std::vector<std::string>{req("move"), req("pointer"), req("default")}));
}

// A card given no cursor client moves and resizes as any other but leaves the cursor
// alone, its drag handles too.
TEST_F(FreeCardTest, WithoutACursorClientNothingIsSent) {
  auto* content = new QWidget();
  auto* handle = new FreeCardDragHandle(new QLabel("title"), content);
  handle->setGeometry(0, 0, 200, 30);
  // The field list stops before the cursor, which leaves that field at its default.
  auto* card = new FreeCard(content, {{100, 100}, {200, 200}, 10, bounds, true, {16, 16}}, &board);
  card->show();
  testutil::drainEvents();
  host.take();
  const QPoint onHandle = handle->mapTo(&board, QPoint(100, 15));
  QTest::mouseMove(win(), onHandle);
  // Goes through the places where other tests see requests: the handle, a corner, a corner drag
  // and, at (5, 5), off the card. The resize must still work, from 200 to 240.
  QTest::mouseMove(win(), corner(card, FreeCardCorner::br));
  drag(corner(card, FreeCardCorner::br), corner(card, FreeCardCorner::br) + QPoint(40, 40));
  QTest::mouseMove(win(), QPoint(5, 5));
  testutil::drainEvents();
  EXPECT_EQ(card->cardSize(), QSizeF(240, 240));
  EXPECT_TRUE(host.take().empty());
}

}  // namespace
}  // namespace app::widgets

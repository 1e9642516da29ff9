// The two-level menu of the popup kit: its size by the options, where the choices'
// panel stands (either side, level with its row or where the page puts it), the look
// of its rows, and that a choice runs its action and closes the menu.
#include <gtest/gtest.h>

#include <QTest>

#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/popup/cascade_menu.h"
#include "app/widgets/popup/menu_row.h"
#include "support/qt_test_util.h"
#include "support/screenshot.h"

namespace app::widgets {
namespace {

// The key becomes the prefix of the menu's object names, such as "testMenu" and "testRow_sort".
// subTop is left unset, so the menu itself places the choices level with their row.
CascadeMenuOptions options(bool left, int closedHeight) {
  CascadeMenuOptions o;
  o.key = QStringLiteral("test");
  o.choicesOnLeft = left;
  o.closedHeight = closedHeight;
  return o;
}

// Closed, the menu is 180 wide; open, it is 180 + 5 for the gap + 200 for the choices = 385. The
// height is the larger of the closed height and the panel's bottom edge rounded up: 84 + 206 =
// 290, and 40 + 110.2 = 150.2 becomes 151.
TEST(CascadeMenu, SizeTable) {
  const struct {
    bool open;
    int subTop;
    qreal subHeight;
    QSize size;
  } cases[] = {
      {false, 0, 0, {180, 150}},
      {true, 0, 110, {385, 150}},   // never below the closed height
      {true, 84, 206, {385, 290}},  // the panel's top plus its height
      {true, 40, 110.2, {385, 151}},  // a fraction of a pixel still gets room
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CascadeMenu::sizeFor(options(false, 150), c.open, c.subTop, c.subHeight), c.size)
        << c.subTop << " " << c.subHeight;
  }
}

enum class Fruit { apple, pear, plum };
QString fruitLabel(Fruit f) {
  switch (f) {
    case Fruit::apple: return QStringLiteral("苹果");
    case Fruit::pear: return QStringLiteral("梨");
    case Fruit::plum: return QStringLiteral("李子");
  }
  // Reached only by a value outside the enumerators, for which the label is empty.
  return {};
}

TEST(CascadeMenu, AChoiceRowListsTheValuesAndHandsTheChosenOneOn) {
  QList<Fruit> chosen;
  // The values are given in an order that differs from the enum's, so a row that sorted them would
  // fail. The current value is neither first nor last, so its mark cannot be right by position
  // alone.
  const CascadeRow row = cascadeChoiceRow(QStringLiteral("fruit"), QStringLiteral("水果"),
                                          {Fruit::plum, Fruit::apple, Fruit::pear}, Fruit::apple, &fruitLabel,
                                          [&chosen](Fruit f) { chosen << f; });
  EXPECT_EQ(row.kind, QStringLiteral("fruit"));
  EXPECT_EQ(row.value, QStringLiteral("苹果")) << "the row shows the current value's label";
  QStringList texts;
  QList<bool> current;
  for (const CascadeChoice& c : row.choices) {
    texts << c.text;
    current << c.current;
  }
  EXPECT_EQ(texts, (QStringList{"李子", "苹果", "梨"})) << "in the order given";
  EXPECT_EQ(current, (QList<bool>{false, true, false}));
  // Run out of order to show that each choice carries its own value: index 2 hands on pear, index
  // 0 plum.
  row.choices[2].choose();
  row.choices[0].choose();
  EXPECT_EQ(chosen, (QList<Fruit>{Fruit::pear, Fruit::plum}));
}

// A shown window with a menu of two rows. The choices only append their text to chosen and the
// close callback only counts, so the menu stays in place after a choice and can be examined. The
// callbacks hold this, so a Rig must stay where it was built.
struct Rig {
  explicit Rig(CascadeMenuOptions o, Brightness b = Brightness::light) {
    window.resize(600, 400);
    // Has to come before the palette, since themeOf() below reads the brightness from the window.
    setThemeBrightness(&window, b);
    window.setAutoFillBackground(true);
    QPalette pal = window.palette();
    pal.setColor(QPalette::Window, themeOf(&window).pageBackground);
    window.setPalette(pal);
    CascadeRow sort{QStringLiteral("sort"), QStringLiteral("排序"), QStringLiteral("创建时间"), {}};
    for (const char* text : {"创建时间", "修改时间", "标题首字"}) {
      const QString t = QString::fromUtf8(text);
      // The third field becomes the row's object name, by which a test finds it, as in
      // "pick_标题首字". The text is captured by value because t ends with each turn of the loop.
      sort.choices.append({t, t == QStringLiteral("创建时间"), QStringLiteral("pick_") + t, [this, t] { chosen << t; }});
    }
    CascadeRow order{QStringLiteral("order"), QStringLiteral("顺序"), QStringLiteral("降序"), {}};
    order.choices.append({QStringLiteral("升序"), false, {}, [this] { chosen << QStringLiteral("升序"); }});
    order.choices.append({QStringLiteral("降序"), true, {}, [this] { chosen << QStringLiteral("降序"); }});
    // The window is the menu's parent and deletes it; the menu member is only a pointer for the
    // tests.
    menu = new CascadeMenu({sort, order}, std::move(o), b == Brightness::dark, [this] { ++closes; }, &window);
    menu->move(20, 20);
    window.show();
    testutil::drainEvents();
  }
  QWidget window;
  CascadeMenu* menu = nullptr;
  QStringList chosen;
  int closes = 0;
};

TEST(CascadeMenu, MainRowsShowTheCaptionAndTheValueApart) {
  Rig rig(options(false, 86));
  EXPECT_EQ(rig.menu->objectName(), QStringLiteral("testMenu"));
  EXPECT_EQ(rig.menu->mainPanel()->objectName(), QStringLiteral("testMain"));
  EXPECT_EQ(rig.menu->size(), QSize(180, 86));
  // row() is looked up by the row's kind, and the cast fails the test if the row is not a MenuRow.
  auto* row = qobject_cast<MenuRow*>(rig.menu->row(QStringLiteral("sort")));
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->objectName(), QStringLiteral("testRow_sort"));
  EXPECT_EQ(row->fields().look, MenuRow::Look::caption);
  EXPECT_EQ(row->fields().caption, QStringLiteral("排序"));
  // The value is the row's main text while the caption has a field of its own, so the two can be
  // drawn differently.
  EXPECT_EQ(row->text(), QStringLiteral("创建时间"));
  EXPECT_EQ(row->fields().mark, QStringLiteral("▸"));
  EXPECT_EQ(row->height(), 38);
}

TEST(CascadeMenu, ChoicesOpenOnEitherSideLevelWithTheirRow) {
  for (const bool left : {false, true}) {
    SCOPED_TRACE(left ? "left" : "right");
    Rig rig(options(left, 86));
    rig.menu->openSub(QStringLiteral("order"));
    QWidget* sub = nullptr;
    // The panel may appear only on a later turn of the event loop, so the pointer is fetched anew
    // on each try.
    ASSERT_TRUE(testutil::waitUntil([&] { return (sub = rig.menu->subPanel()) != nullptr; }));
    EXPECT_EQ(rig.menu->openKind(), QStringLiteral("order"));
    EXPECT_EQ(sub->objectName(), QStringLiteral("testSub_order"));
    // Placed once laid out.
    EXPECT_SOON_EQ(sub->width(), 200);
    // On the right, the panel starts after the main panel and the gap, 180 + 5 = 185. On the left,
    // it takes x = 0 and pushes the main panel to 200 + 5 = 205.
    EXPECT_SOON_EQ(sub->x(), left ? 0 : 185);
    EXPECT_SOON_EQ(rig.menu->mainPanel()->x(), left ? 205 : 0);
    const auto rowTop = [&] { return rig.menu->row(QStringLiteral("order"))->mapTo(rig.menu->mainPanel(), QPoint()).y(); };
    // "order" is the second row, so its top is above 0 once laid out. Without this check, the next
    // one could pass with both values still at 0.
    EXPECT_SOON(rowTop() > 0) << rowTop();
    EXPECT_SOON_EQ(sub->y(), rowTop());
    EXPECT_SOON_EQ(rig.menu->width(), 385);
    EXPECT_SOON(rig.menu->height() >= sub->y() + sub->height())
        << "the whole panel stays inside the menu: " << rig.menu->height() << " < " << sub->y() + sub->height();
    testutil::saveScreenshot(QStringLiteral("cascade_menu_") + (left ? "left" : "right"), rig.window);

    // Another row replaces the open panel.
    rig.menu->openSub(QStringLiteral("sort"));
    // The old panel is looked up by its object name, so this waits until it has really left the
    // menu and is not just covered by the new one.
    EXPECT_SOON_GONE(rig.menu->findChildren<QWidget*>(QStringLiteral("testSub_order")).isEmpty());
    EXPECT_SOON_EQ(rig.menu->subOptions().size(), 3);
    rig.menu->openSub(QStringLiteral("nothing"));
    EXPECT_EQ(rig.menu->openKind(), QStringLiteral("sort")) << "an unknown row changes nothing";
  }
}

TEST(CascadeMenu, APageCanPlaceTheChoicesItself) {
  CascadeMenuOptions o = options(false, 86);
  QList<std::pair<int, qreal>> asked;
  // The function gets the row's top and the panel's estimated height and returns the panel's top.
  // asked is declared before the Rig and so outlives the menu that writes to it.
  o.subTop = [&asked](const QWidget*, int rowTop, qreal subHeight) {
    asked.append({rowTop, subHeight});
    return 3;
  };
  Rig rig(std::move(o));
  rig.menu->openSub(QStringLiteral("sort"));
  ASSERT_TRUE(testutil::waitUntil([&] { return !asked.isEmpty() && rig.menu->subPanel(); }));
  // The page is asked just once per opening, with an estimate of 3 * 48 + 14 = 158 and not a
  // measured height.
  ASSERT_EQ(asked.size(), 1);
  EXPECT_EQ(asked[0].second, 3 * 48 + 14) << "the estimate for its three choices";
  // The panel stands at the returned 3 and not at its row's top, so the page's answer replaces the
  // default placement.
  EXPECT_SOON_EQ(rig.menu->subPanel()->y(), 3);
}

TEST(CascadeMenu, AChoiceRunsItsActionAndClosesTheMenuOnce) {
  Rig rig(options(false, 150), Brightness::dark);
  rig.menu->openSub(QStringLiteral("sort"));
  MenuRow* current = nullptr;
  MenuRow* other = nullptr;
  // Both rows are looked up again on each try, because the panel's rows may not exist right after
  // openSub().
  ASSERT_TRUE(testutil::waitUntil([&] {
    current = rig.menu->findChild<MenuRow*>(QStringLiteral("pick_创建时间"));
    other = rig.menu->findChild<MenuRow*>(QStringLiteral("pick_标题首字"));
    return current && other;
  }));
  EXPECT_EQ(current->fields().mark, QStringLiteral("✓"));
  EXPECT_TRUE(other->fields().mark.isEmpty());
  testutil::saveScreenshot(QStringLiteral("cascade_menu_dark"), rig.window);
  // The results are checked without waiting, so both the action and the close call must happen
  // within the click itself.
  QTest::mouseClick(other, Qt::LeftButton);
  EXPECT_EQ(rig.chosen, QStringList{QStringLiteral("标题首字")});
  EXPECT_EQ(rig.closes, 1);
}

}  // namespace
}  // namespace app::widgets

#include <gtest/gtest.h>

#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <QPushButton>
#include <tuple>

#include "app/widgets/dialogs/confirm_dialogs.h"
#include "app/widgets/dialogs/group_target_menu.h"
#include "app/widgets/popup/anchored_popup_layer.h"
#include "app/widgets/popup/anchored_popup_store.h"
#include "app/widgets/popup/app_select_box.h"
#include "app/widgets/popup/editor_popups.h"
#include "app/widgets/popup/keyed_menu.h"
#include "app/widgets/popup/menu_row.h"
#include "app/widgets/popup/menu_anchor_info.h"
#include "app/widgets/popup/menu_anchor_rect.h"
#include "app/widgets/popup/menu_panels.h"
#include "app/widgets/theme/app_theme.h"
#include "support/qt_test_util.h"

namespace app::widgets {
namespace {

QList<QWidget*> rows(int n) {
  QList<QWidget*> out;
  for (int i = 0; i < n; ++i) {
    auto* row = new QLabel(QStringLiteral("row %1").arg(i));
    row->setFixedHeight(36);
    out.append(row);
  }
  return out;
}

TEST(MenuBody, ScrollsWithinTheBudgetOfTheRoomOnItsSide) {
  QWidget window;
  window.resize(800, 600);
  auto* info = new MenuAnchorInfo(&window, 300);
  MenuBody* body = menuBody(info, rows(10));  // 360 px of rows
  EXPECT_NEAR(body->budget(), 204.4, 1e-9);
  EXPECT_EQ(body->maximumHeight(), 204);
  EXPECT_EQ(body->sizeHint().height(), 204);

  QSignalSpy spy(info, &MenuAnchorInfo::availableHeightChanged);
  info->setAvailableHeight(600);
  info->setAvailableHeight(600);  // unchanged: no notice
  EXPECT_EQ(spy.count(), 1);
  EXPECT_EQ(body->sizeHint().height(), 360);  // all rows fit 414.4

  // A few rows stay as tall as their content.
  MenuBody* small = menuBody(info, rows(2));
  EXPECT_EQ(small->sizeHint().height(), 72);
}

// Rows pinned under the body share the budget: the body scrolls in what is left, and
// the pinned rows stay outside it.
TEST(MenuBody, PinnedRowsShareTheBudgetOutsideTheScrollingPart) {
  QWidget window;
  window.resize(800, 600);
  auto* info = new MenuAnchorInfo(&window, 300);  // budget 204.4
  auto* pinned = new QLabel(QStringLiteral("new"));
  pinned->setFixedHeight(32);
  QWidget* menu = menuBodyWithFooter(info, rows(10), {pinned});
  auto* body = menu->findChild<MenuBody*>();
  ASSERT_NE(body, nullptr);
  EXPECT_FALSE(body->isAncestorOf(pinned));
  EXPECT_EQ(pinned->parentWidget(), menu);
  EXPECT_NEAR(body->budget(), 204.4 - 32, 1e-9);
  EXPECT_EQ(menu->sizeHint().height(), 172 + 32);

  info->setAvailableHeight(600);  // 414.4: everything fits
  EXPECT_EQ(menu->sizeHint().height(), 360 + 32);
  info->setAvailableHeight(0);  // a budget of 33.6 px: the body keeps what is left over
  EXPECT_NEAR(body->budget(), 33.6 - 32, 1e-9);
}

TEST(MenuBody, OutsideAPopupUsesSevenTenthsOfTheWindow) {
  QWidget window;
  window.resize(800, 200);
  auto* plain = new QWidget(&window);
  MenuBody* body = menuBody(plain, rows(10));
  EXPECT_NEAR(body->budget(), 140, 1e-9);
  EXPECT_EQ(MenuAnchorInfo::maybeOf(body), nullptr);
}

TEST(MenuAnchorInfo, NearestAncestorAndUnorderedChanges) {
  QWidget root;
  auto* outer = new MenuAnchorInfo(&root, 100);
  auto* inner = new MenuAnchorInfo(outer, 50);
  auto* leaf = new QWidget(inner);
  EXPECT_EQ(MenuAnchorInfo::maybeOf(leaf), inner);
  EXPECT_EQ(MenuAnchorInfo::maybeOf(inner), inner);
  EXPECT_EQ(MenuAnchorInfo::maybeOf(&root), nullptr);
  QSignalSpy spy(inner, &MenuAnchorInfo::availableHeightChanged);
  inner->setAvailableHeight(qQNaN());
  inner->setAvailableHeight(qQNaN());
  EXPECT_EQ(spy.count(), 2);
}

TEST(MenuPanelShell, DefaultsAndOptions) {
  const ThemePalette& dark = ThemeColors::dark();
  PopupPanelFrame* shell = menuPanelShell(new QLabel(QStringLiteral("x")), true);
  EXPECT_EQ(shell->look().background, dark.surface);
  EXPECT_EQ(shell->look().border, dark.outline);
  EXPECT_EQ(shell->look().radius, 8);
  EXPECT_EQ(shell->look().shadow.offset, QPointF(0, 4));
  EXPECT_EQ(shell->look().shadow.blur, 16);
  EXPECT_TRUE(shell->graphicsEffect());
  delete shell;

  MenuPanelShellOptions o;
  o.borderColor = QColor(Qt::red);
  o.borderRadius = 12;
  o.width = 180;
  o.key = QStringLiteral("subPanel");
  o.shadows = PanelShadow{};
  PopupPanelFrame* custom = menuPanelShell(new QLabel(QStringLiteral("y")), false, o);
  EXPECT_EQ(custom->look().background, ThemeColors::light().surface);
  EXPECT_EQ(custom->look().border, QColor(Qt::red));
  EXPECT_EQ(custom->look().radius, 12);
  EXPECT_EQ(custom->width(), 180);
  EXPECT_EQ(custom->minimumWidth(), 180);
  EXPECT_EQ(custom->objectName(), QStringLiteral("subPanel"));
  EXPECT_FALSE(custom->graphicsEffect());
  delete custom;
}

TEST(AppSelectBox, TapHandsOutTheBoxAndTheTextIsElided) {
  QWidget window;
  window.resize(400, 200);
  QWidget* tapped = nullptr;
  AppSelectBox* box = appSelectBox(false, QStringLiteral("一个很长很长很长很长很长的分组名称"),
                                   [&](QWidget* b) { tapped = b; }, std::nullopt, 120, &window);
  window.show();
  EXPECT_EQ(box->height(), 28);
  EXPECT_EQ(box->width(), 120);
  EXPECT_EQ(box->accessibleName(), QStringLiteral("一个很长很长很长很长很长的分组名称"));
  EXPECT_EQ(box->font().pixelSize(), 13);
  QTest::mouseClick(box, Qt::LeftButton);
  EXPECT_EQ(tapped, box);

  AppSelectBox* natural = appSelectBox(true, QStringLiteral("默认"), nullptr, QColor(Qt::blue), std::nullopt, &window);
  EXPECT_EQ(natural->sizeHint().height(), 28);
  EXPECT_GT(natural->sizeHint().width(), 8 + 18 + 4);
  QTest::mouseClick(natural, Qt::LeftButton);  // no callback: nothing happens
}

TEST(MenuAnchorRect, BottomLeftInTheWindowOrTheWholeWindow) {
  QWidget window;
  window.resize(600, 400);
  auto* panel = new QWidget(&window);
  panel->setGeometry(50, 40, 300, 300);
  auto* box = new QWidget(panel);
  box->setGeometry(10, 20, 100, 28);
  EXPECT_EQ(menuAnchorRect(box), window.rect());  // not shown yet
  window.show();
  EXPECT_EQ(menuAnchorRect(box), QRect(QPoint(60, 88), QSize(0, 0)));
  EXPECT_EQ(menuAnchorGlobalPoint(box), window.mapToGlobal(QPoint(60, 88)));
  box->hide();
  EXPECT_EQ(menuAnchorRect(box), window.rect());
  EXPECT_EQ(menuAnchorRect(nullptr), QRect());
}

}  // namespace
}  // namespace app::widgets

namespace app::widgets {
namespace {

// A window with a popup layer and an anchor in it.
struct MenuWindow {
  explicit MenuWindow(QSize size = {800, 600}) {
    window.resize(size);
    layer = new AnchoredPopupLayer(&store, &window);
    anchor = new QPushButton(QStringLiteral("anchor"), &window);
    anchor->setGeometry(20, 20, 60, 28);
    window.show();
  }
  // The open menu's rows once the layer has built them.
  QList<MenuRow*> rows(qsizetype count) {
    QList<MenuRow*> out;
    EXPECT_TRUE(testutil::waitUntil([&] { return (out = openMenuRows(anchor)).size() == count; }));
    return out;
  }
  // The open popup's content: what the layer placed in its panel.
  QWidget* popup() { return store.isEmpty() ? nullptr : layer->popupWidget(store.entries().last().popupKey); }
  QWidget window;
  AnchoredPopupStore store;
  AnchoredPopupLayer* layer = nullptr;
  QPushButton* anchor = nullptr;
};

// Every menu builder of the kit that is given a width: held to fewer pixels than its
// widest row needs, the menu widens to that row, and every row shows its text and check
// mark whole; where the rows fit, the menu keeps the width it was given; a row longer
// than the window is cut, the menu as wide as the window less its margins.
TEST(MenuWidth, AMenuIsAtLeastAsWideAsItsWidestRowNeeds) {
  const QString longLabel = QStringLiteral("添加自定义音频…");
  const struct Case {
    const char* name;
    int width;
    QStringList labels;
    bool keyed;
    int expectedWidth;  // -1: the widest row's need
  } cases[] = {
      {"choice menu held to 60", 60, {QStringLiteral("默认声音"), longLabel}, false, -1},
      {"choice menu that fits keeps its width", 240, {QStringLiteral("默认声音"), longLabel}, false, 240},
      {"keyed menu held to 70", 70, {QStringLiteral("重命名"), QStringLiteral("移动到其他分组")}, true, -1},
      {"keyed menu that fits keeps its width", 220, {QStringLiteral("重命名"), QStringLiteral("删除")}, true, 220},
      {"a row longer than the window", 100, {QString(120, QChar(u'长'))}, false, 800 - 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MenuWindow w;
    if (c.keyed) {
      QList<KeyedMenuEntry> entries;
      for (const QString& l : c.labels) entries << KeyedMenuEntry{l, l};
      showKeyedMenu(w.anchor, &w.window, w.store, entries, c.width, {}, QStringLiteral("k_"));
    } else {
      QList<MenuChoice> choices;
      for (const QString& l : c.labels) choices << MenuChoice{l, l, l == c.labels.first()};
      showChoiceMenu(w.anchor, choices, c.width);
    }
    const QList<MenuRow*> rows = w.rows(c.labels.size());
    ASSERT_EQ(rows.size(), c.labels.size());
    int need = 0;
    for (MenuRow* r : rows) need = std::max(need, r->neededWidth());
    auto* body = rows.first()->parentWidget()->parentWidget()->parentWidget();  // column, viewport, body
    ASSERT_NE(qobject_cast<MenuBody*>(body), nullptr);
    if (c.expectedWidth == 800 - 16)
      EXPECT_NEAR(body->width(), c.expectedWidth, 2) << "within the panel's frame";
    else
      EXPECT_EQ(body->width(), c.expectedWidth < 0 ? need : c.expectedWidth);
    for (MenuRow* r : rows) {
      EXPECT_EQ(r->width(), body->width()) << r->text().toStdString();
      if (c.expectedWidth != 800 - 16) EXPECT_GE(r->width(), r->neededWidth()) << r->text().toStdString();
    }
    ASSERT_NE(w.popup(), nullptr);
    EXPECT_TRUE(QRect(QPoint(0, 0), w.window.size()).contains(w.popup()->geometry())) << "the menu stays in the window";
  }
}

// A panel shell given a width widens to rows that need more, and keeps the width where
// they fit.
TEST(MenuWidth, APanelShellWidensToItsRows) {
  for (const auto& [label, width, expectWider] : {std::tuple{QStringLiteral("移动到其他分组并置顶"), 80, true},
                                                  std::tuple{QStringLiteral("删除"), 180, false}}) {
    SCOPED_TRACE(label.toStdString());
    QWidget window;
    window.resize(800, 600);
    auto* row = new MenuRow(label);
    MenuPanelShellOptions options;
    options.width = width;
    PopupPanelFrame* shell = menuPanelShell(menuColumn({row}), false, options);
    shell->setParent(&window);
    window.show();
    EXPECT_EQ(shell->width(), expectWider ? row->neededWidth() + 2 : width) << "the frame's 1 px on each side";
    EXPECT_TRUE(testutil::waitUntil([&] { return row->width() >= row->neededWidth(); }));
  }
}

// The group picker of the delete dialog, as wide as its box where the names fit there
// and otherwise as wide as the longest name and its check mark need, whether its rows
// scroll (more groups than the room below the box) or not.
TEST(MenuWidth, TheGroupPickerWidensToItsLongestNameAlsoWhereItsRowsScroll) {
  const QString longName = QStringLiteral("一个名字很长很长很长很长很长的分组");
  const struct {
    const char* name;
    int groups;
    bool longCurrent;
  } cases[] = {{"short names", 3, false}, {"a long name", 3, true}, {"a long name among rows that scroll", 60, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget window;
    window.resize(600, 400);
    auto* box = new QWidget(&window);
    box->setGeometry(20, 20, 150, 30);
    window.show();
    QList<GroupTarget> targets;
    for (int i = 0; i < c.groups; ++i) targets << GroupTarget{QString::number(i), QStringLiteral("组%1").arg(i), 0};
    if (c.longCurrent) targets[1].name = longName;
    GroupTargetMenu menu(box, targets, c.longCurrent ? std::optional<QString>(QStringLiteral("1")) : std::nullopt);
    menu.setAttribute(Qt::WA_DeleteOnClose, false);
    menu.popupAtBox();
    ASSERT_TRUE(testutil::waitUntil([&] { return menu.isVisible() && menu.rows()[2]->width() > 0; }));
    auto* row = static_cast<MenuRow*>(menu.rows()[2]);
    if (!c.longCurrent) {
      EXPECT_EQ(menu.width(), box->width());
      continue;
    }
    EXPECT_GT(menu.width(), box->width());
    EXPECT_TRUE(testutil::waitUntil([&] { return row->width() >= row->neededWidth(); }))
        << "row " << row->width() << ", needs " << row->neededWidth() << ", menu " << menu.width();
  }
}

}  // namespace
}  // namespace app::widgets

// Screenshots of the popup kit for people to look at: a menu below its anchor, a
// menu that opens above an anchor near the bottom edge, a side panel, a centred
// panel and a toast, in "<build>/screenshots/popup_*.png".
#include <gtest/gtest.h>

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/popup/anchored_popup_layer.h"
#include "app/widgets/popup/app_select_box.h"
#include "app/widgets/popup/menu_panels.h"
#include "app/widgets/popup/show_anchored_popup.h"
#include "app/widgets/theme/app_text_style.h"
#include "app/widgets/toast/center_toast.h"
#include "support/qt_test_util.h"
#include "support/screenshot.h"

namespace app::widgets {
namespace {

const AppTheme& themeFor(bool dark) { return AppTheme::of(dark ? Brightness::dark : Brightness::light); }

// The sidebar is 316 px wide, so the CentredPanel test computes its expected centre from the same
// 316. Change both together.
class DemoPage : public QWidget {
 public:
  DemoPage(bool dark, QWidget* parent) : QWidget(parent), dark_(dark) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const AppTheme& t = themeFor(dark_);
    p.fillRect(rect(), t.pageBackground);
    p.fillRect(QRect(0, 0, 316, height()), t.palette.surface);  // the sidebar the centred area leaves free
    p.fillRect(QRect(316, 0, 1, height()), t.palette.hairline);
  }

 private:
  bool dark_;
};

// The label starts without a parent, so whoever takes the rows must adopt them. The fixed 32 px
// height is what the 8 * 32 + 2 height in AboveMenuNearTheBottomEdge counts on.
QWidget* menuRow(const QString& text, bool dark, bool current) {
  const AppTheme& t = themeFor(dark);
  auto* row = new QLabel(current ? text + QStringLiteral("  ✓") : text);
  // Plain text keeps Qt from reading an item that looks like markup as rich text.
  row->setTextFormat(Qt::PlainText);
  row->setFont(AppTextStyle::tab(t).font(t));
  row->setFixedHeight(32);
  row->setContentsMargins(12, 0, 12, 0);
  row->setStyleSheet(QStringLiteral("color:%1;").arg(t.palette.textPrimary.name()));
  return row;
}

// The builder captures its arguments by value because it runs after this function has returned,
// when a popup is built. The first item gets the tick, so callers put the current choice first.
PopupBuilder menu(const QStringList& items, bool dark, int width = 180) {
  return [=](QWidget* parent, const PopupClose&) {
    QList<QWidget*> rows;
    for (int i = 0; i < items.size(); ++i) rows.append(menuRow(items[i], dark, i == 0));
    MenuBody* body = menuBody(parent, rows);
    body->setFixedWidth(width);
    return body;
  };
}

// The content is built without a parent, wrapped in the shell, and only the finished shell is
// attached to the parent the builder is given.
PopupBuilder panel(const QString& title, const QString& text, bool dark, int width) {
  return [=](QWidget* parent, const PopupClose&) {
    const AppTheme& t = themeFor(dark);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 14, 16, 16);
    column->setSpacing(8);
    auto* heading = new QLabel(title);
    heading->setFont(AppTextStyle::label(t).font(t));
    heading->setStyleSheet(QStringLiteral("color:%1;").arg(t.palette.textPrimary.name()));
    auto* body = new QLabel(text);
    // Long text wraps within the panel's width instead of asking for one long line.
    body->setWordWrap(true);
    body->setFont(AppTextStyle::tab(t).font(t));
    body->setStyleSheet(QStringLiteral("color:%1;").arg(t.palette.textSecondary.name()));
    column->addWidget(heading);
    column->addWidget(body);
    // Spare height goes below the text, so heading and body stay together at the top.
    column->addStretch(1);
    MenuPanelShellOptions o;
    o.width = width;
    PopupPanelFrame* shell = menuPanelShell(content, dark, o);
    shell->setParent(parent);
    return shell;
  };
}

const QStringList kSortItems = {QStringLiteral("按提醒时间"), QStringLiteral("按创建时间"),
                                QStringLiteral("按优先级"), QStringLiteral("按标题"),
                                QStringLiteral("按分组名称"), QStringLiteral("不分组")};

class PopupScreens : public testing::TestWithParam<bool> {
 protected:
  // The page fills the window from its top-left corner and the boxes sit at fixed positions, so
  // the tests can work out expected geometry from the numbers here.
  void SetUp() override {
    dark = GetParam();
    window.resize(1000, 700);
    setThemeBrightness(&window, dark ? Brightness::dark : Brightness::light);
    page = new DemoPage(dark, &window);
    page->setGeometry(window.rect());
    topBox = appSelectBox(dark, QStringLiteral("按提醒时间"), nullptr, std::nullopt, 140, page);
    topBox->move(340, 80);
    bottomBox = appSelectBox(dark, QStringLiteral("提前 5 分钟"), nullptr, std::nullopt, 140, page);
    bottomBox->move(340, 640);
    sideBox = appSelectBox(dark, QStringLiteral("重复"), nullptr, std::nullopt, 180, page);
    sideBox->move(600, 200);
    // Created after the boxes, the layer stacks above them, since Qt puts later siblings on top.
    layer = new AnchoredPopupLayer(&store, page);
    window.show();
    testutil::drainEvents();
  }

  // The one popup once the layer has built it (the entry enters after the current event).
  QWidget* shownPopup() {
    QWidget* w = nullptr;
    // The lambda stores the widget in w as it polls. On a timeout the failure is recorded but the
    // function still returns, with null, so each caller asserts on the result before using it.
    EXPECT_TRUE(testutil::waitUntil([&] {
      return store.entries().size() == 1 && (w = layer->popupWidget(store.entries().first().popupKey)) != nullptr;
    })) << "the popup never showed";
    return w;
  }
  void shoot(const QString& name) {
    testutil::drainEvents();
    testutil::drainEvents();
    const QString path = testutil::saveScreenshot(
        QStringLiteral("popup_%1_%2").arg(name, dark ? QStringLiteral("dark") : QStringLiteral("light")), window);
    EXPECT_FALSE(path.isEmpty());
    // The entries are removed and the resulting events handled while the window and the layer
    // still exist, before the fixture is torn down.
    store.clear();
    testutil::drainEvents();
  }

  bool dark = false;
  QWidget window;
  QWidget* page = nullptr;
  AppSelectBox* topBox = nullptr;
  AppSelectBox* bottomBox = nullptr;
  AppSelectBox* sideBox = nullptr;
  AnchoredPopupStore store;
  AnchoredPopupLayer* layer = nullptr;
};

// No height hint is given, and without one a menu opens below. The expected top is the box's top,
// 80, plus its height, 28, plus the 5 px gap: 113.
TEST_P(PopupScreens, BelowMenu) {
  showAnchoredPopup(topBox, menu(kSortItems, dark), &window, store);
  QWidget* popup = shownPopup();
  ASSERT_NE(popup, nullptr);
  EXPECT_SOON_EQ(popup->geometry().topLeft(), QPoint(340, 80 + 28 + 5));
  shoot(QStringLiteral("below_menu"));
}

TEST_P(PopupScreens, AboveMenuNearTheBottomEdge) {
  QStringList items;
  for (int i = 0; i < 8; ++i) items.append(QStringLiteral("提前 %1 分钟").arg((i + 1) * 5));
  AnchoredPopupOptions o;
  // The hint is 258 px. Under the box only 700 - 640 - 28 = 32 px remain, while 640 px lie above,
  // so the menu has to flip.
  o.popupHeight = 8 * 32 + 2;
  showAnchoredPopup(bottomBox, menu(items, dark), &window, store, o);
  QWidget* popup = shownPopup();
  ASSERT_NE(popup, nullptr);
  EXPECT_TRUE(store.entries().first().above);
  EXPECT_SOON_EQ(popup->geometry().top(), 640 - o.popupHeight - 5);
  // A popup shorter than its hint would still touch the anchor but start lower, so the top of 377
  // holds only if the real height equals the hint.
  EXPECT_SOON_EQ(popup->geometry().height(), 8 * 32 + 2);
  shoot(QStringLiteral("above_menu"));
}

TEST_P(PopupScreens, SideRightPanel) {
  AnchoredPopupOptions o;
  o.sideRight = true;
  o.transparent = true;
  showAnchoredPopup(sideBox, panel(QStringLiteral("每周"), QStringLiteral("周一、周三、周五 09:00 提醒"), dark, 200),
                    &window, store, o);
  QWidget* popup = shownPopup();
  ASSERT_NE(popup, nullptr);
  // The panel starts 8 px right of the box, at 788, and ends at 988, just inside the right margin
  // at 992. A panel more than 4 px wider would no longer fit on this side.
  EXPECT_SOON_EQ(popup->geometry().topLeft(), QPoint(600 + 180 + 8, 200));
  shoot(QStringLiteral("side_right"));
}

TEST_P(PopupScreens, CentredPanel) {
  AnchoredPopupOptions o;
  o.centered = true;
  o.transparent = true;
  showAnchoredPopup(topBox,
                    panel(QStringLiteral("选择日期"), QStringLiteral("居中的面板不看锚点，放在侧栏右边的区域中间。"),
                          dark, 360),
                    &window, store, o);
  QWidget* popup = shownPopup();
  ASSERT_NE(popup, nullptr);
  EXPECT_SOON_EQ(popup->geometry().width(), 360);
  // Centred once measured.
  testutil::waitUntil([&] {
    const QPoint c = popup->geometry().center();
    return std::abs(c.x() - (316 + (1000 - 316) / 2)) <= 1 && std::abs(c.y() - 350) <= 1;
  });
  // The wait's result is not checked; the geometry is read again so that a timeout reports the
  // actual coordinates. The tolerance of 1 covers integer rounding: a 360 px wide panel at x 478
  // has its QRect centre at 657, not 658.
  const QRect g = popup->geometry();
  EXPECT_NEAR(g.center().x(), 316 + (1000 - 316) / 2, 1);
  EXPECT_NEAR(g.center().y(), 350, 1);
  shoot(QStringLiteral("centered"));
}

// Only the saving of the picture is checked here, not where the toast appears.
TEST_P(PopupScreens, Toast) {
  showCenterToast(sideBox, QStringLiteral("没有可移动到的位置"));
  shoot(QStringLiteral("toast"));
}

// Each test runs once per theme, with false as light and true as dark. The suffix becomes part of
// the test name, so the two must differ.
INSTANTIATE_TEST_SUITE_P(Themes, PopupScreens, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "dark" : "light"; });

}  // namespace
}  // namespace app::widgets

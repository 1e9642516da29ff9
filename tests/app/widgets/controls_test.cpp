// The shared controls: the tab strip's tap rule and cells, which glyph a category
// shows, and the painted check box.
#include <gtest/gtest.h>

#include <QFile>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QPainter>
#include <QSignalSpy>
#include <QSvgRenderer>
#include <QTest>

#include "app/widgets/controls/app_palette.h"
#include "app/widgets/controls/app_tab.h"
#include "app/widgets/controls/category_glyph.h"
#include "app/widgets/controls/ink_ripple.h"
#include "app/widgets/controls/rounded_checkbox.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/theme/priority_colors.h"
#include "support/qt_test_util.h"

namespace app::widgets {
namespace {

using Set = QSet<QString>;

// The prior selection matters only when the tapped value is already in it. Tapping "b" with {"a"}
// selected gives {"b"}, never both, whatever allowEmpty says. Tapping "a" again gives {} if
// allowEmpty is true and {"a"} if it is false.
TEST(AppTabTest, TapGivesTheTappedValueAloneOrEmptyWhenAllowed) {
  struct Case {
    const char* what;
    Set selected;
    QString tapped;
    bool allowEmpty;
    Set expected;
  };
  const Case cases[] = {
      {"other tab", {"a"}, "b", false, {"b"}},
      {"other tab, empty allowed", {"a"}, "b", true, {"b"}},
      {"selected tab again", {"a"}, "a", false, {"a"}},
      {"selected tab, empty allowed", {"a"}, "a", true, {}},
      {"nothing selected, empty allowed", {}, "a", true, {"a"}},
  };
  for (const Case& c : cases) EXPECT_EQ(AppTab::selectionAfterTap(c.selected, c.tapped, c.allowEmpty), c.expected) << c.what;
}

TEST(AppTabTest, ClickReportsTheNewSelectionAndShowsOnlyWhatTheOwnerPassesBack) {
  // The two passes differ in one answer only: a click on the selected cell reports an empty set
  // when allowEmpty is true and the unchanged {"solar"} otherwise. Even that unchanged selection
  // is reported, so a listener can't take the signal as proof that something changed.
  for (bool allowEmpty : {false, true}) {
    AppTab tab({{"solar", "公历"}, {"lunar", "农历"}}, {"solar"}, allowEmpty);
    // The strip is not shown or laid out here, so it takes its size by hand. The clicks aim at
    // cell centres and need those points to lie inside the widget.
    tab.resize(tab.sizeHint());
    QSignalSpy spy(&tab, &AppTab::changed);

    QTest::mouseClick(&tab, Qt::LeftButton, {}, tab.cellRect(0).center().toPoint());
    ASSERT_EQ(spy.count(), 1);
    // takeFirst also removes the recorded signal. The spy therefore stands at 0 before each next
    // action, which lets the later checks count 1 for a click and 0 for the split press and
    // release.
    EXPECT_EQ(spy.takeFirst().at(0).value<Set>(), allowEmpty ? Set{} : Set{"solar"});
    EXPECT_EQ(tab.selected(), Set{"solar"}) << "the strip keeps no selection of its own";

    QTest::mouseClick(&tab, Qt::LeftButton, {}, tab.cellRect(1).center().toPoint());
    ASSERT_EQ(spy.count(), 1);
    // No setSelected call came between the clicks, so this tap is still judged against {"solar"}.
    // Cell 1 is unselected in both passes, and allowEmpty makes no difference to it.
    EXPECT_EQ(spy.takeFirst().at(0).value<Set>(), Set{"lunar"});

    // A press on one cell released on another is no tap.
    QTest::mousePress(&tab, Qt::LeftButton, {}, tab.cellRect(0).center().toPoint());
    QTest::mouseRelease(&tab, Qt::LeftButton, {}, tab.cellRect(1).center().toPoint());
    EXPECT_EQ(spy.count(), 0);
  }
}

// A press starts the ink of the pressed cell only, spreading from the pointer and held
// while the button is down, clipped to the cell's rounded corners; after the release it
// fades. The ripples follow the cells when a selection changes their widths.
TEST(AppTabTest, APressShowsInkOnThePressedCellOnly) {
  AppTab tab({{"solar", "公历"}, {"lunar", "农历"}}, {"solar"});
  tab.resize(tab.sizeHint());
  tab.show();
  // The unselected cell is pressed first, then the selected one. Nothing passes a new selection
  // back, so "solar" stays selected throughout and the two images of a pass differ by the ink
  // alone. With two cells, 1 - i is the index of the other one.
  for (int i : {1, 0}) {
    SCOPED_TRACE(i);
    InkRipple* ink = tab.ripple(i);
    InkRipple* other = tab.ripple(1 - i);
    ASSERT_NE(ink, nullptr);
    // Cell rects are fractional and widget geometry is whole pixels. toAlignedRect rounds outwards
    // to the smallest whole rect that holds the cell, so the ripple may reach slightly past the
    // cell but never falls short of it.
    EXPECT_EQ(ink->geometry(), tab.cellRect(i).toAlignedRect());
    EXPECT_GT(ink->color().alpha(), 0);
    const QRect cell = tab.cellRect(i).toAlignedRect();
    const QPoint corner = cell.topLeft();
    const QPoint beside = QPoint(cell.left() + 4, cell.center().y());  // in the padding, no text
    // Taken before the press as the reference for both pixel checks. In the second pass it is free
    // of ink because the first pass ended by waiting until its ripple was no longer active.
    const QImage before = tab.grab().toImage();

    QTest::mousePress(&tab, Qt::LeftButton, {}, cell.center());
    EXPECT_TRUE(ink->active());
    EXPECT_FALSE(other->active());
    // The press lands in the middle of the cell while the probed pixel is 4 px from its left edge,
    // so the image has to wait for the full spread. Grabbed earlier, it could miss ink that has
    // not reached that far.
    ASSERT_TRUE(testutil::waitUntil([&] { return ink->spread() == 1.0; }));
    EXPECT_TRUE(ink->active()) << "held while pressed";
    const QImage held = tab.grab().toImage();
    EXPECT_NE(held.pixel(beside), before.pixel(beside)) << "the ink covers the cell";
    EXPECT_EQ(held.pixel(corner), before.pixel(corner)) << "clipped to the rounded corner";

    QTest::mouseRelease(&tab, Qt::LeftButton, {}, cell.center());
    // The ink outlives the release for as long as it fades, so its end is polled. The wait also
    // keeps leftovers of this ripple out of the next pass.
    ASSERT_TRUE(testutil::waitUntil([&] { return !ink->active(); }));
    EXPECT_FALSE(other->active());
  }

  // Bold text is wider: a new selection moves the second cell, and its ripple with it.
  AppTab latin({{"d", "Daily"}, {"w", "Weekly"}}, {"d"});
  const qreal left = latin.cellRect(1).left();
  latin.setSelected({"w"});
  // "Daily" loses its bold face here, so its cell narrows and the second cell moves left. The
  // change is polled because the new widths need not be in place when setSelected returns, and the
  // margin of 1 px rules out mere rounding.
  ASSERT_TRUE(testutil::waitUntil([&] { return latin.cellRect(1).left() < left - 1; }));
  for (int i : {0, 1}) EXPECT_EQ(latin.ripple(i)->geometry(), latin.cellRect(i).toAlignedRect());
}

TEST(AppTabTest, CellsSitInARowInsideTheTwoPixelInset) {
  AppTab tab({{"a", "每天"}, {"b", "每周"}, {"c", "每月"}}, {"b"});
  const QRectF first = tab.cellRect(0);
  // The inset counts once on each side: the first cell starts at (2, 2), the last ends 2 px before
  // the right edge, and the height is the cell's plus 2 + 2. Neighbouring cells share an edge
  // without a gap. Fractions are rounded up in the size hint so that the last cell is not cut. The
  // least cell width works out at 12 + 12 + 2 * 13 = 50.
  EXPECT_EQ(first.topLeft(), QPointF(2, 2));
  EXPECT_EQ(tab.cellRect(1).left(), first.right());
  EXPECT_EQ(tab.sizeHint().width(), int(std::ceil(tab.cellRect(2).right() + 2)));
  EXPECT_EQ(tab.sizeHint().height(), int(std::ceil(first.height() + 4)));
  EXPECT_GE(first.width(), 24 + 2 * 13) << "12 px inset on both sides of two 13 px characters";
}

// The stored icon is compared with the emoji seeded for that id. If it is absent, empty or exactly
// equal, the id's SVG is used, or the default SVG when the id has none; any other icon is shown as
// text. The comparison is by code units, so a wastebasket emoji without its U+FE0F selector does
// not match the seeded one that has it.
TEST(CategoryGlyphTest, ChoosesTheBuiltInSvgWhileTheSeededEmojiIsKept) {
  const QString work = QStringLiteral(":/assets/icons/work.svg");
  const QString deflt = QStringLiteral(":/assets/icons/default.svg");
  struct Case {
    const char* what;
    std::optional<QString> icon;
    std::optional<QString> id;
    CategoryGlyphChoice expected;
  };
  const Case cases[] = {
      {"preset with its seeded emoji", QStringLiteral("💼"), QStringLiteral("preset_work"), {true, work, {}}},
      {"preset without icon", std::nullopt, QStringLiteral("preset_work"), {true, work, {}}},
      {"preset with another emoji", QStringLiteral("🎯"), QStringLiteral("preset_work"), {false, {}, "🎯"}},
      {"no id, no icon", std::nullopt, std::nullopt, {true, deflt, {}}},
      {"id without SVG, no icon", std::nullopt, QStringLiteral("cat_123"), {true, deflt, {}}},
      {"id without SVG, with icon", QStringLiteral("🎯"), QStringLiteral("cat_123"), {false, {}, "🎯"}},
      {"empty icon counts as none", QString(), QStringLiteral("cat_123"), {true, deflt, {}}},
      {"seeded emoji with variation selector", QStringLiteral("🗑\uFE0F"), QStringLiteral("virtual:deleted"),
       {true, QStringLiteral(":/assets/icons/deleted.svg"), {}}},
      {"base character without the selector is another emoji", QStringLiteral("🗑"),
       QStringLiteral("virtual:deleted"), {false, {}, "🗑"}},
      {"phrase default shares the default SVG", QStringLiteral("🗂\uFE0F"), QStringLiteral("phrase_sys_default"),
       {true, deflt, {}}},
  };
  for (const Case& c : cases) {
    // The two functions take the same pair in opposite order: icon then id here, id then icon in
    // isSvgIcon. Both arguments have the same type, so the compiler accepts a swapped call.
    // Running both on each row keeps their answers in step.
    EXPECT_EQ(chooseCategoryGlyph(c.icon, c.id), c.expected) << c.what;
    EXPECT_EQ(CategoryGlyph::isSvgIcon(c.id, c.icon), c.expected.svg) << c.what;
  }
}

TEST(CategoryGlyphTest, EveryBuiltInIdHasADrawableSvgAndItsSeededEmoji) {
  const std::pair<const char*, const char*> table[] = {
      {"preset_work", "💼"},       {"preset_family", "🏡"},     {"preset_study", "📖"},
      {"preset_sport", "⚽"},       {"sys_default", "📁"},       {"doc_sys_default", "📁"},
      {"phrase_sys_default", "🗂️"}, {"sys_birthday", "🎂"},      {"sys_shutdown", "⏻"},
      {"sys_exec", "⌘"},           {"sys_chime", "🕛"},         {"virtual:recent", "📅"},
      {"virtual:completed", "✅"},  {"virtual:deleted", "🗑️"},   {"virtual:search_results", "🔍"},
  };
  CategoryGlyph probe({});  // loads the icon resources
  // The picture is not looked at; this only sends a real glyph through the paint path. With size 4
  // the glyph takes 4 * 1.3 = 5.2 px, which fits the 8 px image.
  QImage sink(8, 8, QImage::Format_ARGB32);
  QPainter painter(&sink);
  CategoryGlyph::paint(painter, {}, {std::nullopt, QStringLiteral("sys_default"), 4, {}, {}, {}}, AppTheme::light());
  painter.end();
  for (const auto& [id, emoji] : table) {
    const auto svg = builtInCategorySvg(QString::fromUtf8(id));
    // An assertion rather than an expectation, because the next line dereferences the path. A path
    // that names no resource, or a file that is not valid SVG, then shows up as an invalid
    // renderer.
    ASSERT_TRUE(svg) << id;
    EXPECT_TRUE(QSvgRenderer(*svg).isValid()) << id << " " << svg->toStdString();
    EXPECT_EQ(defaultCategoryEmoji(QString::fromUtf8(id)), QString::fromUtf8(emoji)) << id;
  }
  // Ids are matched with their case: "preset_work" has an SVG and "preset_Work" has none.
  EXPECT_FALSE(builtInCategorySvg(QStringLiteral("preset_Work")));
}

TEST(CategoryGlyphTest, SizesFollowTheOnePointThreeRule) {
  using O = CategoryGlyph::Options;
  // The side is 1.3 times the size that applies. An SVG glyph uses its own size when one is given,
  // so 20 gives 26 but 20 with an SVG size of 10 gives 13. The third case has an emoji differing
  // from the seeded one, so it is drawn as text and goes by 20 again.
  EXPECT_EQ(CategoryGlyph::extent(O{std::nullopt, QStringLiteral("sys_chime"), 20, {}, {}, {}}), QSizeF(26, 26));
  EXPECT_EQ(CategoryGlyph::extent(O{std::nullopt, QStringLiteral("sys_chime"), 20, 10, {}, {}}), QSizeF(13, 13));
  EXPECT_EQ(CategoryGlyph::extent(O{QStringLiteral("🎯"), QStringLiteral("sys_chime"), 20, 10, {}, {}}),
            QSizeF(26, 26))
      << "an emoji ignores the SVG size";
}

// Pixels of the 16 px box that are not transparent.
QImage drawCheckbox(bool checked) {
  QImage img(16, 16, QImage::Format_ARGB32);
  // QImage leaves the pixels of a new image uninitialised. Without this fill the alpha counts
  // below would read leftover memory instead of what the painter drew.
  img.fill(Qt::transparent);
  QPainter p(&img);
  RoundedCheckboxPainter::paint(p, {}, 16, checked, Qt::black);
  return img;
}

TEST(RoundedCheckboxTest, UncheckedDrawsOnlyTheOutlineCheckedAddsTheTick) {
  const QImage off = drawCheckbox(false);
  const QImage on = drawCheckbox(true);
  // The box runs from 2 to 14; its inside (4..12) stays empty unless checked.
  int insideOff = 0, insideOn = 0;
  for (int y = 4; y < 12; ++y)
    for (int x = 4; x < 12; ++x) {
      // Each comparison adds 0 or 1, so the sums count the pixels with any ink among the 8 * 8 =
      // 64 sampled. The tick has to mark more than 6 of them, a low bar that leaves room for
      // differences in antialiasing.
      insideOff += qAlpha(off.pixel(x, y)) > 0;
      insideOn += qAlpha(on.pixel(x, y)) > 0;
    }
  EXPECT_EQ(insideOff, 0);
  EXPECT_GT(insideOn, 6);
  EXPECT_GT(qAlpha(off.pixel(8, 2)), 100) << "top edge of the outline";
  // With a side of 16 the inset is 16 / 8 = 2, so column 0 lies outside the box and must stay
  // fully transparent.
  EXPECT_EQ(qAlpha(off.pixel(0, 8)), 0) << "inset by an eighth of the side";

  RoundedCheckbox box(false, Qt::red);
  EXPECT_EQ(box.size(), QSize(16, 16));
  // Qt passes mouse events over such a widget on to what lies beneath it. The box only displays
  // its state, and whoever owns the row has to handle the click and call setChecked.
  EXPECT_TRUE(box.testAttribute(Qt::WA_TransparentForMouseEvents));
  box.setChecked(true);
  EXPECT_TRUE(box.isChecked());
}

TEST(ThemeScopeTest, BrightnessReachesEveryWidgetBelowTheRoot) {
  QWidget root;
  auto* middle = new QWidget(&root);
  auto* leaf = new AppTab({{"a", "A"}}, {"a"}, false, middle);
  QWidget outside;
  EXPECT_EQ(themeOf(leaf).brightness, Brightness::light) << "light without a setting";
  // The setting is made on the root alone, yet the leaf two levels down reports it, while a widget
  // outside the tree does not. A lookup goes from the widget up through its parents to the nearest
  // one with a setting.
  setThemeBrightness(&root, Brightness::dark);
  EXPECT_EQ(themeOf(leaf).brightness, Brightness::dark);
  EXPECT_EQ(themeOf(&outside).brightness, Brightness::light);
  setThemeBrightness(middle, Brightness::light);
  EXPECT_EQ(themeOf(leaf).brightness, Brightness::light) << "the nearest setting wins";
  EXPECT_EQ(themeOf(&root).brightness, Brightness::dark);
}

// Records the brightness each ThemeChange finds the widget in.
class ThemeChangeRecorder : public QWidget {
 public:
  using QWidget::QWidget;
  // One entry for each ThemeChange received, newest last, so the size tells how often the widget
  // was told.
  std::vector<Brightness> seen;

 protected:
  void changeEvent(QEvent* event) override {
    // The brightness is read while the event is being delivered. That proves the new value is
    // already in force by then, so a handler may take its colours from themeOf straight away.
    if (event->type() == QEvent::ThemeChange) seen.push_back(themeOf(this).brightness);
    QWidget::changeEvent(event);
  }
};

TEST(ThemeScopeTest, AWidgetMovedUnderAnotherBrightnessHearsOfItWithEverythingBelowIt) {
  QWidget dark;
  setThemeBrightness(&dark, Brightness::dark);
  QWidget darkToo;
  setThemeBrightness(&darkToo, Brightness::dark);
  QWidget light;
  setThemeBrightness(&light, Brightness::light);
  QWidget unset;  // no setting: light

  // Built on its own, as the frame's pages are, then put in place.
  ThemeChangeRecorder page;
  auto* child = new ThemeChangeRecorder(&page);
  page.setParent(&dark);
  // Exactly one entry is expected. Without a parent the page counted as light, so the move under a
  // dark parent is a change, and it is announced once and not again for the child's sake.
  EXPECT_EQ(page.seen, std::vector<Brightness>{Brightness::dark});
  EXPECT_EQ(child->seen, std::vector<Brightness>{Brightness::dark}) << "the whole tree below it";

  const struct {
    QWidget* to;
    bool told;
  } moves[] = {{&darkToo, false},  // the same brightness: nothing to redo
               {&light, true}, {&unset, false}, {&dark, true}, {nullptr, true}};
  // Each move starts where the last one ended, so the expected answers depend on the order. From
  // dark to darkToo nothing changes; light is a change; unset counts as light, so it is none; dark
  // is a change again; having no parent means light, which is one more.
  for (const auto& move : moves) {
    const size_t before = page.seen.size();
    page.setParent(move.to);
    EXPECT_EQ(page.seen.size(), before + (move.told ? 1 : 0)) << (move.to ? "to a parent" : "to none");
    EXPECT_EQ(child->seen.size(), page.seen.size());
    if (move.told) EXPECT_EQ(page.seen.back(), themeOf(&page).brightness);
  }
  // A widget with a brightness of its own keeps it wherever it goes.
  page.setParent(&dark);
  setThemeBrightness(&page, Brightness::light);
  // Counted only now, since moving the page under the dark parent and giving it a setting of its
  // own may both have been announced. After that, neither the light nor the dark parent may add an
  // entry.
  const size_t before = page.seen.size();
  page.setParent(&light);
  page.setParent(&darkToo);
  EXPECT_EQ(page.seen.size(), before);
  // A parent deletes its children, and the page lives on the stack, so it is left without a parent
  // before the scope ends.
  page.setParent(nullptr);
}

// A live switch of the scheme (the application palette, then the tree's brightness, as
// the main window does it) reaches the widgets that a style sheet styles too: a scroll
// bar under a styled scroll area, a plain label under a styled page and a label with a
// palette of its own take the new scheme's colours as if they had been made in it.
TEST(ThemeScopeTest, AfterALiveSwitchWidgetsUnderAStyleSheetPaintInTheNewScheme) {
  QWidget root;
  // The rule matches the page alone, but a sheet on the root makes Qt run every widget below it
  // through its style sheet style. That changes how palettes reach those widgets, which is the
  // situation under test.
  root.setStyleSheet(QStringLiteral("QWidget#page { background: transparent; }"));
  auto* page = new QWidget(&root);
  page->setObjectName(QStringLiteral("page"));
  auto* column = new QVBoxLayout(page);
  auto* plain = new QLabel(QStringLiteral("plain"));
  auto* own = new QLabel(QStringLiteral("own"));
  QPalette ownPalette = own->palette();
  // Only the text colour is set explicitly. The other roles of this label stay inherited, which is
  // why its Window colour is later expected to come from the new scheme's palette.
  ownPalette.setColor(QPalette::WindowText, AppTheme::light().palette.textTertiary);
  own->setPalette(ownPalette);
  auto* scroll = new QScrollArea;
  scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  auto* tall = new QWidget;
  // Content 2000 px tall in an area fixed at 200 px makes sure that a vertical scroll bar is
  // needed and shown.
  tall->setFixedSize(100, 2000);
  scroll->setWidget(tall);
  scroll->setFixedHeight(200);
  for (QWidget* w : {static_cast<QWidget*>(plain), static_cast<QWidget*>(own), static_cast<QWidget*>(scroll)})
    column->addWidget(w);
  root.resize(300, 400);
  applyThemePalette(Brightness::light);
  setThemeBrightness(&root, Brightness::light);
  root.show();
  testutil::drainEvents();
  QScrollBar* bar = scroll->verticalScrollBar();
  ASSERT_TRUE(bar->isVisible());

  // The window starts out light, so each of the three steps is a real change. The return to dark
  // shows that switching also works from a state that was itself reached by a switch.
  for (Brightness b : {Brightness::dark, Brightness::light, Brightness::dark}) {
    const AppTheme& theme = AppTheme::of(b);
    SCOPED_TRACE(b == Brightness::dark ? "dark" : "light");
    applyThemePalette(b);
    setThemeBrightness(&root, b);
    const QPalette want = theme.toolkitPalette();
    // The scroll bar takes the theme's own bar (its style sheet) in the new scheme.
    EXPECT_TRUE(testutil::waitUntil([&] { return bar->styleSheet() == theme.scrollBar.verticalSheet(); }));
    EXPECT_EQ(plain->palette().color(QPalette::WindowText), want.color(QPalette::WindowText));
    // Nobody sets this label's palette again. Its text colour was the light theme's tertiary one,
    // and the switch itself has to replace it with the same colour of the new theme.
    EXPECT_EQ(own->palette().color(QPalette::WindowText), theme.palette.textTertiary);
    EXPECT_EQ(own->palette().color(QPalette::Window), want.color(QPalette::Window));
  }
  // The palette belongs to the application and would outlast this window, so later tests in the
  // same process would start with the dark one.
  restoreDesktopPalette();
}

// Every scroll bar of a themed window takes the theme's thin style as it is first shown,
// whatever built it (a list, a text box, a scroll area, one under a panel's style sheet
// that styles scroll bars its own way), and follows a switch of the scheme; a bar that was
// given a style of its own (a menu's) keeps it.
TEST(ThemeScopeTest, EveryScrollBarTakesTheThemesStyleAndFollowsASwitch) {
  QWidget root;
  auto* column = new QVBoxLayout(&root);
  auto* list = new QListWidget;
  for (int i = 0; i < 200; ++i) list->addItem(QStringLiteral("第 %1 行，一行很长很长很长很长很长很长很长很长很长很长很长的文字").arg(i));
  auto* text = new QPlainTextEdit(QString(QStringLiteral("很长的一行文字").repeated(80) + QLatin1Char('\n')).repeated(80));
  // Without wrapping, the long lines run past the right edge, which gives the text box the
  // horizontal bar that is checked below.
  text->setLineWrapMode(QPlainTextEdit::NoWrap);
  auto* panel = new QWidget;
  panel->setStyleSheet(QStringLiteral("QScrollBar:vertical { width: 12px; }"));
  auto* panelColumn = new QVBoxLayout(panel);
  auto* inPanel = new QScrollArea;
  auto* tall = new QWidget;
  tall->setFixedSize(100, 2000);
  inPanel->setWidget(tall);
  panelColumn->addWidget(inPanel);
  auto* own = new QScrollArea;
  const QString ownSheet = QStringLiteral("QScrollBar:vertical{width:9px;background:transparent;}");
  // Set before the window is shown, because bars take the theme's style at their first show. A
  // sheet that is already there is what marks this bar as having a style of its own.
  own->verticalScrollBar()->setStyleSheet(ownSheet);
  auto* tall2 = new QWidget;
  tall2->setFixedSize(100, 2000);
  own->setWidget(tall2);
  for (QWidget* w : {static_cast<QWidget*>(list), static_cast<QWidget*>(text), panel, static_cast<QWidget*>(own)}) {
    w->setFixedHeight(120);
    column->addWidget(w);
  }
  root.resize(300, 600);
  setThemeBrightness(&root, Brightness::light);
  root.show();

  const struct {
    const char* what;
    QScrollBar* bar;
  } themed[] = {{"list, vertical", list->verticalScrollBar()},     {"list, horizontal", list->horizontalScrollBar()},
                {"text box, vertical", text->verticalScrollBar()}, {"text box, horizontal", text->horizontalScrollBar()},
                {"under a panel's sheet", inPanel->verticalScrollBar()}};
  // The first pass sets the brightness the window already has, so it checks the style taken at
  // first show. The other two check real switches.
  for (Brightness b : {Brightness::light, Brightness::dark, Brightness::light}) {
    SCOPED_TRACE(b == Brightness::dark ? "dark" : "light");
    setThemeBrightness(&root, b);
    const ScrollBarStyle& style = AppTheme::of(b).scrollBar;
    for (const auto& c : themed) {
      SCOPED_TRACE(c.what);
      const bool vertical = c.bar->orientation() == Qt::Vertical;
      // Polled, since neither the bars' visibility nor their sheets need be settled right after
      // the switch. Visibility is part of the condition because a hidden bar would prove nothing
      // about the first show.
      EXPECT_TRUE(testutil::waitUntil([&] {
        return c.bar->isVisible() && c.bar->styleSheet() == (vertical ? style.verticalSheet() : style.horizontalSheet());
      }));
      EXPECT_EQ(vertical ? c.bar->width() : c.bar->height(), int(style.thickness)) << "the theme's thin bar, no arrows";
    }
    // Checked after the themed bars have taken their sheets, so a restyling that wrongly included
    // this bar would have had its turn.
    EXPECT_EQ(own->verticalScrollBar()->styleSheet(), ownSheet) << "a bar styled on its own keeps its style";
  }
}

}  // namespace
}  // namespace app::widgets

// Colours are 0xRRGGBB without alpha. A priority outside the table falls back to the row of 0 for
// the same flag: 7 with false gives 0x5F6368 and -1 with true gives 0xB8B8BC. Row 1 has one colour
// for both flags, whereas rows 0 and 2 have two.
TEST(PriorityColor, TableAndOutOfRange) {
  using app::widgets::priorityColor;
  EXPECT_EQ(priorityColor(0, true), 0xB8B8BCu);
  EXPECT_EQ(priorityColor(0, false), 0x5F6368u);
  EXPECT_EQ(priorityColor(1, false), 0x3B6EE8u) << "low is the theme's accent";
  EXPECT_EQ(priorityColor(1, true), 0x3B6EE8u);
  EXPECT_EQ(priorityColor(2, true), 0xE6C23Cu);
  EXPECT_EQ(priorityColor(2, false), 0xB8860Bu);
  EXPECT_EQ(priorityColor(4, false), 0xE53935u);
  EXPECT_EQ(priorityColor(7, false), 0x5F6368u);
  EXPECT_EQ(priorityColor(-1, true), 0xB8B8BCu);
}

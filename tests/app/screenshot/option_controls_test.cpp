/*
 * Checks the option bar of the annotation tools, its pop-up lists and the value functions behind
 * them. The bar is driven by state: the owner passes an OptionBarState, clicks and wheel turns
 * come back as callbacks with a key and a value, and the owner hands the changed state in again.
 * BarFixture plays that owner and records the callbacks. Further tests cover width, font size and
 * colour conversion, the font and size lists, and reading a style from a loosely typed map, and
 * the last one saves a picture of the controls.
 */
#include "app/modules/screenshot/options/option_panels.h"
#include "app/modules/screenshot/options/tool_options_bar.h"
#include "app/widgets/popup/popup_panel_frame.h"

#include "support/screenshot.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QTest>
#include <QWheelEvent>

using namespace app::screenshot;

namespace {

// The dot's diameter depends on the tool as well as the value: 8 gives 16 for the shape tool but 4
// for the marker.
TEST(OptionValues, SizeDotDiameters) {
  struct Case {
    AnnotationTool tool;
    double value, diameter;
  } cases[] = {
      {AnnotationTool::shape, 8, 16},  {AnnotationTool::shape, 2, 4},    {AnnotationTool::arrow, 6, 12},
      {AnnotationTool::pen, 6, 10.4},  {AnnotationTool::marker, 24, 15.2}, {AnnotationTool::marker, 8, 4},
      {AnnotationTool::mosaic, 18, 13.6}, {AnnotationTool::eraser, 12, 12},
  };
  for (const Case& c : cases) {
    const auto s = widthSettingFor(c.tool);
    ASSERT_TRUE(s);
    EXPECT_NEAR(sizeDotDiameter(*s, c.value), c.diameter, 1e-9) << annotationToolName(c.tool).toStdString();
  }
  // Text and no tool have no stroke width, so callers must be ready for an empty setting.
  EXPECT_FALSE(widthSettingFor(AnnotationTool::text));
  EXPECT_FALSE(widthSettingFor(AnnotationTool::none));
}

TEST(OptionValues, WheelStepsStayInRangeAndIgnoreHorizontalNotches) {
  // Only the sign of dy counts, and a positive one makes the width grow. The step belongs to the
  // setting: 0.5 for the pen (6 to 5.5), 1 for the eraser (6 to 7), 2 for the mosaic (6 to 8). At
  // a limit the value stays put, as the pen does at 6, and a dy of 0 changes nothing.
  struct Case {
    const char* key;
    double value, dy, expected;
  } cases[] = {
      {"penStroke", 6, 120, 6},      {"penStroke", 6, -120, 5.5},   {"mosaicBlock", 6, -120, 6},
      {"mosaicBlock", 6, 120, 8},    {"markerStroke", 24, 1, 24},   {"shapeStroke", 2, -1, 2},
      {"eraserRadius", 6, 120, 7},   {"arrowWidth", 3, 0, 3},       {"eraserRadius", 6, 0, 6},
  };
  for (const Case& c : cases) {
    const auto s = widthSettingForKey(c.key);
    ASSERT_TRUE(s) << c.key;
    EXPECT_DOUBLE_EQ(scrolledWidth(*s, c.value, c.dy), c.expected) << c.key << " " << c.value << " " << c.dy;
  }
  // The font size is not a width setting; it has its own function, tested next.
  EXPECT_FALSE(widthSettingForKey("textFontSize"));

  // The size is rounded before the step of 1: 17.6 becomes 18 and then 19. The results stay within
  // 1 to 72.
  struct SizeCase {
    double size, dy, expected;
  } sizes[] = {{72, 120, 72}, {1, -120, 1}, {17.6, 1, 19}, {18, -1, 17}, {18, 0, 18}};
  for (const SizeCase& c : sizes) EXPECT_DOUBLE_EQ(scrolledFontSize(c.size, c.dy), c.expected) << c.size << " " << c.dy;
}

TEST(OptionValues, HexTexts) {
  EXPECT_EQ(colorToHex(0xFF1E88E5), "#1E88E5");
  EXPECT_EQ(colorToHex(0xFF00000F), "#00000F");
  EXPECT_EQ(colorToHex(0x801E88E5), "#1E88E5");
  // The text is read as a plain hexadecimal number, not as CSS shorthand: FFF means 000FFF. Longer
  // input keeps its low 24 bits, so 12345678 becomes 345678, and alpha is set to FF. One leading #
  // is accepted; a second one, a space, an empty text or a number too large to hold gives no
  // colour.
  struct Case {
    const char* text;
    std::optional<QRgb> color;
  } cases[] = {
      {"FFF", 0xFF000FFF},      {"#fff", 0xFF000FFF},   {"12345678", 0xFF345678},  {"#1e88E5", 0xFF1E88E5},
      {"#zz", std::nullopt},    {"", std::nullopt},     {"#", std::nullopt},       {"##12", std::nullopt},
      {"12 34", std::nullopt},  {"FFFFFFFFFFFFFFFFFFFF", std::nullopt},            {"0", 0xFF000000},
  };
  for (const Case& c : cases) EXPECT_EQ(hexToColor(QString::fromLatin1(c.text)), c.color) << c.text;
}

// Each callback fills its own list, so a test can also prove that a gesture did not reach the
// wrong one. The bar is declared last and so destroyed first, while the lists its callbacks write
// to still exist.
struct BarFixture : ::testing::Test {
  std::vector<std::pair<std::string, engine::EncodableValue>> styles;
  std::vector<std::pair<std::string, double>> scrolls;
  std::vector<double> sizeScrolls;
  std::vector<std::string> toggles;
  std::vector<std::optional<QString>> tips;
  std::unique_ptr<ToolOptionsBar> bar;

  // May be called repeatedly in one test. Each call replaces the bar, which invalidates button
  // pointers taken from the old one, but the recorded lists are kept.
  void make(OptionVariant variant, OptionBarState state) {
    OptionBarCallbacks cb;
    cb.onStyle = [this](const std::string& k, const engine::EncodableValue& v) { styles.emplace_back(k, v); };
    cb.onScroll = [this](const std::string& k, double dy) { scrolls.emplace_back(k, dy); };
    cb.onFontSizeScroll = [this](double dy) { sizeScrolls.push_back(dy); };
    cb.onToggleArrow = [this] { toggles.push_back("arrow"); };
    cb.onToggleFont = [this] { toggles.push_back("font"); };
    cb.onToggleSize = [this] { toggles.push_back("size"); };
    cb.onHoverTip = [this](const std::optional<QString>& t, const QRect&) { tips.push_back(t); };
    bar = std::make_unique<ToolOptionsBar>(variant, cb);
    bar->setState(state);
    bar->show();
  }
  static OptionBarState stateFor(AnnotationTool tool) {
    OptionBarState s;
    s.tool = tool;
    return s;
  }
  // The event lives on the stack, so it is sent synchronously rather than posted. The angles
  // follow Qt: 120 is one notch, positive when rolled away from the user.
  static void wheel(QWidget* w, int angleY, int angleX = 0) {
    QWheelEvent e(QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(angleX, angleY), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
  }
};

TEST_F(BarFixture, EachToolShowsItsControlsAndThePaletteOnlyForColourTools) {
  // The last label of each entry must be the rightmost option button, because the position check
  // below compares the palette with that one alone.
  struct Case {
    AnnotationTool tool;
    std::vector<QString> labels;
    bool palette;
  } cases[] = {
      {AnnotationTool::shape, {"空心", "实心", "方框", "圆圈"}, true},
      {AnnotationTool::arrow, {"粗细"}, true},
      {AnnotationTool::pen, {"粗细"}, true},
      {AnnotationTool::marker, {"粗细"}, true},
      {AnnotationTool::mosaic, {"马赛克大小", "涂抹", "拉框"}, false},
      {AnnotationTool::eraser, {"粗细", "涂抹", "方框"}, false},
      {AnnotationTool::text, {"加粗", "斜体", "描边"}, true},
  };
  for (const Case& c : cases) {
    make(OptionVariant::page, stateFor(c.tool));
    for (const QString& l : c.labels) EXPECT_TRUE(bar->buttonWithLabel(l)) << l.toStdString();
    EXPECT_EQ(bar->swatches().size(), c.palette ? 20u : 0u) << annotationToolName(c.tool).toStdString();
    EXPECT_EQ(bar->moreColorButton() != nullptr, c.palette);
    EXPECT_EQ(bar->arrowButton() != nullptr, c.tool == AnnotationTool::arrow);
    EXPECT_EQ(bar->fontCombo() != nullptr, c.tool == AnnotationTool::text);
    // the palette comes last: the more-colour button is right of every option button
    if (c.palette && !c.labels.empty()) {
      EXPECT_GT(bar->moreColorButton()->x(), bar->buttonWithLabel(c.labels.back())->x());
    }
  }
  // The pin window names the mosaic size button like the other tools' width button, so a label
  // lookup has to take the variant into account.
  make(OptionVariant::pinWindow, stateFor(AnnotationTool::mosaic));
  EXPECT_TRUE(bar->buttonWithLabel("粗细"));
  EXPECT_FALSE(bar->buttonWithLabel("马赛克大小"));
}

TEST_F(BarFixture, SelectionFollowsTheStyleAndTapsReportTheNewValue) {
  OptionBarState s = stateFor(AnnotationTool::shape);
  make(OptionVariant::page, s);
  EXPECT_TRUE(bar->buttonWithLabel("空心")->selected());
  EXPECT_FALSE(bar->buttonWithLabel("实心")->selected());
  EXPECT_TRUE(bar->buttonWithLabel("方框")->selected());
  // The state is not handed back between these clicks, so both reports are measured against the
  // same initial style: outline and box.
  QTest::mouseClick(bar->buttonWithLabel("实心"), Qt::LeftButton);
  QTest::mouseClick(bar->buttonWithLabel("圆圈"), Qt::LeftButton);
  ASSERT_EQ(styles.size(), 2u);
  EXPECT_EQ(styles[0].first, "shapeFilled");
  EXPECT_EQ(styles[0].second, engine::EncodableValue(true));
  EXPECT_EQ(styles[1].first, "shapeOval");
  EXPECT_EQ(styles[1].second, engine::EncodableValue(true));
  // the owner stores the change and hands the state back: the same buttons update
  OptionButton* filled = bar->buttonWithLabel("实心");
  s.style.shapeFilled = true;
  s.style.shapeOval = true;
  bar->setState(s);
  // The same pointer is expected because setState() with an unchanged tool has to update the
  // buttons in place. Rebuilding them would leave a held pointer dangling.
  EXPECT_EQ(bar->buttonWithLabel("实心"), filled);
  EXPECT_TRUE(filled->selected());
  EXPECT_FALSE(bar->buttonWithLabel("空心")->selected());
  EXPECT_TRUE(bar->buttonWithLabel("圆圈")->selected());
  // the wheel over "空心" reports the width and does not pick the outline
  styles.clear();
  // The bar turns the sign round: Qt's -120 arrives as a positive dy, which scrolledWidth() takes
  // as growing. Rolling towards the user therefore widens the stroke.
  wheel(bar->buttonWithLabel("空心"), -120);
  ASSERT_EQ(scrolls.size(), 1u);
  EXPECT_EQ(scrolls[0].first, "shapeStroke");
  EXPECT_GT(scrolls[0].second, 0);  // rolled towards the user
  EXPECT_TRUE(styles.empty());
  // a notch with only a horizontal distance is not reported
  wheel(bar->buttonWithLabel("空心"), 0, 120);
  EXPECT_EQ(scrolls.size(), 1u);
}

TEST_F(BarFixture, TextTogglesSendTheNegationAndCombosReportTheirGestures) {
  OptionBarState s = stateFor(AnnotationTool::text);
  s.style.textBold = true;
  s.fontLabel = QStringLiteral("A very long font family name that does not fit");
  make(OptionVariant::page, s);
  // A toggle sends the opposite of the state it was given: bold was set to true and reports false,
  // while italic is off by default and reports true.
  QTest::mouseClick(bar->buttonWithLabel("加粗"), Qt::LeftButton);
  QTest::mouseClick(bar->buttonWithLabel("斜体"), Qt::LeftButton);
  ASSERT_EQ(styles.size(), 2u);
  EXPECT_EQ(styles[0], std::make_pair(std::string("textBold"), engine::EncodableValue(false)));
  EXPECT_EQ(styles[1], std::make_pair(std::string("textItalic"), engine::EncodableValue(true)));
  // The label is too long for the box, so the shown text has to end in an ellipsis, U+2026.
  EXPECT_TRUE(bar->fontCombo()->shownText().endsWith(QChar(0x2026)));
  EXPECT_EQ(bar->sizeCombo()->text(), "18");
  QTest::mouseClick(bar->fontCombo(), Qt::LeftButton);
  QTest::mouseClick(bar->sizeCombo(), Qt::LeftButton);
  EXPECT_EQ(toggles, (std::vector<std::string>{"font", "size"}));
  wheel(bar->sizeCombo(), 120);
  wheel(bar->fontCombo(), 120);  // the font box has no wheel action
  ASSERT_EQ(sizeScrolls.size(), 1u);
  // Negative for a roll away from the user, the same reversal as for widths, so scrolledFontSize()
  // makes the text smaller.
  EXPECT_LT(sizeScrolls[0], 0);
}

TEST_F(BarFixture, PaletteReportsColoursAndTheMoreColoursRequest) {
  make(OptionVariant::pinWindow, stateFor(AnnotationTool::pen));
  QTest::mouseClick(bar->swatches()[7], Qt::LeftButton);
  QTest::mouseClick(bar->moreColorButton(), Qt::LeftButton);
  ASSERT_EQ(styles.size(), 2u);
  // The colour travels as a 64-bit integer, since 0xFF1E88E5 is beyond the range of a signed
  // 32-bit one.
  EXPECT_EQ(styles[0], std::make_pair(std::string("paintColor"), engine::EncodableValue(int64_t(0xFF1E88E5))));
  // The request for more colours uses the same style callback, so the owner has to tell this key
  // apart from real style values.
  EXPECT_EQ(styles[1], std::make_pair(std::string("moreColors"), engine::EncodableValue(true)));
  // a swatch is 12 px wide with 2 px beside it; the first row starts with black, the second with white
  EXPECT_EQ(bar->swatches()[0]->color(), 0xFF000000u);
  EXPECT_EQ(bar->swatches()[10]->color(), 0xFFFFFFFFu);
  EXPECT_EQ(bar->swatches()[1]->x() - bar->swatches()[0]->x(), 16);
}

TEST_F(BarFixture, HoveringReportsTheLabelAndLeavingHidesIt) {
  make(OptionVariant::pinWindow, stateFor(AnnotationTool::eraser));
  OptionButton* box = bar->buttonWithLabel("方框");
  // Enter and leave are sent by hand, which makes the test independent of where the real pointer
  // is. An empty tip is the signal to hide.
  QEnterEvent enter(QPointF(3, 3), QPointF(3, 3), box->mapToGlobal(QPointF(3, 3)));
  QApplication::sendEvent(box, &enter);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(box, &leave);
  ASSERT_EQ(tips.size(), 2u);
  EXPECT_EQ(tips[0], QString("方框"));
  EXPECT_EQ(tips[1], std::nullopt);
}

TEST(OptionPanels, FontAndSizeListsMarkTheCurrentRow) {
  std::vector<std::optional<QString>> picked;
  // No family chosen means the default entry, which always takes row 0. Loaded families follow it,
  // so the second family is found at row 2.
  FontListPanel fonts(false, {}, std::nullopt, [&](const std::optional<QString>& f) { picked.push_back(f); });
  fonts.setFixedHeight(300);
  EXPECT_EQ(fonts.rowCount(), 1);
  EXPECT_EQ(fonts.shownName(0), "默认");
  EXPECT_EQ(fonts.currentRow(), 0);
  // the families arrive later: the open list shows them
  fonts.setFamilies({"DejaVu Sans", "Noto Sans CJK SC", "Liberation Serif"});
  fonts.setCurrent(QString("Noto Sans CJK SC"));
  EXPECT_EQ(fonts.rowCount(), 4);
  EXPECT_EQ(fonts.currentRow(), 2);
  fonts.show();
  // The list starts 4 px down and each row is 32 px high: y = 110 gives (110 - 4) / 32 = 3, the
  // third family. The next click, at y = 14, hits row 0 and reports no family rather than the text
  // of the default row.
  QTest::mouseClick(fonts.viewport(), Qt::LeftButton, {}, QPoint(50, 4 + 32 * 3 + 10));
  QTest::mouseClick(fonts.viewport(), Qt::LeftButton, {}, QPoint(50, 4 + 10));
  EXPECT_EQ(picked, (std::vector<std::optional<QString>>{QString("Liberation Serif"), std::nullopt}));

  std::vector<int> sizes;
  FontSizePanel size(false, 13, [&](int s) { sizes.push_back(s); });
  // 13 is not among the offered sizes, so no row is marked. Callers must allow for -1.
  EXPECT_EQ(size.currentRow(), -1);
  size.setCurrent(72);
  EXPECT_EQ(size.currentRow(), 14);
  size.setFixedHeight(300);
  size.show();
  // With the same row layout, y = 73 gives (73 - 4) / 32 = 2, the third row shown.
  QTest::mouseClick(size.viewport(), Qt::LeftButton, {}, QPoint(30, 4 + 32 * 2 + 5));
  EXPECT_EQ(sizes, (std::vector<int>{16}));
}

TEST(OptionPanels, StyleMapIsReadLeniently) {
  // Numbers may come as integers or doubles, and a number also serves as a flag, so 1.0 turns bold
  // on. The string "true" is not accepted as a flag and leaves the fill off. The family
  // "__default__" is read as no family at all.
  engine::EncodableMap m;
  m[std::string("shapeStroke")] = int32_t(8);
  m[std::string("markerStroke")] = 24.0;
  m[std::string("textBold")] = 1.0;
  m[std::string("shapeFilled")] = std::string("true");
  m[std::string("paintColor")] = int64_t(0xFF1E88E5);
  m[std::string("textFontFamily")] = std::string("__default__");
  m[std::string("arrowStyle")] = std::string("hollow");
  const AnnotationStyle s = optionStyleFromMap(m);
  EXPECT_DOUBLE_EQ(s.shapeStroke, 8);
  EXPECT_DOUBLE_EQ(s.markerStroke, 24);
  EXPECT_DOUBLE_EQ(s.penStroke, 3);  // missing: the default
  EXPECT_TRUE(s.textBold);
  EXPECT_FALSE(s.shapeFilled);
  EXPECT_EQ(s.paintColor, 0xFF1E88E5u);
  EXPECT_FALSE(s.textFontFamily);
  EXPECT_EQ(s.arrowStyle, ArrowStyle::hollow);
}

// Screens for people: each tool's bar in both themes, and the panels.
TEST_F(BarFixture, Screens) {
  QWidget sheet;
  // Room for seven tools at 46 px in two themes below an 8 px margin, 8 + 644 = 652, and then 480
  // px for the panels.
  sheet.setFixedSize(560, 8 + 7 * 46 * 2 + 150 + 330);
  // Created before the bars and panels, so as the oldest sibling it lies beneath them.
  auto* bg = new QWidget(&sheet);
  bg->setGeometry(sheet.rect());
  bg->setStyleSheet("background: #8A9BA8;");
  int y = 8;
  const AnnotationTool tools[] = {AnnotationTool::shape,  AnnotationTool::arrow, AnnotationTool::pen,
                                  AnnotationTool::marker, AnnotationTool::mosaic, AnnotationTool::text,
                                  AnnotationTool::eraser};
  for (bool dark : {false, true}) {
    for (AnnotationTool t : tools) {
      // Parented to the sheet, which deletes it. The callbacks stay empty because nothing is
      // clicked here.
      auto* b = new ToolOptionsBar(OptionVariant::page, {}, &sheet);
      OptionBarState s = stateFor(t);
      s.dark = dark;
      // The dark pass also fills the shape, so the picture shows both the outline and the filled
      // choice as selected.
      s.style.shapeFilled = dark;
      s.style.textBold = true;
      s.style.paintColor = dark ? 0xFF43A047 : 0xFFE53935;
      b->setState(s);
      b->move(8, y);
      y += 46;
    }
  }
  auto* arrow = optionFrame(new ArrowStylePanel(ArrowStyle::solidThin, {}), false, &sheet);
  arrow->move(8, y);
  auto* fonts = new FontListPanel(false, {"DejaVu Sans", "Noto Sans CJK SC", "Noto Serif CJK SC", "Liberation Mono",
                                          "A family whose name is far too long for the row"},
                                  QString("Noto Sans CJK SC"), {});
  fonts->setFixedHeight(300);
  optionFrame(fonts, false, &sheet)->move(90, y);
  auto* sizes = new FontSizePanel(false, 18, {});
  sizes->setFixedHeight(300);
  optionFrame(sizes, false, &sheet)->move(300, y);
  sheet.show();
  // Lets pending layout and paint events run before the sheet is captured.
  QApplication::processEvents();
  EXPECT_FALSE(testutil::saveScreenshot("screenshot_option_bars", sheet).isEmpty());
}

}  // namespace

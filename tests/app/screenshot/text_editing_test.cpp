#include "app/modules/screenshot/model/text_editing.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>

#include <cmath>

using namespace app::screenshot;

namespace {

const std::optional<QString> kTheme = QStringLiteral("Noto Sans CJK SC");

std::shared_ptr<TextAnn> textAt(const AnnotationEngine& engine, int i) {
  return std::static_pointer_cast<TextAnn>(engine.elements()[i]);
}

struct EditFixture : ::testing::Test {
  AnnotationEngine engine;
  TextEditState state;
  AnnotationStyle style;

  void typeNew(const QString& text, QPointF at = {40.4, 60.6}) {
    openNewText(state, at);
    state.buffer.insert(text);
  }
};

TEST_F(EditFixture, CommittingANewText) {
  struct Case {
    QString typed;
    std::optional<QString> stored;
  } cases[] = {
      {"", std::nullopt},
      {"  \n ", std::nullopt},
      {"  你好 world \n", QString("你好 world")},
      {"a\nb", QString("a\nb")},
  };
  for (const Case& c : cases) {
    AnnotationEngine e;
    TextEditState s;
    openNewText(s, {40.4, 60.6});
    s.buffer.insert(c.typed);
    commitTextEdit(e, s, style, 2, kTheme);
    EXPECT_FALSE(s.open());
    if (!c.stored) {
      EXPECT_EQ(e.count(), 0u);
      EXPECT_FALSE(e.canUndo());  // no history step
      continue;
    }
    ASSERT_EQ(e.count(), 1u);
    const auto t = textAt(e, 0);
    EXPECT_EQ(t->text, *c.stored);
    EXPECT_EQ(t->position, QPointF(40, 61));  // whole pixels
    EXPECT_DOUBLE_EQ(t->fontSize, 36);        // 18 logical px at k = 2
    EXPECT_EQ(t->fontFamily, kTheme);         // no family chosen: the theme's
    EXPECT_EQ(t->color, 0xFFE53935u);
  }
}

TEST_F(EditFixture, ReopeningCommittingAndEmptyingAnExistingText) {
  style.textBold = true;
  style.textFontFamily = QString("DejaVu Serif");
  typeNew("first");
  state.rotation = 0.5;
  commitTextEdit(engine, state, style, 1, kTheme);
  typeNew("second", {300, 300});
  style.textFontFamily.reset();
  style.paintColor = 0xFF1E88E5;
  commitTextEdit(engine, state, style, 1, kTheme);
  ASSERT_EQ(engine.count(), 2u);

  // reopening takes the element's settings into the page's style
  beginTextEdit(engine, state, 0, style, 2, kTheme);
  EXPECT_TRUE(state.open() && state.editingExisting);
  EXPECT_EQ(state.selectedIndex, 0);
  EXPECT_EQ(state.buffer.text, "first");
  EXPECT_EQ(style.paintColor, 0xFFE53935u);
  EXPECT_EQ(style.textFontFamily, QString("DejaVu Serif"));
  EXPECT_TRUE(style.textBold);
  EXPECT_DOUBLE_EQ(style.textFontSize, 9);  // 18 image px at k = 2
  EXPECT_DOUBLE_EQ(state.rotation, 0.5);
  // unchanged, it still takes one history step
  commitTextEdit(engine, state, style, 2, kTheme);
  EXPECT_EQ(engine.count(), 2u);
  EXPECT_EQ(state.selectedIndex, 0);  // stays selected
  engine.undo();
  EXPECT_EQ(engine.count(), 2u);
  EXPECT_EQ(textAt(engine, 0)->text, "first");

  // a text stored with the theme's family reopens with no family chosen
  beginTextEdit(engine, state, 1, style, 1, kTheme);
  EXPECT_EQ(style.textFontFamily, std::nullopt);
  EXPECT_EQ(style.paintColor, 0xFF1E88E5u);
  // emptied by the user: removed, undoably
  state.buffer.selectAll();
  state.buffer.backspace();
  commitTextEdit(engine, state, style, 1, kTheme);
  EXPECT_EQ(engine.count(), 1u);
  EXPECT_EQ(state.selectedIndex, -1);
  engine.undo();
  EXPECT_EQ(engine.count(), 2u);
}

TEST_F(EditFixture, DeleteAndValidate) {
  typeNew("kept");
  commitTextEdit(engine, state, style, 1, kTheme);
  // a new text that was never committed is discarded without a step
  typeNew("draft");
  const bool couldUndo = engine.canUndo();
  deleteTextEdit(engine, state);
  EXPECT_EQ(engine.count(), 1u);
  EXPECT_EQ(engine.canUndo(), couldUndo);
  // the delete button on a reopened text removes it
  beginTextEdit(engine, state, 0, style, 1, kTheme);
  deleteTextEdit(engine, state);
  EXPECT_EQ(engine.count(), 0u);
  EXPECT_FALSE(state.open());
  // undo brings it back; a later undo drops a selection that points at nothing
  engine.undo();
  state.selectedIndex = 0;
  validateTextSelection(engine, state);
  EXPECT_EQ(state.selectedIndex, 0);
  engine.undo();
  validateTextSelection(engine, state);
  EXPECT_EQ(state.selectedIndex, -1);
}

TEST(TextBufferTest, EditingKeys) {
  TextBuffer b;
  b.insert("ab\ncdef");
  EXPECT_EQ(b.cursor, 7);
  EXPECT_EQ(b.line(), 1);
  EXPECT_EQ(b.column(), 4);
  b.moveUp(false);
  EXPECT_EQ(b.cursor, 2);  // the line above is shorter: its end
  b.moveDown(false);
  EXPECT_EQ(b.cursor, 5);  // column 2 of the second line
  b.moveHome(true);
  EXPECT_EQ(b.selectedText(), "cd");
  b.insert("X");
  EXPECT_EQ(b.text, "ab\nXef");
  b.moveEnd(false);
  b.backspace();
  EXPECT_EQ(b.text, "ab\nXe");
  b.moveLeft(false);
  b.moveLeft(false);
  b.deleteForward();
  EXPECT_EQ(b.text, "ab\ne");
  // a character outside the basic plane is one step
  b.setText(QString::fromUtf8("a😀"));
  b.backspace();
  EXPECT_EQ(b.text, "a");
  b.setText(QString::fromUtf8("😀b"));
  b.moveHome(false);
  b.moveRight(false);
  EXPECT_EQ(b.cursor, 2);
  b.selectAll();
  b.insert("");
  EXPECT_TRUE(b.text.isEmpty());
}

TEST(TextEditorGeometry, BoxWidth) {
  const TextAnnStyle fill = textAnnTextStyle(false, std::nullopt, false, 18);
  const double space = layoutAnnotationText(" ", fill).size.width();
  // empty: the width of a space, widened; never under 80
  EXPECT_DOUBLE_EQ(textBoxWidth("", fill, 1), std::max(80.0, 1.08 * space + 24));
  EXPECT_DOUBLE_EQ(textBoxWidth("", fill, 40), 1.08 * space + 24 * 40);
  const double w = layoutAnnotationText("Hello", fill).size.width();
  EXPECT_DOUBLE_EQ(textBoxWidth("Hello", fill, 1), std::max(80.0, 1.08 * w + 24));
  // explicit line breaks: three widenings of 28 k
  const double w2 = layoutAnnotationText("Hello\nHi", fill).size.width();
  EXPECT_DOUBLE_EQ(textBoxWidth("Hello\nHi", fill, 1), std::max(80.0, 1.08 * w2 + 24 + 84));
  // a very long line is not capped: the box never wraps what the element paints on one line
  const QString longLine(300, QLatin1Char('m'));
  EXPECT_GT(textBoxWidth(longLine, fill, 1), layoutAnnotationText(longLine, fill).size.width());
}

TEST(TextEditorGeometry, FrameControlsAndTheTurningCentre) {
  const TextAnnStyle fill = textAnnTextStyle(false, std::nullopt, false, 20);
  const QPointF anchor(100, 200);
  const TextEditorRects r = textEditorRects(anchor, "Hi", fill, 2);
  EXPECT_EQ(r.frame.topLeft(), QPointF(84, 192));  // anchor - (8k, 4k)
  EXPECT_EQ(r.editor.topLeft(), QPointF(72, 180));  // anchor - (14k, 10k)
  EXPECT_DOUBLE_EQ(r.frame.height(), 30 + 16);      // one line of 1.5 x 20, plus 8k
  EXPECT_EQ(r.handleTopLeft.size(), QSizeF(56, 56));  // 28 k: 28 px on screen at 50 %
  EXPECT_EQ(r.handleBottomRight.center(), r.frame.bottomRight());
  EXPECT_EQ(r.deleteButton.center(), r.frame.topRight());
  EXPECT_EQ(r.knob, QRectF(r.frame.center().x() - 32, r.frame.top() - 56, 64, 60));
  // the centre is the stored element's centre, so the text keeps its place on commit
  TextAnn t;
  t.text = "Hi";
  t.position = anchor;
  t.fontSize = 20;
  EXPECT_NEAR(r.centre.x(), t.textBounds().center().x(), 1e-9);
  EXPECT_NEAR(r.centre.y(), t.textBounds().center().y(), 1e-9);
}

TEST(TextEditorGeometry, DragsHandlesAndKnob) {
  EXPECT_EQ(textDragDeltaToImage({3, 4}, 0), QPointF(3, 4));
  const QPointF q = textDragDeltaToImage({3, 4}, M_PI / 2);
  EXPECT_NEAR(q.x(), -4, 1e-9);
  EXPECT_NEAR(q.y(), 3, 1e-9);

  struct Case {
    double s0, h0, acc;
    std::optional<double> size;
  } cases[] = {
      {18, 40, 40, 36},           // down by the frame's height doubles
      {18, 40, -20, 9},           // the top-left handle dragged down shrinks
      {18, 40, -28, 18 * 12 / 40.0},
      {18, 40, -29, std::nullopt},  // lower than 12: no change
      {18, 0, 10, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto s = handleDragFontSize(c.s0, c.h0, c.acc);
    ASSERT_EQ(s.has_value(), c.size.has_value()) << c.acc;
    if (s) {
      EXPECT_NEAR(*s, *c.size, 1e-9);
    }
  }

  EXPECT_EQ(textEditorCursorKindAt({50, 27}, {14 + 25, 10 + 13}, 1), "text");
  EXPECT_EQ(textEditorCursorKindAt({50, 27}, {14 + 53, 10}, 1), "text");  // within 4 of the glyphs
  EXPECT_EQ(textEditorCursorKindAt({50, 27}, {14 + 55, 10}, 1), "move");
  EXPECT_EQ(textEditorCursorKindAt({50, 27}, {2, 2}, 2), "move");

  // a full circle of the pointer returns to the start rotation
  const QPointF c(100, 100);
  const double start = pointerAngle({100, 60}, c);
  double rotation = 0.3;
  for (int i = 1; i <= 36; ++i) {
    const double a = -M_PI / 2 + i * 2 * M_PI / 36;
    rotation = knobRotation(0.3, start, c + 40 * QPointF(std::cos(a), std::sin(a)), c);
  }
  EXPECT_NEAR(std::remainder(rotation - 0.3, 2 * M_PI), 0, 1e-9);
  // a quarter turn clockwise on screen
  EXPECT_NEAR(knobRotation(0, start, {140, 100}, c), M_PI / 2, 1e-9);
}

}  // namespace

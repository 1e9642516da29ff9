/*
 * Checks the annotation model without a window: first the static geometry that decides what a
 * click, a box or the eraser touches, then the engine's list of elements with its undo history.
 * The geometry tests run tables of cases, many of them placed just inside and just outside a
 * limit, and print the case's text on failure. The engine tests add, erase, undo and redo, then
 * look at the element list, the listener calls and whether a step is left in either direction.
 * Elements are held by shared pointer, which the last test depends on.
 */
#include "app/modules/screenshot/model/annotation_engine.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace app::screenshot;
using E = AnnotationEngine;

namespace {

std::shared_ptr<ShapeAnn> shape(QRectF r, bool filled = false, bool oval = false, double stroke = 2) {
  auto s = std::make_shared<ShapeAnn>();
  s->rect = r;
  s->filled = filled;
  s->oval = oval;
  s->strokeWidth = stroke;
  return s;
}

std::shared_ptr<PenAnn> pen(QVector<QPointF> pts, double stroke = 2) {
  auto p = std::make_shared<PenAnn>();
  p->points = std::move(pts);
  p->strokeWidth = stroke;
  return p;
}

// The font size is fixed, so the box depends on the string alone. The rotation is in radians.
std::shared_ptr<TextAnn> text(QString t, QPointF pos, double rotation = 0) {
  auto a = std::make_shared<TextAnn>();
  a->text = std::move(t);
  a->position = pos;
  a->fontSize = 20;
  a->rotation = rotation;
  return a;
}

}  // namespace

TEST(AnnotationGeometry, Distances) {
  EXPECT_DOUBLE_EQ(E::distToSegment({5, 5}, {0, 0}, {10, 0}), 5);
  // The nearest point is the end at 0,0, and the offset of 3 and 4 gives 5; the distance to the
  // endless line would be 4.
  EXPECT_DOUBLE_EQ(E::distToSegment({-3, 4}, {0, 0}, {10, 0}), 5);   // clamped to a
  EXPECT_DOUBLE_EQ(E::distToSegment({13, 4}, {0, 0}, {10, 0}), 5);   // clamped to b
  // There is no direction to project onto, and dividing by the squared length would divide by
  // zero, so the distance to the point itself is expected.
  EXPECT_DOUBLE_EQ(E::distToSegment({3, 4}, {0, 0}, {0, 0}), 5);     // zero-length segment
  EXPECT_DOUBLE_EQ(E::distToRect({5, 5}, QRectF(0, 0, 10, 10)), 0);
  EXPECT_DOUBLE_EQ(E::distToRect({13, 14}, QRectF(0, 0, 10, 10)), 5);
  EXPECT_DOUBLE_EQ(E::distToOvalRing({50, 0}, QRectF(0, 0, 100, 100)), 0);
  // The distance is measured to the curve, so the centre is a full radius of 50 away instead of 0
  // as in a filled area.
  EXPECT_DOUBLE_EQ(E::distToOvalRing({50, 50}, QRectF(0, 0, 100, 100)), 50);
  // An oval without width has no usable ring; the huge value keeps it out of reach of any ordinary
  // tolerance.
  EXPECT_DOUBLE_EQ(E::distToOvalRing({5, 5}, QRectF(0, 0, 0, 100)), 1e9);
}

TEST(AnnotationGeometry, RectHitSegment) {
  // Covers 10 to 20 both ways. Segments that pass through with both ends outside must count, so
  // testing the ends is not enough; the one that stops at 5,5 must not, although its extension
  // would cross the rectangle.
  const QRectF R(10, 10, 10, 10);
  struct Case { QPointF a, b; bool hit; const char* what; };
  const Case cases[] = {
      {{0, 15}, {30, 15}, true, "horizontal through"},
      {{15, 0}, {15, 30}, true, "vertical through"},
      {{0, 5}, {30, 5}, false, "horizontal above"},
      {{5, 0}, {5, 30}, false, "vertical left of it"},
      {{0, 0}, {30, 30}, true, "diagonal, no end inside"},
      {{0, 30}, {5, 0}, false, "outside"},
      {{0, 0}, {5, 5}, false, "stops short"},
      {{15, 15}, {15, 15}, true, "a point inside"},
  };
  for (const Case& c : cases) EXPECT_EQ(E::rectHitSegment(R, c.a, c.b), c.hit) << c.what;
}

TEST(AnnotationGeometry, HitTests) {
  auto arrow = std::make_shared<ArrowAnn>();
  arrow->start = {0, 0};
  arrow->end = {100, 0};
  arrow->width = 2;
  auto mosaic = std::make_shared<MosaicAnn>();
  mosaic->rect = QRectF(0, 0, 10, 10);
  auto smudge = std::make_shared<MosaicSmudgeAnn>();
  // A brush of 10 around 50,50 reaches to 55, and the margin of 6 puts the limit at 61, which
  // itself is outside.
  smudge->brushSize = 10;
  smudge->addPoint({50, 50});
  // The area covers the probed point, so the miss can only come from the kind of element.
  auto erase = std::make_shared<EraseAnn>();
  erase->path.addRect(0, 0, 100, 100);
  struct Case { AnnPtr e; QPointF p; double tol; bool hit; const char* what; };
  // Limits are exclusive: the arrow of width 2 is hit at 9.9 but not at 10, and a tolerance of 3
  // moves that limit to 13. A pen stroke is judged by its points, not by the lines between them,
  // so 50,0 misses a stroke that runs from 0 to 100.
  const Case cases[] = {
      {arrow, {50, 9.9}, 0, true, "arrow within width + 8"},
      {arrow, {50, 10}, 0, false, "arrow at width + 8"},
      {arrow, {50, 12}, 3, true, "arrow with tolerance"},
      {shape(QRectF(0, 0, 200, 200)), {100, 100}, 0, true, "inside an outlined rectangle"},
      {shape(QRectF(0, 0, 200, 200)), {207.9, 100}, 0, true, "just outside it"},
      {shape(QRectF(0, 0, 200, 200), false, true), {100, 100}, 0, false, "middle of an outlined oval"},
      {shape(QRectF(0, 0, 200, 200), false, true), {100, 3}, 0, true, "ring of an oval"},
      {shape(QRectF(0, 0, 200, 0), false, true), {100, 0}, 50, false, "degenerate oval"},
      {shape(QRectF(0, 0, 10, 10), true), {9.99, 5}, 0, true, "filled, inside"},
      {shape(QRectF(0, 0, 10, 10), true), {10, 5}, 0, false, "filled, right edge is outside"},
      {mosaic, {10, 5}, 0, false, "mosaic right edge"},
      {mosaic, {10, 5}, 1, true, "mosaic with tolerance"},
      {smudge, {60.9, 50}, 0, true, "smudge bounds + 6"},
      {smudge, {61, 50}, 0, false, "smudge beyond"},
      {pen({{0, 0}, {100, 0}}), {50, 0}, 5, false, "pen between far points"},
      {pen({{0, 0}, {100, 0}}), {5.9, 0}, 0, true, "pen near a point"},
      {erase, {50, 50}, 0, false, "eraser areas are never hit"},
  };
  for (const Case& c : cases) EXPECT_EQ(E::hitTest(*c.e, c.p, c.tol), c.hit) << c.what;
}

TEST(AnnotationGeometry, RotatedTextHitsItsTurnedBox) {
  auto t = text(QString(20, QLatin1Char('W')), {100, 100}, M_PI / 2);
  const QRectF b = t->textBounds();
  // The probes only tell the two boxes apart if the text is much longer than high. Turned by 90
  // degrees, the box reaches half its width below the centre but only half its height to the
  // sides.
  ASSERT_GT(b.width(), 3 * b.height());
  const QPointF c = b.center();
  EXPECT_TRUE(E::hitTest(*t, c + QPointF(0, b.width() / 2 - 2), 0));   // along the turned length
  EXPECT_FALSE(E::hitTest(*t, b.topLeft() + QPointF(2, 2), 0));       // a corner of the unturned box
}

TEST(AnnotationGeometry, RectOverlaps) {
  const QRectF R(10, 10, 10, 10);
  auto arrow = std::make_shared<ArrowAnn>();
  arrow->start = {0, 15};
  arrow->end = {30, 15};
  struct Case { AnnPtr e; bool hit; const char* what; };
  // The arrow and the first pen stroke follow the same line through the rectangle: the arrow is
  // tested as a segment, the pen by its points. The flat oval has height 0, which QRectF's own
  // intersects() treats as no overlap, yet it must count.
  const Case cases[] = {
      {shape(QRectF(0, 0, 10, 10)), false, "touching edges"},
      {shape(QRectF(0, 0, 10.5, 10.5)), true, "overlapping"},
      {shape(QRectF(5, 15, 200, 0), false, true), true, "degenerate oval across"},
      {arrow, true, "arrow crossing without ends inside"},
      {pen({{0, 15}, {30, 15}}), false, "pen segment without a point inside"},
      {pen({{15, 15}, {30, 15}}), true, "pen point inside"},
  };
  for (const Case& c : cases) EXPECT_EQ(E::rectOverlaps(*c.e, R), c.hit) << c.what;
}

TEST(AnnotationEngineTest, UndoKeepsFiftySteps) {
  E engine;
  for (int i = 0; i < 51; ++i) engine.addElement(shape(QRectF(i, 0, 1, 1)));
  int undos = 0;
  while (engine.canUndo()) {
    engine.undo();
    ++undos;
  }
  EXPECT_EQ(undos, 50);
  // The oldest of the 51 steps has dropped out of the history, so the first shape, with its left
  // edge at 0, can no longer be undone.
  ASSERT_EQ(engine.count(), 1u);
  EXPECT_EQ(static_cast<const ShapeAnn&>(*engine.elements()[0]).rect.left(), 0);
  for (int i = 0; i < 50; ++i) engine.redo();
  EXPECT_EQ(engine.count(), 51u);
  EXPECT_FALSE(engine.canRedo());
}

TEST(AnnotationEngineTest, FiveThousandStepsStayBounded) {
  E engine;
  for (int i = 0; i < 5000; ++i) engine.addElement(shape(QRectF(i, 0, 1, 1)));
  int undos = 0;
  while (engine.canUndo()) {
    engine.undo();
    ++undos;
  }
  EXPECT_EQ(undos, 50);
  // 5000 additions less the 50 that can be taken back.
  EXPECT_EQ(engine.count(), 4950u);
}

TEST(AnnotationEngineTest, NewStepClearsRedo) {
  E engine;
  engine.addElement(shape(QRectF(0, 0, 1, 1)));
  engine.addElement(shape(QRectF(1, 0, 1, 1)));
  engine.undo();
  EXPECT_TRUE(engine.canRedo());
  engine.addElement(shape(QRectF(2, 0, 1, 1)));
  EXPECT_FALSE(engine.canRedo());
  const auto before = engine.elements();
  engine.redo();
  EXPECT_EQ(engine.elements(), before);
}

TEST(AnnotationEngineTest, OutOfRangeChangesNothing) {
  E engine;
  int notified = 0;
  engine.addListener([&] { ++notified; });
  engine.addElement(shape(QRectF(0, 0, 1, 1)));
  ASSERT_EQ(notified, 1);
  // Undo and redo notify as well, which brings the count from 1 to 3.
  engine.undo();
  engine.redo();
  ASSERT_EQ(notified, 3);
  const bool couldUndo = engine.canUndo();
  // With one element only index 0 is valid; -1 and 1 lie just outside on either side.
  engine.removeAt(-1);
  engine.removeAt(1);
  engine.updateAt(5, shape(QRectF()));
  engine.updateAt(-1, shape(QRectF()));
  EXPECT_EQ(notified, 3);
  EXPECT_EQ(engine.count(), 1u);
  EXPECT_EQ(engine.canUndo(), couldUndo);
  EXPECT_FALSE(engine.canRedo());
  // updateAt in range notifies but takes no step
  engine.undo();
  engine.redo();
  engine.updateAt(0, shape(QRectF(5, 5, 1, 1)));
  EXPECT_FALSE(engine.canRedo());
  // One undo goes straight back past the addition. Had updateAt taken a step, this would only
  // restore the old shape and leave one element.
  engine.undo();
  EXPECT_EQ(engine.count(), 0u);
}

TEST(AnnotationEngineTest, EraseAppendsAndUndoBringsBack) {
  E engine;
  int notified = 0;
  engine.addListener([&] { ++notified; });
  engine.addElement(pen({{10, 10}, {20, 10}}));
  engine.erase({500, 500}, 10);
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(engine.count(), 1u);
  // The stroke itself stays in the list and the erased area is added after it, hence two elements;
  // undo only has to drop that area.
  engine.erase({12, 12}, 10);
  ASSERT_EQ(engine.count(), 2u);
  EXPECT_EQ(engine.elements()[1]->kind(), AnnElement::Kind::erase);
  EXPECT_TRUE(static_cast<const EraseAnn&>(*engine.elements()[1]).path.contains(QPointF(20, 12)));
  engine.undo();
  EXPECT_EQ(engine.count(), 1u);
  // the box eraser grows the box by the radius and ignores erase areas
  engine.eraseInRect(QRectF(100, 100, 10, 10), 5);
  EXPECT_EQ(engine.count(), 1u);
  // Grown by 5.5, the box starts at 25 - 5.5 = 19.5 and so takes in the pen point at x 20; ungrown
  // it would miss it. The size becomes 10 + 2 * 5.5 = 21.
  engine.eraseInRect(QRectF(25, 5, 10, 10), 5.5);
  ASSERT_EQ(engine.count(), 2u);
  EXPECT_EQ(static_cast<const EraseAnn&>(*engine.elements()[1]).path.boundingRect(), QRectF(19.5, -0.5, 21, 21));
}

TEST(AnnotationEngineTest, HitTextSkipsAndPrefersTopmost) {
  E engine;
  engine.addElement(text("under", {0, 0}));
  engine.addElement(shape(QRectF(0, 0, 100, 100), true));
  engine.addElement(text("over", {0, 0}));
  EXPECT_EQ(engine.hitText({5, 5}), 2);
  // With the top text skipped, the search passes the filled shape at index 1, though it covers the
  // point, and finds the text at 0.
  EXPECT_EQ(engine.hitText({5, 5}, 2), 0);
  EXPECT_EQ(engine.hitText({500, 500}), -1);
  E single;
  single.addElement(text("only", {0, 0}));
  EXPECT_EQ(single.hitText({5, 5}, 0), -1);
}

TEST(AnnotationEngineTest, SnapshotsShareElements) {
  E engine;
  auto m = std::make_shared<MosaicAnn>();
  m->rect = QRectF(0, 0, 10, 10);
  engine.addElement(m);
  engine.addElement(shape(QRectF(0, 0, 1, 1)));
  engine.undo();
  // Set through the test's own pointer while an undo is pending. If the history held deep copies,
  // the redo would bring back a mosaic without its image.
  m->image = QImage(1, 1, QImage::Format_ARGB32_Premultiplied);  // arrives late
  engine.redo();
  EXPECT_FALSE(static_cast<const MosaicAnn&>(*engine.elements()[0]).image.isNull());
}

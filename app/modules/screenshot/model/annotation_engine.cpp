/*
 * Edits the annotation list through whole-list snapshots and tests its elements against points and
 * boxes. Adding, removing and erasing go through commit(), which must run before the list changes
 * because it stores the state that undo() returns to. Snapshots copy pointers, not elements, so an
 * edit puts a new element into its slot and leaves the old one intact for the history. Both
 * erasers first ask the static geometry tests whether anything is touched, then append an EraseAnn
 * instead of deleting. Listeners are notified last, once the list and histories agree.
 */
#include "app/modules/screenshot/model/annotation_engine.h"

#include <cmath>

namespace app::screenshot {
namespace {

QRectF grown(const QRectF& r, double d) { return QRectF(QPointF(r.left() - d, r.top() - d), QPointF(r.right() + d, r.bottom() + d)); }

// Boxes that only share an edge do not overlap, but a zero-width box strictly inside the other
// does.
bool strictOverlap(const QRectF& a, const QRectF& r) {
  return a.right() > r.left() && r.right() > a.left() && a.bottom() > r.top() && r.bottom() > a.top();
}

double dist(const QPointF& a, const QPointF& b) { return std::hypot(a.x() - b.x(), a.y() - b.y()); }

}  // namespace

bool containsHalfOpen(const QRectF& r, const QPointF& p) {
  return r.left() <= p.x() && p.x() < r.right() && r.top() <= p.y() && p.y() < r.bottom();
}

int AnnotationEngine::addListener(Listener listener) {
  listeners_.emplace_back(nextListenerId_, std::move(listener));
  return nextListenerId_++;
}

void AnnotationEngine::removeListener(int id) {
  std::erase_if(listeners_, [id](const auto& l) { return l.first == id; });
}

void AnnotationEngine::notify() {
  // Working on a copy also means that a listener removed during this round may still be called
  // once more.
  const auto copy = listeners_;  // a listener may remove itself
  for (const auto& l : copy)
    if (l.second) l.second();
}

// Saves the list as it stands, so it must precede the change. At 50 steps the oldest snapshot is
// dropped, and redo is cleared because its states no longer follow from the new one.
void AnnotationEngine::commit() {
  stroke_.reset();  // a new step: an open stroke starts a new element
  undo_.push_back(list_);
  while (undo_.size() > kMaxUndo) undo_.pop_front();
  redo_.clear();
}

void AnnotationEngine::addElement(AnnPtr e) {
  if (!e) return;
  commit();
  list_.push_back(std::move(e));
  notify();
}

// Takes no history step and leaves redo as it is. Earlier snapshots keep the replaced element,
// since only this list's pointer changes.
void AnnotationEngine::updateAt(int index, AnnPtr e) {
  if (!e || index < 0 || std::size_t(index) >= list_.size()) return;
  list_[std::size_t(index)] = std::move(e);
  notify();
}

void AnnotationEngine::removeAt(int index) {
  if (index < 0 || std::size_t(index) >= list_.size()) return;
  commit();
  list_.erase(list_.begin() + index);
  notify();
}

void AnnotationEngine::undo() {
  stroke_.reset();
  if (undo_.empty()) return;
  redo_.push_back(list_);
  list_ = std::move(undo_.back());
  undo_.pop_back();
  notify();
}

void AnnotationEngine::redo() {
  stroke_.reset();
  if (redo_.empty()) return;
  // Pushed by hand instead of through commit(), which would clear the redo history being read
  // here.
  undo_.push_back(list_);
  while (undo_.size() > kMaxUndo) undo_.pop_front();
  list_ = std::move(redo_.back());
  redo_.pop_back();
  notify();
}

int AnnotationEngine::hitText(const QPointF& p, int skipIndex) const {
  // Walks backwards because later elements are painted on top.
  for (int i = int(list_.size()) - 1; i >= 0; --i) {
    if (i == skipIndex) continue;
    const AnnPtr& e = list_[std::size_t(i)];
    if (e && e->kind() == AnnElement::Kind::text && hitTest(*e, p, 0)) return i;
  }
  return -1;
}

void AnnotationEngine::erase(const QPointF& p, double radius) {
  bool hit = false;
  // Erase elements are passed over, so a drag across empty image adds neither an element nor a
  // history step.
  for (auto it = list_.rbegin(); it != list_.rend() && !hit; ++it)
    if (*it && (*it)->kind() != AnnElement::Kind::erase && hitTest(**it, p, radius)) hit = true;
  if (!hit) return;
  // The pointer comparison makes sure the stroke's element is still the last one; otherwise the
  // circle starts a new element and step.
  if (strokeOpen_ && stroke_ && !list_.empty() && list_.back() == stroke_) {
    // The stroke's element grows (a new element in its place: drawings never change).
    auto grown = std::make_shared<EraseAnn>(static_cast<const EraseAnn&>(*stroke_));
    grown->path.addEllipse(p, radius, radius);
    list_.back() = grown;
    stroke_ = std::move(grown);
    notify();
    return;
  }
  commit();
  auto e = std::make_shared<EraseAnn>();
  e->path.setFillRule(Qt::WindingFill);  // overlapping circles all clear
  e->path.addEllipse(p, radius, radius);
  list_.push_back(e);
  // Set after commit(), which resets stroke_; the next circle of the drag then finds this element
  // and joins it.
  if (strokeOpen_) stroke_ = std::move(e);
  notify();
}

void AnnotationEngine::beginEraseStroke() {
  strokeOpen_ = true;
  stroke_.reset();
}

void AnnotationEngine::endEraseStroke() {
  strokeOpen_ = false;
  stroke_.reset();
}

void AnnotationEngine::eraseInRect(const QRectF& r, double radius) {
  // The box is normalised first, so a drag in any direction works, and the grown box is both
  // tested and cleared.
  const QRectF R = grown(r.normalized(), radius);
  bool hit = false;
  for (const AnnPtr& e : list_)
    if (e && rectOverlaps(*e, R)) hit = true;
  if (!hit) return;
  commit();
  auto e = std::make_shared<EraseAnn>();
  e->path.addRect(R);
  list_.push_back(std::move(e));
  notify();
}

bool AnnotationEngine::hitTest(const AnnElement& e, const QPointF& p, double tol) {
  switch (e.kind()) {
    case AnnElement::Kind::text: {
      const auto& t = static_cast<const TextAnn&>(e);
      const QRectF b = t.textBounds();
      // Turning the point back by the rotation lets the test use the upright box.
      const QPointF q = t.rotation == 0 ? p : TextAnn::rotatePoint(p, b.center(), -t.rotation);
      return containsHalfOpen(grown(b, tol + 4), q);
    }
    case AnnElement::Kind::arrow: {
      const auto& a = static_cast<const ArrowAnn&>(e);
      // With width 3 and tolerance 0, points less than 11 px from the shaft line hit.
      return distToSegment(p, a.start, a.end) < a.width + 8 + tol;
    }
    case AnnElement::Kind::pen: {
      const auto& s = static_cast<const PenAnn&>(e);
      const double limit = s.strokeWidth + 4 + tol;
      // Distance is measured to the recorded points, not to the segments between them.
      for (const QPointF& q : s.points)
        if (dist(p, q) < limit) return true;
      return false;
    }
    case AnnElement::Kind::shape: {
      const auto& s = static_cast<const ShapeAnn&>(e);
      if (s.filled) return containsHalfOpen(grown(s.rect, tol), p);
      const double d = s.oval ? distToOvalRing(p, s.rect) : distToRect(p, s.rect);
      return d < s.strokeWidth + 6 + tol;
    }
    case AnnElement::Kind::mosaic:
      return containsHalfOpen(grown(static_cast<const MosaicAnn&>(e).rect, tol), p);
    case AnnElement::Kind::mosaicSmudge:
      return containsHalfOpen(grown(static_cast<const MosaicSmudgeAnn&>(e).bounds(), tol + 6), p);
    case AnnElement::Kind::erase: return false;
  }
  return false;
}

bool AnnotationEngine::rectOverlaps(const AnnElement& e, const QRectF& R) {
  switch (e.kind()) {
    case AnnElement::Kind::text: return strictOverlap(static_cast<const TextAnn&>(e).rotatedBounds(), R);
    case AnnElement::Kind::arrow: {
      const auto& a = static_cast<const ArrowAnn&>(e);
      return containsHalfOpen(R, a.start) || containsHalfOpen(R, a.end) || rectHitSegment(R, a.start, a.end);
    }
    case AnnElement::Kind::mosaicSmudge: {
      const auto& s = static_cast<const MosaicSmudgeAnn&>(e);
      if (strictOverlap(s.bounds(), R)) return true;
      for (const QPointF& q : s.points)
        if (containsHalfOpen(R, q)) return true;
      return false;
    }
    case AnnElement::Kind::pen:
      for (const QPointF& q : static_cast<const PenAnn&>(e).points)
        if (containsHalfOpen(R, q)) return true;
      return false;
    case AnnElement::Kind::mosaic: return strictOverlap(static_cast<const MosaicAnn&>(e).rect, R);
    case AnnElement::Kind::shape: return strictOverlap(static_cast<const ShapeAnn&>(e).rect, R);
    case AnnElement::Kind::erase: return false;
  }
  return false;
}

double AnnotationEngine::distToSegment(const QPointF& p, const QPointF& a, const QPointF& b) {
  const QPointF v = b - a;
  const double len2 = v.x() * v.x() + v.y() * v.y();
  // A near-zero length would make the division below meaningless, so the segment counts as a
  // single point.
  if (len2 < 1e-9) return dist(p, a);
  double t = ((p.x() - a.x()) * v.x() + (p.y() - a.y()) * v.y()) / len2;
  // Clamping keeps the nearest point on the segment instead of on its endless line.
  t = std::clamp(t, 0.0, 1.0);
  return dist(p, a + v * t);
}

// Gives 0 for a point inside the rectangle or on its edge.
double AnnotationEngine::distToRect(const QPointF& p, const QRectF& r) {
  const double dx = p.x() < r.left() ? r.left() - p.x() : (p.x() > r.right() ? p.x() - r.right() : 0);
  const double dy = p.y() < r.top() ? r.top() - p.y() : (p.y() > r.bottom() ? p.y() - r.bottom() : 0);
  return std::sqrt(dx * dx + dy * dy);
}

// An estimate: the point is scaled so that the oval becomes a unit circle, and the gap is scaled
// back by the smaller radius. For radii 20 and 10, a point 30 right of the centre gives |1.5 - 1|
// · 10 = 5. A flat oval returns a huge distance, so it is not hit at ordinary tolerances.
double AnnotationEngine::distToOvalRing(const QPointF& p, const QRectF& r) {
  const double rx = r.width() / 2, ry = r.height() / 2;
  if (rx <= 0 || ry <= 0) return 1e9;
  const QPointF c = r.center();
  const double qx = (p.x() - c.x()) / rx, qy = (p.y() - c.y()) / ry;
  return std::abs(std::sqrt(qx * qx + qy * qy) - 1) * std::min(rx, ry);
}

// Narrows the part t0..t1 of the segment that lies within the box on both axes; an empty range is
// a miss. For a box from 0 to 10 and a segment from (-5, 5) to (15, 5), x leaves 0.25..0.75 and y
// is inside throughout, so it hits.
bool AnnotationEngine::rectHitSegment(const QRectF& R, const QPointF& a, const QPointF& b) {
  const QPointF d = b - a;
  double t0 = 0, t1 = 1;
  const double mins[2] = {R.left(), R.top()}, maxs[2] = {R.right(), R.bottom()};
  const double as[2] = {a.x(), a.y()}, ds[2] = {d.x(), d.y()};
  for (int axis = 0; axis < 2; ++axis) {
    if (std::abs(ds[axis]) >= 1e-9) {
      double tA = (mins[axis] - as[axis]) / ds[axis], tB = (maxs[axis] - as[axis]) / ds[axis];
      if (tA > tB) std::swap(tA, tB);
      t0 = std::max(t0, tA);
      t1 = std::min(t1, tB);
      if (t0 > t1) return false;
    } else if (as[axis] < mins[axis] || as[axis] > maxs[axis]) {
      return false;
    }
  }
  return true;
}

}  // namespace app::screenshot

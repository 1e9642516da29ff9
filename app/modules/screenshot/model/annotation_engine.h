#pragma once
// The annotations of one annotate page: the element list in paint order, undo and
// redo histories of whole-list snapshots (at most 50 undo steps), the hit tests and
// the point and box erasers. Listeners are called synchronously after each change.

#include "app/modules/screenshot/model/ann_elements.h"

#include <deque>
#include <functional>

namespace app::screenshot {

class AnnotationEngine {
 public:
  static constexpr std::size_t kMaxUndo = 50;

  using Listener = std::function<void()>;
  int addListener(Listener listener);
  void removeListener(int id);

  AnnList elements() const { return list_; }
  std::size_t count() const { return list_.size(); }
  bool canUndo() const { return !undo_.empty(); }
  bool canRedo() const { return !redo_.empty(); }

  // One history step without a change; callers take it before updateAt when the
  // update is to be undoable.
  void commit();
  void addElement(AnnPtr e);
  void updateAt(int index, AnnPtr e);
  void removeAt(int index);
  void undo();
  void redo();

  // The topmost text element under p (skipping skipIndex), or -1.
  int hitText(const QPointF& p, int skipIndex = -1) const;
  // The point eraser: a circle of `radius` around p when it touches an element. The
  // first circle of a stroke is a new element and one history step; the further
  // circles of the same stroke join that element. Without an open stroke each circle
  // is its own step.
  void erase(const QPointF& p, double radius);
  // One drag of the point eraser: from its press to its release.
  void beginEraseStroke();
  void endEraseStroke();
  // The box eraser: appends r grown by radius when that overlaps an element.
  void eraseInRect(const QRectF& r, double radius);

  static bool hitTest(const AnnElement& e, const QPointF& p, double tolerance);
  static bool rectOverlaps(const AnnElement& e, const QRectF& r);
  static double distToSegment(const QPointF& p, const QPointF& a, const QPointF& b);
  static double distToRect(const QPointF& p, const QRectF& r);
  static double distToOvalRing(const QPointF& p, const QRectF& r);
  static bool rectHitSegment(const QRectF& r, const QPointF& a, const QPointF& b);

 private:
  void notify();

  AnnList list_;
  bool strokeOpen_ = false;
  std::shared_ptr<const AnnElement> stroke_;  // the open stroke's element, once it has one
  std::deque<AnnList> undo_;
  std::deque<AnnList> redo_;
  std::vector<std::pair<int, Listener>> listeners_;
  int nextListenerId_ = 1;
};

// Half-open containment: left <= x < right and top <= y < bottom.
bool containsHalfOpen(const QRectF& r, const QPointF& p);

}  // namespace app::screenshot

#pragma once
// Keeps a scroll area's vertical bar at a place that depends on the content's layout
// until the bar's range can hold it. A view whose content was just replaced updates its
// range later (a text document reports its new size on a later turn), so a value set at
// once may be cut to the old range. The keeper sets the value at once and again at each
// change of the range, asking for the place anew each time, and lets go once the bar
// stands at it, when the user acts meanwhile (the wheel, a drag or click on the bar, a
// key or a click in the view) or when the owner drops it (say, the text was edited).

#include <QObject>
#include <QPointer>

#include <functional>

class QAbstractScrollArea;
class QScrollBar;

namespace app::widgets {

class ScrollKeeper : public QObject {
  Q_OBJECT
 public:
  // Owned by `area`.
  explicit ScrollKeeper(QAbstractScrollArea* area);

  // Scrolls to `wanted()` now and keeps doing so at each range change until reached.
  // A later keep() replaces the earlier place.
  void keep(std::function<int()> wanted);
  // Gives up a place not reached yet.
  void drop();
  bool pending() const { return bool(wanted_); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void apply();

  QPointer<QAbstractScrollArea> area_;
  std::function<int()> wanted_;
};

}  // namespace app::widgets

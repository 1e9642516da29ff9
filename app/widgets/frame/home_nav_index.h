#pragma once
// The navigation index of the main window: which page the frame shows (0 = the home
// board). The frame reads and writes it; other modules write it to switch the page.
// One per main engine.

#include <QObject>

namespace app::frame {

class HomeNavIndex : public QObject {
  Q_OBJECT
 public:
  explicit HomeNavIndex(QObject* parent = nullptr) : QObject(parent) {}

  int value() const { return value_; }
  // Announces a change only when the value differs: setting the current index again
  // leaves the page as it is.
  void set(int index);

 signals:
  void changed(int index);

 private:
  int value_ = 0;
};

}  // namespace app::frame

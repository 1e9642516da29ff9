#pragma once
// The link menu shown while the pointer rests on a link (open, edit, copy, remove) and
// the link input popup ("文本", "链接地址", "取消", "确定").

#include <QFrame>
#include <QRectF>
#include <QSizeF>

class QLineEdit;
class QPushButton;
class QToolButton;

namespace app::widgets::editor {

class LinkHoverMenu : public QFrame {
  Q_OBJECT
 public:
  explicit LinkHoverMenu(QWidget* parent);
  QToolButton* button(int index) const { return buttons_[index]; }  // open, edit, copy, remove

  // Where the 156 x 36 menu goes for a link box in a layer of the given size.
  static QRectF placement(const QRectF& linkBox, const QSizeF& layer);

 signals:
  void openRequested();
  void editRequested();
  void copyRequested();
  void removeRequested();
  void hovered(bool inside);

 protected:
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  void paintEvent(QPaintEvent*) override;
  void changeEvent(QEvent* event) override;

 private:
  void restyle();
  QToolButton* buttons_[4] = {};
};

class LinkInputPopup : public QFrame {
  Q_OBJECT
 public:
  LinkInputPopup(const QString& text, const QString& url, QWidget* parent = nullptr);
  QLineEdit* textField() const { return text_; }
  QLineEdit* urlField() const { return url_; }
  QPushButton* okButton() const { return ok_; }
  // Shows the popup below the anchor (above it when there is no room).
  void popupAt(QWidget* anchor);

 signals:
  void accepted(const QString& text, const QString& url);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void restyle();
  void refresh();
  void tryAccept();
  QLineEdit* text_ = nullptr;
  QLineEdit* url_ = nullptr;
  QPushButton* ok_ = nullptr;
};

}  // namespace app::widgets::editor

#pragma once
// The image size menu: width and height fields that keep the picture's aspect ratio and
// the presets 25 %, 50 %, 75 % and 100 % of the picture's natural width. Only the width
// is committed, as a fraction of the available width: on Enter (which then closes the
// menu), when the focus leaves both fields, and by a preset (which closes it too).

#include <QFrame>
#include <QSizeF>
#include <functional>
#include <optional>

class QLineEdit;
class QAbstractButton;

namespace app::widgets::editor {

class ImageSizeMenu : public QFrame {
  Q_OBJECT
 public:
  ImageSizeMenu(QSizeF display, std::optional<QSizeF> natural, double availableWidth, bool dark,
                std::function<void(double fraction)> onCommit, std::function<void()> onClose,
                QWidget* parent = nullptr);

  QLineEdit* widthField() const { return width_; }
  QLineEdit* heightField() const { return height_; }
  QAbstractButton* preset(int index) const { return presets_[index]; }  // 25, 50, 75, 100
  void commitCurrent();

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void syncOther(bool widthChanged);
  void applyPercent(int percent);
  // After Enter or a preset: nothing more is committed (the focus leaving the closing
  // menu included).
  void finish();

  QSizeF display_;
  std::optional<QSizeF> natural_;
  double available_;
  bool dark_;
  std::function<void(double)> onCommit_;
  std::function<void()> onClose_;
  QLineEdit* width_ = nullptr;
  QLineEdit* height_ = nullptr;
  QAbstractButton* presets_[4] = {};
  bool syncing_ = false;
  bool closed_ = false;
};

}  // namespace app::widgets::editor

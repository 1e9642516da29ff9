#pragma once
// The shared panels of the reminder pickers: the row that opens a sub panel, the sub
// panel header, the half-hour time list with its custom entry, the lead-time list and
// the plain choice lists.

#include "app/modules/alarm/models/repeat_type.h"

#include <QFrame>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QLineEdit;
class QListWidget;
class QPushButton;
class QTimer;

namespace app::widgets {
class ScrollKeeper;
}

namespace app::alarm::editing {

class ConfigRow : public QWidget {
  Q_OBJECT

 public:
  ConfigRow(const QString& label, const QString& value, bool active, std::function<void()> onTap,
            QWidget* parent = nullptr);
  QSize sizeHint() const override { return {300, 38}; }
  void setOnTap(std::function<void()> onTap) { onTap_ = std::move(onTap); }
  const QString& label() const { return label_; }
  const QString& value() const { return value_; }
  bool active() const { return active_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QString label_, value_;
  bool active_;
  std::function<void()> onTap_;
};

// A panel frame with a sub header (back arrow and title).
QFrame* subPanelFrame(const QString& title, std::function<void()> onBack, QWidget* parent);

class TimeListPanel : public QFrame {
  Q_OBJECT

 public:
  TimeListPanel(const std::optional<QString>& value, std::function<void()> onBack,
                std::function<void(const QString&)> onSelect, QWidget* parent = nullptr);
  QListWidget* list() const { return list_; }
  QLineEdit* hourField() const { return hour_; }
  QLineEdit* minuteField() const { return minute_; }
  QPushButton* customButton() const { return apply_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void scheduleClamp(QLineEdit* field, QTimer* timer, int max);
  void applyCustom();
  std::optional<QString> value_;
  std::function<void(const QString&)> onSelect_;
  QListWidget* list_;
  app::widgets::ScrollKeeper* scrollKeeper_ = nullptr;
  QLineEdit* hour_;
  QLineEdit* minute_;
  QPushButton* apply_;
  QTimer* hourTimer_;
  QTimer* minuteTimer_;
};

// A list panel of (value, label) rows with a check mark on the current one; `divider`
// puts a 1 px line under the header.
QFrame* choiceListPanel(const QString& title, const std::vector<std::pair<QString, QString>>& options,
                        const QString& value, std::function<void()> onBack,
                        std::function<void(const QString&)> onSelect, QWidget* parent = nullptr,
                        int maxListHeight = 300, bool divider = false);
QFrame* advanceListPanel(int value, RepeatType type, std::function<void()> onBack,
                         std::function<void(int)> onSelect, QWidget* parent = nullptr);
QFrame* calendarListPanel(const QString& value, std::function<void()> onBack,
                          std::function<void(const QString&)> onSelect, QWidget* parent = nullptr);

}  // namespace app::alarm::editing

#pragma once
// Two app-wide selection requests: the task the reminders page should select and the
// document the documents page should select. Other screens set one together with the
// navigation index; the target page reads and clears it.

#include <QObject>
#include <QString>
#include <optional>

namespace app::gate {

class PendingNavSelection : public QObject {
  Q_OBJECT
 public:
  explicit PendingNavSelection(QObject* parent = nullptr) : QObject(parent) {}

  const std::optional<QString>& taskId() const { return taskId_; }
  const std::optional<QString>& docId() const { return docId_; }
  void setTaskId(std::optional<QString> id);
  void setDocId(std::optional<QString> id);
  // Reads and clears.
  std::optional<QString> takeTaskId();
  std::optional<QString> takeDocId();

 signals:
  void taskIdChanged();
  void docIdChanged();

 private:
  std::optional<QString> taskId_;
  std::optional<QString> docId_;
};

}  // namespace app::gate

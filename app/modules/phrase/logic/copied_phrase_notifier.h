#pragma once
// CopiedPhraseNotifier: the id of the phrase just copied, shown as a mark on its card
// for 1200 ms. A newer copy moves the mark and restarts the time.

#include <QObject>
#include <QString>
#include <QTimer>

#include <optional>

namespace app::phrase {

class CopiedPhraseNotifier : public QObject {
  Q_OBJECT

 public:
  static constexpr int kMarkMs = 1200;

  explicit CopiedPhraseNotifier(QObject* parent = nullptr);

  const std::optional<QString>& state() const { return state_; }
  void flash(const QString& phraseId);

 signals:
  void changed();

 private:
  std::optional<QString> state_;
  QTimer timer_;
};

}  // namespace app::phrase

#pragma once
// MediaHolds: the media references that something open can still bring back into a
// stored content — an editor (its text and its undo history hold every picture it has
// shown since it opened) or a save on its way to the database. A file held here is
// never deleted, nor its row, nor its server copy; when the last hold of a reference
// ends, the released handler is told, so that the file goes then if no stored content
// names it either.
//
// The holds belong to the content of the database that is open. When it is left (quit,
// logout, account switch), endAll() ends every hold open then at once: what they held
// is that database's to sweep, and their later add() and end() (the editors go with the
// pages, after the database changed) hold and release nothing.
//
// Thread-safe: holds are taken and ended on any thread, and the database worker asks
// isHeld() inside its transactions. The released handler runs on the thread that ended
// the hold.

#include <QFuture>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace app::media {

class MediaHolds : public std::enable_shared_from_this<MediaHolds> {
 public:
  using Released = std::function<void(const QStringList& refs)>;

  // One holder's references; they only grow until the hold ends (destruction or end()).
  class Hold {
   public:
    Hold() = default;
    explicit Hold(std::shared_ptr<MediaHolds> holds);
    Hold(Hold&& other) noexcept;
    Hold& operator=(Hold&& other) noexcept;
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    ~Hold();

    void add(const QSet<QString>& refs);
    void add(const QString& ref) { add(QSet<QString>{ref}); }
    void end();
    bool active() const { return holds_ != nullptr; }

   private:
    std::shared_ptr<MediaHolds> holds_;
    quint64 generation_ = 0;  // of the holds it was opened among
    QSet<QString> refs_;
  };

  static std::shared_ptr<MediaHolds> create() { return std::shared_ptr<MediaHolds>(new MediaHolds()); }

  Hold open() { return Hold(shared_from_this()); }
  bool isHeld(const QString& ref) const;
  // A copy of every held reference.
  QSet<QString> held() const;
  void setReleasedHandler(Released handler);
  // Ends every hold open now without telling the released handler, and answers every
  // reference they held. Holds opened afterwards count as before.
  QSet<QString> endAll();

 private:
  MediaHolds() = default;
  quint64 generation() const;
  void take(const QSet<QString>& refs, quint64 generation);
  void drop(const QSet<QString>& refs, quint64 generation);

  mutable QMutex mutex_;
  QHash<QString, int> counts_;  // of the holds opened since the last endAll()
  quint64 generation_ = 0;      // how many times endAll() ran
  Released released_;
};

// Holds `refs` until `work` has finished (done or failed) and answers `work`.
QFuture<void> heldUntilDone(const std::shared_ptr<MediaHolds>& holds, const QSet<QString>& refs, QFuture<void> work);

}  // namespace app::media

#pragma once
// HomeCardContent: what a card shows for its source. Schedule, document and phrase
// cards show a painted list of their entries (HomeEntryList); the tools card shows the
// tools grid; folder and desktop cards show the folder icon grid the canvas makes
// (an empty body without one).
//
// HomeEntryList rows: 36 px high (44 with a subtitle), 6 px apart, inset 8 at the
// sides; a leading check box (schedule) or glyph, the title, and the copied mark
// "✓已复制" on the phrase just copied. Outside edit mode a row shows the hover fill
// and a click runs the card's tap action; in edit mode rows neither highlight nor
// react and the list does not scroll, but a schedule row's check box still ticks:
// ticked at once, the task is marked done 300 ms later.

#include "app/core/database/tables.h"
#include "app/modules/home/data/home_types.h"
#include "app/modules/home/logic/home_entries.h"

#include <QAbstractScrollArea>
#include <QByteArray>
#include <QFuture>
#include <QPointer>
#include <QSet>

#include <functional>
#include <optional>
#include <vector>

namespace app::home {

class HomeState;

// What the card contents do with a click, provided by the page owner.
struct HomeCardActions {
  std::function<void(const QString& taskId)> openTask;
  std::function<void(const QString& docId)> openDoc;
  std::function<void(const QString& phraseId)> copyPhrase;
  std::function<void(const QString& taskId)> markTaskDone;
  std::function<void(const QString& target, QWidget* context)> runTool;
  // The PNG icon of a tool's icon key (see toolIconKey), or none; empty: the tools
  // show their emoji.
  std::function<QFuture<std::optional<QByteArray>>(const QString& iconKey)> toolIcon;
  // The id of the phrase just copied (none: no mark).
  std::function<std::optional<QString>()> copiedPhraseId;
};

inline constexpr int kTaskTickMs = 300;

class HomeEntryList : public QAbstractScrollArea {
  Q_OBJECT
 public:
  enum class Kind { schedule, doc, phrase };
  HomeEntryList(Kind kind, const HomeCardActions& actions, QWidget* parent = nullptr);

  void setEntries(std::vector<HomeEntry> entries);
  const std::vector<HomeEntry>& entries() const { return entries_; }
  void setInteractive(bool interactive);
  bool interactive() const { return interactive_; }
  // The copied mark may have moved.
  void refreshMarks() { viewport()->update(); }

  // Geometry of a row and its check box in viewport coordinates (for tests).
  QRect rowRect(int index) const;
  QRect checkboxRect(int index) const;
  bool isTicked(const QString& id) const { return ticked_.contains(id); }
  QString emptyText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  int rowAt(QPoint viewportPos) const;
  int rowTop(int index) const;
  int rowHeight(int index) const;
  void updateScroll();
  void tick(const QString& taskId);

  Kind kind_;
  HomeCardActions actions_;
  std::vector<HomeEntry> entries_;
  bool interactive_ = true;
  int hovered_ = -1;
  int pressed_ = -1;
  QSet<QString> ticked_;
};

// The content widget of a card (see above).
QWidget* makeHomeCardContent(const db::HomeCard& card, HomeSource source, HomeState& state,
                             const HomeCardActions& actions,
                             const std::function<QWidget*(const db::HomeCard&, QWidget*)>& folderGrid,
                             QWidget* parent);

}  // namespace app::home

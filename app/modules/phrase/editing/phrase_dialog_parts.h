#pragma once
// What the phrase dialogs are made of: the lists they follow (the live categories,
// groups and phrases of the DAO, re-read after every change), their card (rounded
// 10 px on the card colour, a fixed width, an h1 title) and their failure snack bar.

#include "app/core/database/app_database.h"
#include "app/core/database/tables.h"
#include "app/widgets/gate/snack_bar.h"

#include <QLabel>
#include <QObject>
#include <QWidget>

#include <exception>
#include <memory>
#include <vector>

namespace app::phrase {
class PhraseDao;
}

namespace app::phrase::editing {

class PhraseLists : public QObject {
  Q_OBJECT

 public:
  // Without a DAO the lists stay empty and never count as loaded.
  PhraseLists(const std::shared_ptr<PhraseDao>& dao, QObject* parent);

  const std::vector<db::PhraseCategory>& categories() const { return categories_; }
  const std::vector<db::PhraseGroup>& groups() const { return groups_; }
  const std::vector<db::Phrase>& phrases() const { return phrases_; }
  // All three lists have arrived once.
  bool loaded() const { return loaded_ == 7; }

 signals:
  void changed();

 private:
  std::vector<db::PhraseCategory> categories_;
  std::vector<db::PhraseGroup> groups_;
  std::vector<db::Phrase> phrases_;
  int loaded_ = 0;
  std::vector<db::WatchHandle> watches_;
};

// A snack bar over the window of `context` showing `text`: the dialogs' one by default,
// the editor's own (a shorter notice) with its name.
struct PhraseSnackLook {
  const char* objectName = "phraseDialogSnackBar";
  int showMs = widgets::SnackBar::kShowMs;
  int maxLines = widgets::SnackBar::kMaxLines;
};
void showPhraseDialogSnack(QWidget* context, const QString& text, const PhraseSnackLook& look = {});
// A dialog's write failed: the message of a refused one (a row it names is gone, as
// "常用语分类不存在") in the snack bar; any other error goes to the log as
// "[PHRASE] <what> failed: …".
void reportPhraseWriteFailure(QWidget* context, const char* what, std::exception_ptr error);

class PhraseDialogCard : public QWidget {
  Q_OBJECT

 public:
  // `height` 0: as high as the content.
  PhraseDialogCard(int width, int height, QWidget* parent);
  QSize sizeHint() const override;

 protected:
  // The title in the h1 style and the theme's primary text colour (also after a switch
  // of the theme).
  QLabel* makeTitle(const QString& text);
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void colourTitle();

  int width_;
  int height_;
  QLabel* title_ = nullptr;
};

}  // namespace app::phrase::editing

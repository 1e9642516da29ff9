#pragma once
// ImageRefHolder: keeps every stored picture an editor has shown since it opened, while
// the editor lives. Its undo and redo can bring back a picture that a save has already
// stopped naming, so the picture's file, row and server copy stay until the editor goes
// (MediaHolds decides then). Made a child of the editor, it reads the pictures of the
// text the editor holds now and of every text that comes in later (a load, a paste, an
// undo).

#include <QObject>
#include <memory>

#include "app/core/media/media_holds.h"

class QTextDocument;
class QTextEdit;

namespace app::widgets::editor {

class ImageRefHolder : public QObject {
  Q_OBJECT
 public:
  ImageRefHolder(QTextEdit* editor, std::shared_ptr<media::MediaHolds> holds);

 private:
  void take(const QTextDocument& doc, int from, int length);

  media::MediaHolds::Hold hold_;
};

}  // namespace app::widgets::editor

#include "app/core/foundation/text_cut.h"

#include <QTextBoundaryFinder>

namespace app {

QString cutText(const QString& text, int maxChars) {
  QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
  qsizetype cut = 0;  // the end of the last character kept
  int count = 0;
  while (clusters.toNextBoundary() != -1) {
    if (++count > maxChars) return text.left(cut) + QStringLiteral("…");
    cut = clusters.position();
  }
  return text;
}

}  // namespace app

/*
 * Adds the image references found in an editor's document to a hold: those of the whole document
 * at construction, then those in each range that contentsChange reports as added. Removed text is
 * ignored, so a reference once taken is not given back here.
 */
#include "app/widgets/editor/media/image_ref_holder.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>

#include "app/widgets/editor/rich_doc_adapter.h"

namespace app::widgets::editor {

ImageRefHolder::ImageRefHolder(QTextEdit* editor, std::shared_ptr<media::MediaHolds> holds)
    : QObject(editor), hold_(holds ? holds->open() : media::MediaHolds::Hold()) {
  QTextDocument* doc = editor->document();
  take(*doc, 0, doc->characterCount());
  connect(doc, &QTextDocument::contentsChange, this, [this, doc](int from, int, int added) { take(*doc, from, added); });
}

void ImageRefHolder::take(const QTextDocument& doc, int from, int length) {
  if (!hold_.active() || length <= 0) return;
  const int end = from + length;
  QSet<QString> refs;
  for (QTextBlock block = doc.findBlock(from); block.isValid() && block.position() < end; block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      // Keeps fragments that overlap from..end: with from 10 and length 5, one at 8 of length 2
      // ends at 10 and is skipped, while one at 14 counts.
      if (!fragment.isValid() || fragment.position() + fragment.length() <= from || fragment.position() >= end) continue;
      const QTextCharFormat format = fragment.charFormat();
      if (!format.hasProperty(prop::imageRef)) continue;
      const QString ref = format.stringProperty(prop::imageRef);
      if (!ref.isEmpty()) refs.insert(ref);
    }
  }
  hold_.add(refs);
}

}  // namespace app::widgets::editor

#pragma once
// Draws the inline images of a reminder pop-up's read-only detail: the image objects the
// editor puts into its document (their data URIs inline), sized by the pop-up's own rules
// (detailImageDisplaySize), turned by quarter turns, with rounded corners for "rounded"
// and the caption centred one line below. An image without a data URI, or one that does
// not decode, is a 20 x 20 square.
//
// Natural sizes come from the size the document stored or from the image header bytes
// and stay known for the life of the pop-up (the decoder corrects a header's size). Pictures are decoded on a worker thread at the width imageDecodeBucket gives
// for the display width; while one decodes, the last picture of the same image (any
// width) is scaled, or the box stays empty.

#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSize>
#include <QSizeF>
#include <QTextObjectInterface>
#include <optional>

class QTextEdit;

namespace app::widgets::editor {
struct InlineImageView;
}

namespace app::alarm {

class ReminderDetailImages : public QObject, public QTextObjectInterface {
  Q_OBJECT
  Q_INTERFACES(QTextObjectInterface)

 public:
  // Becomes the handler of the inline images of `view`'s document and lays them out anew.
  explicit ReminderDetailImages(QTextEdit* view);
  ~ReminderDetailImages() override;

  QSizeF intrinsicSize(QTextDocument* doc, int posInDocument, const QTextFormat& format) override;
  void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* doc, int posInDocument,
                  const QTextFormat& format) override;

  void setDark(bool dark);

  struct Geometry {
    QSizeF picture;          // as shown (turned)
    QSizeF total;            // picture and caption line
    bool placeholder = false;  // the 20 x 20 square
  };
  Geometry geometryOf(const widgets::editor::InlineImageView& image);
  std::optional<QSize> naturalSizeOf(const widgets::editor::InlineImageView& image);

  // Waits for the decodes in flight and delivers them (tests).
  void waitForDecodes();

 private:
  const QImage* picture(const widgets::editor::InlineImageView& image, int bucket);
  void onDecoded(const QString& key, const QString& cacheKey, const QImage& image, QSize natural);
  void relayout();

  QPointer<QTextEdit> view_;
  bool dark_ = false;
  QHash<QString, QSize> naturalSizes_;  // image key (one per data URI) -> natural size
  QHash<QString, QImage> pictures_;     // "<key>|<bucket>" -> picture
  QHash<QString, QString> lastOf_;      // image key -> its last decoded picture
  QSet<QString> pending_;
  QSet<QString> failed_;
  QSet<QString> fromHeader_;  // natural sizes read by the header scan
  int running_ = 0;
};

}  // namespace app::alarm

#pragma once
// The floating toolbar over the selected image of an editor: rotate a quarter turn
// counter-clockwise, the size menu ("宽高"), the caption dialog ("描述"), the alignment
// picker ("对齐") and the style picker ("样式"). It is an entry of the page's popup
// list tagged "imageToolbar" that stands 10 above the picture's top-left corner; it
// follows the image when the document scrolls, hides while the image is out of view or
// too close to the top of the view (the image stays selected) and shows again when a
// scroll brings it back, and is placed again 120 ms after the last resize step or
// alignment change. It closes with the selection.
//
// Construct one per editor next to its EditorMedia: `new ImageToolbar(media, popups)`.

#include <QAbstractButton>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>

namespace app::widgets {
class AnchoredPopupStore;
}

namespace app::widgets::editor {

class EditorMedia;
class ToolbarButton;

// The row of five buttons with dividers between them.
class ImageToolbarRow : public QWidget {
  Q_OBJECT
 public:
  explicit ImageToolbarRow(QWidget* parent = nullptr);
  // rotate, size, caption, align, style
  QAbstractButton* button(int index) const;

 signals:
  void rotateClicked();
  void sizeClicked(QWidget* button);
  void captionClicked();
  void alignClicked(QWidget* button);
  void styleClicked(QWidget* button);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QList<QAbstractButton*> buttons_;
};

class ImageToolbar : public QObject {
  Q_OBJECT
 public:
  static constexpr const char* kToolbarTag = "imageToolbar";
  static constexpr const char* kSizeMenuTag = "imageSizeMenu";

  ImageToolbar(EditorMedia* media, AnchoredPopupStore* popups);
  // The toolbar and its size menu leave the page's popup list with the editor.
  ~ImageToolbar() override;

  // Called before the rotate, caption, alignment and style buttons act (the editor frame
  // closes its context menu there).
  void setBeforeAction(std::function<void()> hook) { beforeAction_ = std::move(hook); }

  bool isShown() const;
  bool sizeMenuOpen() const;
  // Shows (or places again) the toolbar for the selected image.
  void open();
  // Closes the toolbar and every popup opened after it.
  void close();
  void closeSizeMenu();
  ImageToolbarRow* row() const { return row_; }
  double toolbarHeight() const { return toolbarHeight_; }

  // The buttons' actions (`button` anchors the menu that opens).
  void rotate();
  void toggleSizeMenu(QWidget* button);
  void promptCaption();
  void pickAlignment(QWidget* button);
  void pickStyles(QWidget* button);
  // Places the toolbar again 120 ms after the last call.
  void scheduleReanchor();

 signals:
  // The caption dialog closed (tests).
  void captionDialogFinished();

 private:
  std::optional<QRectF> imageGlobalRect() const;
  std::optional<QRectF> viewGlobalRect() const;
  QPointF fallbackAnchor() const;
  void onScroll();
  void applyScroll();
  void measure();

  QPointer<EditorMedia> media_;
  QPointer<AnchoredPopupStore> popups_;
  QPointer<ImageToolbarRow> row_;
  quint64 toolbarKey_ = 0;
  double toolbarHeight_ = 40;
  QTimer reanchor_;
  bool scrollCheckPending_ = false;
  std::function<void()> beforeAction_;
};

}  // namespace app::widgets::editor

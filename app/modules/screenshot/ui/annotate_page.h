#pragma once
// The page of the annotate phase: the capture fitted to the window (or, in pin mode, a
// pinned image at its zoom), the selected region with its frame and eight handles,
// the annotations, the tool row next to the selection, and the finishing actions.
// The image and the committed annotations are cached as layers; a pointer move
// repaints only the element being drawn.

#include "app/modules/screenshot/model/annotation_engine.h"
#include "app/modules/screenshot/model/annotation_style.h"
#include "app/modules/screenshot/model/page_geometry.h"
#include "app/modules/screenshot/model/text_editing.h"
#include "engine/encodable_value.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace app::screenshot {

class ToolRow;
class HoverTip;
class ToolOptionsBar;
class ArrowStylePanel;
class FontListPanel;
class FontSizePanel;
struct TextEditorView;

enum class AnnotationAction { exit, copy, save, paste, pinDone };

class AnnotatePage : public QWidget {
 public:
  struct Inputs {
    QImage image;
    QRectF selection;
    bool pinMode = false;
    double pinScale = 1;
    double pinPadY = 14;
    QImage pinBg;
  };
  // Called with the PNG and the selection's whole-pixel size; `done` ends the action.
  using FinishFn = std::function<void(const QByteArray& png, int w, int h, std::function<void()> done)>;
  struct Callbacks {
    FinishFn onCopy, onSave, onPaste, onPinDone;
    std::function<void()> onExit;
    // Asks the host for the installed font families; `done` gets the list (empty on
    // failure). Optional.
    std::function<void(std::function<void(const QStringList&)> done)> listFonts;
    // Told the mosaic mode (true: smudge) each time the option bar or the pin toolbar
    // sets it. Optional.
    std::function<void(bool smudge)> onMosaicModeChanged;
  };

  static constexpr double kPanThreshold = 2;
  static constexpr int kReadyDelayMs = 250;

  AnnotatePage(Inputs inputs, Callbacks callbacks, QWidget* parent = nullptr);
  ~AnnotatePage() override;

  AnnotationEngine& engine() { return engine_; }
  AnnotationStyle& style() { return style_; }
  AnnotationTool tool() const { return tool_; }
  QRectF selection() const { return selection_; }
  bool busy() const { return busy_; }
  bool ready() const { return ready_; }
  ToolRow* toolRow() const { return toolRow_; }

  void pickTool(AnnotationTool tool);
  void finish(AnnotationAction action);
  // Undo and redo as the toolbar does them: an open text is committed first.
  void undo();
  void redo();
  // One setting change from an option bar or the pin toolbar window (style-map key and
  // value; "moreColors" opens the more-colours dialog).
  void applyToolbarStyle(const std::string& key, const engine::EncodableValue& value);
  // Rounds and limits the text size, and resizes a selected text that is not open.
  void setTextFontSize(double size);
  void openMoreColors();
  // Image pixels per logical pixel of the view (1 in pin mode).
  double uiK() const;

  // Text editing.
  const TextEditState& textEdit() const { return text_; }
  TextEditState& textEdit() { return text_; }
  bool textEditorOpen() const { return text_.open(); }
  // The text click of the text tool at an image point.
  void textClick(const QPointF& imagePoint);
  void commitText();
  void beginTextEdit(int index);
  void deleteText();
  // The family of the theme's body text, which "no family" stands for.
  static std::optional<QString> themeFontFamily();

  // Option bar and menus (normal mode; null until the page is ready).
  ToolOptionsBar* optionBar() const { return optionBar_; }
  QWidget* arrowMenu() const { return arrowMenu_; }
  QWidget* fontMenu() const { return fontMenu_; }
  QWidget* sizeMenu() const { return sizeMenu_; }
  QWidget* moreColorsDialog() const { return moreColors_; }
  const QStringList& fonts() const { return fonts_; }
  // The element being drawn, for the painter; null when none.
  AnnPtr inProgressElement() const;
  PageMapping mapping() const;
  // The PNG of the result (the selection, or the whole image in pin mode).
  QByteArray renderPng() const;
  // Paints the canvas as on screen (used by paintEvent).
  void paintCanvas(QPainter& p);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

 private:
  void onPanStart(const QPointF& p);
  void onPanUpdate(const QPointF& p);
  void onPanEnd();
  void onTap();
  void rebuildSmudge();
  void buildBoxMosaic(const std::shared_ptr<MosaicAnn>& element);
  void updateCursor();
  void layoutToolbar();
  void refreshToolbar();
  void refreshOptions();
  void layoutMenus();
  void closeTextMenus();
  void loadFonts();
  void onHoverTip(const std::optional<QString>& text, const QRect& windowRect);
  void textChanged();
  // Repaints only where the editor is and was.
  void updateEditorArea();
  TextEditorView editorView() const;
  QTransform editorTransform(const TextEditorView& view) const;
  // An editor press: true when the editor takes it.
  bool editorPress(const QPointF& pagePos);
  void editorMove(const QPointF& pagePos);
  void editorRelease(const QPointF& pagePos);
  bool editorKey(QKeyEvent* event);
  // Debug-log lines about the text layout (at most one check per 500 ms).
  void scheduleTextDiagnostics();
  void logTextDiagnostics();
  void invalidateBase();
  void invalidateElements();
  void ensureCaches();
  double deviceRatio() const;

  Inputs in_;
  Callbacks cb_;
  AnnotationEngine engine_;
  AnnotationStyle style_;
  AnnotationTool tool_ = AnnotationTool::none;
  QRectF selection_;
  bool busy_ = false;
  bool ready_ = false;

  std::optional<QPointF> dragFrom_, dragTo_;
  QVector<QPointF> penPoints_;
  std::shared_ptr<MosaicSmudgeAnn> smudge_;
  int smudgeSeq_ = 0;
  std::optional<SelHandle> adjustHandle_;
  QRectF adjustFrom_;
  QPointF adjustOrigin_;
  std::optional<QRectF> moveFrom_;
  QPointF moveOrigin_;
  std::optional<QPointF> pointer_;

  // pointer gesture
  bool pressed_ = false;
  bool panning_ = false;
  QPointF pressPos_;
  qint64 lastTapAt_ = -1;
  QPointF lastTapPos_;

  // cached layers at device resolution: the image with its dim, and that with the
  // committed elements over it
  QImage baseCache_;
  QImage elementCache_;
  bool baseValid_ = false;
  bool elementsValid_ = false;

  ToolRow* toolRow_ = nullptr;
  HoverTip* hoverTip_ = nullptr;

  // option bar and menus
  ToolOptionsBar* optionBar_ = nullptr;
  QWidget* arrowMenu_ = nullptr;
  ArrowStylePanel* arrowPanel_ = nullptr;
  QWidget* menuBarrier_ = nullptr;
  QWidget* fontMenu_ = nullptr;
  FontListPanel* fontPanel_ = nullptr;
  QWidget* sizeMenu_ = nullptr;
  FontSizePanel* sizePanel_ = nullptr;
  QWidget* moreColors_ = nullptr;
  bool arrowOpen_ = false, fontOpen_ = false, sizeOpen_ = false;
  bool toolbarAbove_ = false;
  double optionsTop_ = 0;
  QStringList fonts_;
  bool fontsRequested_ = false;

  // text editing
  TextEditState text_;
  QString preedit_;
  enum class EditorDrag { none, pending, move, handle, knob, deleteTap };
  EditorDrag editorDrag_ = EditorDrag::none;
  int dragHandle_ = 0;  // TextEditorPart of a handle drag
  QPointF editorPressPage_, editorLastLocal_;
  QTransform editorDragInverse_;  // page to text coordinates as they stood when the drag began
  double handleStartHeight_ = 0, handleStartSize_ = 0, handleAccumulated_ = 0;
  double knobStartRotation_ = 0, knobStartAngle_ = 0;
  QPointF knobCentre_;
  qint64 lastTextDiagAt_ = 0;
  QRect lastEditorArea_;
  // drag diagnostic of a turned text: where the box and the pointer started, and the
  // raw deltas of the drag
  std::optional<QPointF> dragDiagBox_, dragDiagPointer_;
  QPointF dragDiagDelta_;
};

}  // namespace app::screenshot

#pragma once
// The page of the annotate phase: the capture fitted to the window (or, in pin mode, a
// pinned image at its zoom), the tool row next to the selection, and the finishing
// actions. Its parts: the canvas (painting and pointer gestures), the text tool (with
// the input method) and the option bar with its menus; the page wires them and keeps
// the state they share (the image, the selection, the annotations, the tool and its
// style).

#include "app/modules/screenshot/model/annotation_engine.h"
#include "app/modules/screenshot/model/annotation_style.h"
#include "app/modules/screenshot/model/page_geometry.h"
#include "app/modules/screenshot/model/text_editing.h"
#include "app/modules/screenshot/ui/annotate_canvas.h"
#include "app/modules/screenshot/ui/annotate_option_menus.h"
#include "app/modules/screenshot/ui/annotate_text_tool.h"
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
    // Asks the host for the window's cursor by kind (the kinds of the cursor channel;
    // "default" leaves the cursor to the page); the answer is not awaited. Optional.
    std::function<void(const QString& kind)> setNativeCursor;
    // Hands the host the rotate cursor's picture: RGBA bytes (straight alpha, rows
    // top-down), its size and hot spot. `done` gets none when the host took it, else
    // the error's text. Optional.
    std::function<void(const QByteArray& rgba, QSize size, QPoint hotspot,
                       std::function<void(const std::optional<QString>& error)> done)>
        setCursorBitmap;
  };

  static constexpr double kPanThreshold = 2;
  static constexpr int kReadyDelayMs = 250;
  // The toolbar fades in over this once the page is ready.
  static constexpr int kToolbarFadeMs = 160;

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
  // Asks the host for its cursor; a kind is sent only when it differs from the last.
  void setNativeCursor(const QString& kind);
  // The kind last asked for (empty before the first request).
  const QString& nativeCursorKind() const { return nativeCursor_; }
  void finish(AnnotationAction action);
  // The desktop behind a pin under edit, as it is now; shown at once.
  void setPinBackdrop(const QImage& backdrop);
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
  const TextEditState& textEdit() const { return textTool_.state(); }
  TextEditState& textEdit() { return textTool_.state(); }
  bool textEditorOpen() const { return textTool_.isOpen(); }
  // The text click of the text tool at an image point.
  void textClick(const QPointF& imagePoint);
  void commitText();
  void beginTextEdit(int index);
  void deleteText();
  // The family of the theme's body text, which "no family" stands for.
  static std::optional<QString> themeFontFamily();

  // Option bar and menus (normal mode; null until the page is ready).
  ToolOptionsBar* optionBar() const { return menus_.optionBar(); }
  QWidget* arrowMenu() const { return menus_.arrowMenu(); }
  QWidget* fontMenu() const { return menus_.fontMenu(); }
  QWidget* sizeMenu() const { return menus_.sizeMenu(); }
  QWidget* moreColorsDialog() const { return menus_.moreColorsDialog(); }
  const QStringList& fonts() const { return menus_.fonts(); }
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
  void childEvent(QChildEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

 private:
  friend class AnnotateCanvas;
  friend class AnnotateTextTool;
  friend class AnnotateOptionMenus;

  void layoutToolbar();
  void refreshToolbar();
  void refreshOptions();
  void onHoverTip(const std::optional<QString>& text, const QRect& windowRect);
  // Builds the rotate cursor's picture and hands it to the host.
  void sendRotateCursorImage();

  Inputs in_;
  Callbacks cb_;
  AnnotationEngine engine_;
  AnnotationStyle style_;
  AnnotationTool tool_ = AnnotationTool::none;
  QRectF selection_;
  bool busy_ = false;
  bool ready_ = false;
  QString nativeCursor_;

  ToolRow* toolRow_ = nullptr;
  HoverTip* hoverTip_ = nullptr;

  AnnotateCanvas canvas_;
  AnnotateTextTool textTool_;
  AnnotateOptionMenus menus_;
};

}  // namespace app::screenshot

#pragma once
// The pieces the shared dialogs are made of: an in-window modal overlay (a scrim over
// the whole window that a click does not dismiss, with the dialog card centred), the
// dialog card (rounded, title, content and actions at the bottom right), the text and
// filled buttons, a text field with a painted outline, a one-line label that ends in an
// ellipsis, and the label-and-value row of the settings and update dialogs.

#include <QColor>
#include <QFuture>
#include <QFont>
#include <QLineEdit>
#include <QMarginsF>
#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/widgets/popup/popup_scroll.h"
#include "common/futures.h"

namespace app::widgets {

// A dialog shown over the window of `context`. The overlay covers the window and
// follows its size; it is deleted (with the card) by close(). A card taller than the
// window's room (the window less a margin above and below) is shown that high and
// scrolls, so that every field and button of it can still be reached; a card that fits
// is shown whole at its own size. Escape that the card
// leaves unhandled does what the dialog's cancel does: it clicks the cancel button
// (a shown dialog button "取消" or "关闭", or the one set) while it is enabled, or, without one,
// runs the dialog's own way out when it set one, or closes a dialog that a click
// outside closes too. A dialog that closes with the keys hands them back to where they
// were when it opened (the dialog below, for one opened from another).
class ModalOverlay : public QWidget {
  Q_OBJECT
 public:
  // Takes ownership of `card` and shows it centred over the window of `context`.
  ModalOverlay(QWidget* context, QWidget* card);
  QWidget* card() const { return card_; }
  // Where the card is shown, in the overlay: the card, or the view it scrolls in.
  QRect cardRect() const;
  // The view the card scrolls in while it is taller than the room (null before).
  PopupScroll* cardScroll() const { return scroll_; }
  // Hides the overlay and deletes it once control is back in the event loop.
  void close();
  // The barrier's colour (black at 54 % unless set).
  void setScrimColor(const QColor& color);
  // Whether a click that presses and releases outside the card closes the dialog. By
  // default it does exactly when the dialog has no cancel button (cancelButton()): a
  // dialog with "取消" is left by it, one without by a click outside, as by Escape.
  // A dialog that must stay until it is done (a progress card) sets false: then Escape
  // does not close it either.
  void setClosesOnOutsideClick(bool closes) { closesOnOutsideClick_ = closes; }
  bool closesOnOutsideClick() const;
  // The button Escape clicks, when the dialog's cancel has another label.
  void setCancelButton(QAbstractButton* button) { cancel_ = button; }
  // What Escape clicks, while it is enabled (null: Escape closes the dialog when a
  // click outside does).
  QAbstractButton* cancelButton() const;
  // What Escape does in a dialog without a cancel button (its own close, say).
  void setEscapeAction(std::function<void()> action) { escapeAction_ = std::move(action); }

 signals:
  void closed();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void place();
  void centreCard();
  void wrapCard();
  QWidget* card_;
  QPointer<PopupScroll> scroll_;
  QColor scrim_;
  bool closing_ = false;
  std::optional<bool> closesOnOutsideClick_;
  bool pressedOutside_ = false;
  QPointer<QAbstractButton> cancel_;
  std::function<void()> escapeAction_;
  QPointer<QWidget> returnFocus_;  // where the keys were when the dialog opened
};

// The height a dialog card has in a window of the given height: the window less the
// overlay's margin above and below. A taller card scrolls.
int dialogRoomHeight(int windowHeight);

// The surface of a dialog: radius 10, 24 px padding, title, 16 px, content, 24 px,
// the actions at the bottom right 8 px apart.
class DialogCard : public QWidget {
  Q_OBJECT
 public:
  DialogCard(QWidget* title, QWidget* content, const QList<QWidget*>& actions, QWidget* parent = nullptr);

 protected:
  explicit DialogCard(QWidget* parent = nullptr) : QWidget(parent) {}
  // Lays out the parts; called once by subclasses that build them after construction.
  void setParts(QWidget* title, QWidget* content, const QList<QWidget*>& actions);
  void paintEvent(QPaintEvent* event) override;
};

// A push button that repaints as the pointer enters and leaves it; hovered() tells
// whether the pointer is over it. The base of the dialog buttons.
class HoverButton : public QPushButton {
  Q_OBJECT
 public:
  explicit HoverButton(const QString& label, QWidget* parent = nullptr) : QPushButton(label, parent) {}
  bool hovered() const { return hovered_; }

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  bool hovered_ = false;
};

class DialogButton : public HoverButton {
  Q_OBJECT
 public:
  // danger: filled in the theme's error red (the confirm button of destructive actions).
  enum class Kind { text, filled, danger };
  DialogButton(Kind kind, const QString& label, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Kind kind_;
};

// A one-line text that ends in an ellipsis when it does not fit.
class ElidedLabel : public QWidget {
  Q_OBJECT
 public:
  ElidedLabel(const QString& text, QFont font, QColor color, QWidget* parent = nullptr);
  void setText(const QString& text);
  QString text() const { return text_; }
  void setLook(QFont font, QColor color);
  const QFont& textFont() const { return font_; }
  // The text as drawn at the label's width: whole, or cut and ended with "…".
  QString shownText() const;
  // `text` cut to `width` px in `font`, ended with "…" when it does not fit.
  static QString elide(const QString& text, const QFont& font, qreal width);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  // A theme colour follows a change of the theme (its counterpart in the new one).
  bool event(QEvent* event) override;

 private:
  QString text_;
  QFont font_;
  QColor color_;
};

// A text field: a frameless line edit inside a painted outline (radius 6, the outline
// colour; the accent at 1.5 px while focused) or, borderless, on the surface fill.
// With a clear button, a 14 px close icon at the right end clears the text while
// there is any.
class DialogTextField : public QWidget {
  Q_OBJECT
 public:
  struct Style {
    QFont font;
    QColor textColor;
    QColor hintColor;
    QMarginsF padding{10, 6, 10, 6};
    bool outlined = true;
    bool clearButton = false;
    int fixedHeight = 0;  // 0: padding plus the line height
  };
  DialogTextField(const QString& text, const QString& hint, Style style, QWidget* parent = nullptr);

  QLineEdit* edit() const { return edit_; }
  QString text() const { return edit_->text(); }
  QRect clearButtonRect() const;

 signals:
  void textChanged(const QString& text);
  void submitted(const QString& text);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void layoutEdit();
  QLineEdit* edit_;
  Style style_;
};

// A label-and-value row: the label right-aligned in a box 110 px wide (body style, one
// line), 6 px, then `child` (reparented into the row) in the remaining width, both at
// the top.
QWidget* dialogLabelRow(QWidget* context, const QString& label, QWidget* child);

// The future of a dialog shown in `overlay`: the first value `card` sends through
// `doneSignal` closes the overlay and becomes the result; an overlay that goes away
// without one (its window closed) gives no result.
// Destroys at once every dialog shown over `window`. A dialog is a child of the window,
// not of the page that opened it: whoever goes before the window (the app's engine at a
// quit) closes them first, while what they use is still there.
void destroyDialogsOver(QWidget* window);

template <class T, class Card>
QFuture<std::optional<T>> finishWith(ModalOverlay* overlay, Card* card, void (Card::*doneSignal)(std::optional<T>)) {
  auto promise = vorlenta::futures::makePromise<std::optional<T>>();
  auto settled = std::make_shared<bool>(false);
  QObject::connect(card, doneSignal, overlay, [promise, settled, overlay](std::optional<T> result) {
    if (*settled) return;
    *settled = true;
    vorlenta::futures::resolve(promise, std::move(result));
    overlay->close();
  });
  QObject::connect(overlay, &QObject::destroyed, [promise, settled] {
    if (*settled) return;
    *settled = true;
    vorlenta::futures::resolve(promise, std::optional<T>());
  });
  return promise->future();
}

}  // namespace app::widgets

#pragma once
// The pieces every account screen is built from: the single-line input, the labelled
// field, the text link, the primary button (with its busy spinner) and the outlined
// secondary button, the action bar, the dialog frame with its header, the way the
// account dialogs are opened (a modal barrier of black at 32 % that a click does not
// close) and the toast. Colours come from the theme of the widget's window.
//
// Mapping of the kit's names: Input → FormInput, Field → FormField, Link → FormLink,
// PrimaryBtn → PrimaryButton, SecondaryBtn → SecondaryButton, ActionBar → ActionBar,
// AppDialog → AccountDialog, DlgHeader → DialogHeader.

#include <QFuture>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/widgets/dialogs/dialog_parts.h"
#include "app/widgets/theme/app_theme.h"
#include "app/widgets/theme/app_text_style.h"

class QLabel;
class QVBoxLayout;
class QVariantAnimation;

namespace app::widgets {
class ModalOverlay;
}

namespace app::account_form {

// A single-line text field in the body style showing `hint` while empty. Obscured,
// the characters show as "•". Enter emits submitted().
class FormInput : public widgets::DialogTextField {
  Q_OBJECT
 public:
  explicit FormInput(const QString& hint, bool obscure = false, QWidget* parent = nullptr);
  void setText(const QString& text) { edit()->setText(text); }
  void clear() { edit()->clear(); }

 protected:
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void applyTheme();
};

// A label in the tab style and secondary grey above `child`, 16 px below the whole.
class FormField : public QWidget {
  Q_OBJECT
 public:
  FormField(const QString& label, QWidget* child, QWidget* parent = nullptr);
  QWidget* child() const { return child_; }

 protected:
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void applyTheme();
  QLabel* label_;
  QWidget* child_;
};

// A clickable text in the body style: accent blue with an action, otherwise inert in
// black (white in the dark theme) at 25 %.
class FormLink : public QWidget {
  Q_OBJECT
 public:
  FormLink(const QString& label, std::function<void()> action, QWidget* parent = nullptr);
  QString text() const { return label_; }
  bool isActive() const { return bool(action_); }
  void setAction(std::function<void()> action);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 signals:
  void clicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QFont font() const;
  QString label_;
  std::function<void()> action_;
};

// A filled button at least 32 px high (72 px wide unless it spans the width): the label
// in 13 px text of weight 500; busy, a 14 px spinner replaces it and presses are ignored.
class PrimaryButton : public widgets::HoverButton {
  Q_OBJECT
 public:
  PrimaryButton(const QString& label, bool expand = false, QWidget* parent = nullptr);
  void setBusy(bool busy);
  bool isBusy() const { return busy_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool expand_;
  bool busy_ = false;
  QVariantAnimation* spin_;
  qreal phase_ = 0;
};

// A turning arc in the accent colour (the wait of a dialog's list or sync).
class BusySpinner : public QWidget {
  Q_OBJECT
 public:
  explicit BusySpinner(int diameter, qreal stroke = 3, QWidget* parent = nullptr);
  QSize sizeHint() const override { return {diameter_, diameter_}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int diameter_;
  qreal stroke_;
  qreal phase_ = 0;
};

// An outlined button at least 72 x 32 px with its label in 13 px text.
class SecondaryButton : public widgets::HoverButton {
  Q_OBJECT
 public:
  explicit SecondaryButton(const QString& label, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A 1 px divider in the theme's hairline colour.
class FormDivider : public QWidget {
 public:
  explicit FormDivider(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A right-aligned row: the cancel button, 8 px, the confirm button. The cancel button
// stays enabled while busy.
class ActionBar : public QWidget {
  Q_OBJECT
 public:
  ActionBar(const QString& cancel, const QString& confirm, QWidget* parent = nullptr);
  SecondaryButton* cancelButton() const { return cancel_; }
  PrimaryButton* confirmButton() const { return confirm_; }
  void setBusy(bool busy) { confirm_->setBusy(busy); }

 private:
  SecondaryButton* cancel_;
  PrimaryButton* confirm_;
};

// The header of a dialog: the title in the h1 style, then a 16 px grey close glyph
// that closes the dialog without a result.
class DialogHeader : public QWidget {
  Q_OBJECT
 public:
  explicit DialogHeader(const QString& title, QWidget* parent = nullptr);
  QWidget* closeGlyph() const { return close_; }

 signals:
  void closeRequested();

 protected:
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void applyTheme();
  QLabel* title_;
  QWidget* close_;
};

// The frame of an account dialog: white (the dark surface in the dark theme), radius
// 12, a thin border and a soft shadow, the given width; the header, 16 px, then the
// body. A dialog ends once: with a result (closeWith) or without one (its close glyph,
// dismiss()); after that it counts as gone for the steps still awaiting something.
class AccountDialog : public QWidget {
  Q_OBJECT
 public:
  AccountDialog(const QString& title, int width, QWidget* parent = nullptr);

  QVBoxLayout* body() const { return body_; }
  DialogHeader* header() const { return header_; }
  bool isClosed() const { return closed_; }
  void closeWith(bool result);
  void dismiss();
  // Its fixed width, and the height of its content at that width.
  QSize sizeHint() const override;

 signals:
  void finished(std::optional<bool> result);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  DialogHeader* header_;
  QVBoxLayout* body_;
  bool closed_ = false;
};

// Keeps a label in its theme's look: `look` gives the font and colour for a theme; it is
// applied now, when the label is shown and at every change of the theme.
using LabelLook = std::function<std::pair<QFont, QColor>(const widgets::AppTheme& theme)>;
QLabel* themedLabel(QLabel* label, LabelLook look);

// The theme's text colours by role.
enum class Ink { standard, secondary, tertiary, error, accent };
// Text of a style kind in the kind's own colour, or in `ink`.
LabelLook textLook(widgets::AppTextKind kind, std::optional<Ink> ink = std::nullopt);
// An icon of the icon font at `pixelSize` in `ink`.
LabelLook iconLook(int pixelSize, Ink ink);
// A new themed label with `text` (plain text).
QLabel* label(const QString& text, LabelLook look, QWidget* parent);

// True while `dialog` is still shown (not deleted and not ended).
inline bool alive(const QPointer<AccountDialog>& dialog) { return dialog && !dialog->isClosed(); }

struct OpenOptions {
  bool closesOnOutsideClick = false;
};

// Shows `dialog` modally over the window of `context` (barrier black at 32 %); the
// future gives the dialog's result, none when it was closed without one. Escape does
// what the dialog's cancel button does, or, in a dialog without one, its close glyph.
QFuture<std::optional<bool>> openDialog(QWidget* context, AccountDialog* dialog, OpenOptions options = {});

// The overlay a dialog opened with openDialog sits in (tests, screenshots).
widgets::ModalOverlay* overlayOf(QWidget* dialog);

// The centred toast over the window of `context`.
void showToast(QWidget* context, const QString& message);

}  // namespace app::account_form

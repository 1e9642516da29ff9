/*
 * Builds a modal message with one button and reports its end through a future. showHintDialog
 * creates the dialog, whose constructor takes the card from makeCard, finds the button in it and
 * connects that button to close(). Mouse and key handlers lead to the same close(), and the closed
 * signal then resolves the promise behind the future.
 */
#include "app/widgets/toast/hint_dialog.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>

#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/theme/app_text_style.h"
#include "common/futures.h"

namespace app::widgets {
namespace {

const QString kTitle = QStringLiteral("提示");
const QString kConfirm = QStringLiteral("确定");

// The card, hintDialogWidthFor the window wide: the title in the small headline
// style, the message as plain text in the body style, wrapped to the width.
DialogCard* makeCard(QWidget* context, const QString& message) {
  QWidget* window = context ? context->window() : nullptr;
  const AppTheme& theme = themeOf(context);
  const AppTextStyle titleStyle = AppTextStyle::h2(theme);
  const AppTextStyle bodyStyle = AppTextStyle::body(theme);

  auto* title = new ElidedLabel(kTitle, titleStyle.font(theme), titleStyle.color);
  auto* text = new QLabel;
  // Without this, QLabel guesses the format, and a message containing tags such as <b> could be
  // rendered as rich text.
  text->setTextFormat(Qt::PlainText);
  text->setText(message);
  text->setWordWrap(true);
  text->setFont(bodyStyle.font(theme));
  QPalette palette = text->palette();
  palette.setColor(QPalette::WindowText, bodyStyle.color);
  text->setPalette(palette);
  auto* confirm = new DialogButton(DialogButton::Kind::filled, kConfirm);
  confirm->setAccessibleName(kConfirm);

  auto* card = new DialogCard(title, text, {confirm});
  const QMargins m = card->layout()->contentsMargins();
  const int width = qRound(hintDialogWidthFor(window ? std::optional<qreal>(window->width()) : std::nullopt));
  // The card's margins come off first: a width of 300 with side margins of 20 leaves the label
  // 260. The floor of 1 keeps the width positive when the margins use it all up.
  text->setFixedWidth(std::max(1, width - m.left() - m.right()));
  card->setAccessibleName(kTitle);
  return card;
}

}  // namespace

// The base is initialised before confirm_, so card() is ready for the lookup. findChild returns
// null when the card holds no push button, hence the checks on confirm_.
HintDialog::HintDialog(QWidget* context, const QString& message)
    : ModalOverlay(context, makeCard(context, message)), confirm_(card()->findChild<QPushButton*>()) {
  setFocusPolicy(Qt::StrongFocus);
  if (confirm_) connect(confirm_, &QPushButton::clicked, this, &ModalOverlay::close);
}

void HintDialog::mousePressEvent(QMouseEvent* event) {
  event->accept();
  pressedOutside_ = event->button() == Qt::LeftButton && !cardRect().contains(event->position().toPoint());
}

void HintDialog::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  // Both press and release must fall outside the card, so a drag that starts in the message and
  // ends outside leaves the dialog open.
  const bool tap = pressedOutside_ && event->button() == Qt::LeftButton &&
                   !cardRect().contains(event->position().toPoint());
  pressedOutside_ = false;
  if (tap) close();
}

void HintDialog::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    close();
    return;
  }
  ModalOverlay::keyPressEvent(event);
}

QFuture<void> showHintDialog(QWidget* context, const QString& message) {
  auto promise = vorlenta::futures::makePromise<void>();
  if (!context || !context->window()) {
    vorlenta::futures::resolve(promise);
    return promise->future();
  }
  auto* dialog = new HintDialog(context, message);
  // Shared by both copies of the lambda, since closed and destroyed can both arrive for one dialog
  // and the promise must be resolved once.
  auto settled = std::make_shared<bool>(false);
  auto settle = [promise, settled]() {
    if (*settled) return;
    *settled = true;
    vorlenta::futures::resolve(promise);
  };
  QObject::connect(dialog, &ModalOverlay::closed, settle);
  // Covers a dialog deleted without closing, for example along with its parent; the future would
  // otherwise never finish.
  QObject::connect(dialog, &QObject::destroyed, settle);
  if (dialog->confirmButton()) dialog->confirmButton()->setFocus();
  return promise->future();
}

}  // namespace app::widgets

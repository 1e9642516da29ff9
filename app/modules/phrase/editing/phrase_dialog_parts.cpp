/*
 * Keeps live copies of the categories, groups and phrases for the phrase dialogs and supplies
 * their card and their failure notices. Each DAO watch replaces one whole list, sets that list's
 * bit in loaded_ and emits changed(), so a listener can be called before all three lists have
 * arrived. A failed write comes in as an exception_ptr and ends either in a snack bar on the
 * dialog's window or in the log. The card paints its own background and recolours its title when
 * the theme changes.
 */
#include "app/modules/phrase/editing/phrase_dialog_parts.h"

#include "app/core/foundation/debug_log.h"
#include "app/modules/phrase/data/phrase_dao.h"
#include "common/futures.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/gate/snack_bar.h"
#include "app/widgets/theme/app_text_style.h"

#include <QEvent>
#include <QPainter>

namespace app::phrase::editing {

PhraseLists::PhraseLists(const std::shared_ptr<PhraseDao>& dao, QObject* parent) : QObject(parent) {
  if (!dao) return;
  watches_.push_back(dao->watchPhraseCategories(this, [this](const std::vector<db::PhraseCategory>& rows) {
    categories_ = rows;
    // The bits 1, 2 and 4 add up to the 7 that loaded() waits for; or-ing keeps a repeated
    // delivery from counting twice.
    loaded_ |= 1;
    emit changed();
  }));
  watches_.push_back(dao->watchPhraseGroups(this, [this](const std::vector<db::PhraseGroup>& rows) {
    groups_ = rows;
    loaded_ |= 2;
    emit changed();
  }));
  watches_.push_back(dao->watchPhrases(this, [this](const std::vector<db::Phrase>& rows) {
    phrases_ = rows;
    loaded_ |= 4;
    emit changed();
  }));
}

void showPhraseDialogSnack(QWidget* context, const QString& text, const PhraseSnackLook& look) {
  QWidget* window = context ? context->window() : nullptr;
  if (!window) return;
  const QString name = QString::fromLatin1(look.objectName);
  // The name is the key for reuse: a second notice under the same objectName goes to the bar
  // already there, another name gets a bar of its own.
  auto* bar = window->findChild<widgets::SnackBar*>(name);
  if (!bar) {
    bar = new widgets::SnackBar(window);
    bar->setObjectName(name);
  }
  // A reused bar may lie under widgets added to the window since, so it is lifted before the
  // message.
  bar->raise();
  bar->showMessage(text, look.showMs, look.maxLines);
}

void reportPhraseWriteFailure(QWidget* context, const char* what, std::exception_ptr error) {
  try {
    // Rethrowing is the way to tell the stored exception's type; `error` must not be null.
    std::rethrow_exception(error);
  } catch (const PhraseArgumentError& e) {
    showPhraseDialogSnack(context, QString::fromUtf8(e.what()));
  } catch (...) {
    dlog(QStringLiteral("[PHRASE] %1 failed: ").arg(QString::fromLatin1(what)) +
         vorlenta::futures::errorText(std::current_exception()));
  }
}

PhraseDialogCard::PhraseDialogCard(int width, int height, QWidget* parent)
    : QWidget(parent), width_(width), height_(height) {
  if (height > 0) setFixedSize(width, height);
  else setFixedWidth(width);
}

QSize PhraseDialogCard::sizeHint() const {
  // The overlay centres the card by its hint: the fixed size, not the layout's.
  return {width_, height_ > 0 ? height_ : QWidget::sizeHint().height()};
}

QLabel* PhraseDialogCard::makeTitle(const QString& text) {
  const auto& theme = widgets::themeOf(parentWidget() ? parentWidget() : this);
  title_ = new QLabel(text);
  title_->setTextFormat(Qt::PlainText);
  title_->setFont(widgets::AppTextStyle::h1(theme).font(theme));
  colourTitle();
  return title_;
}

void PhraseDialogCard::colourTitle() {
  // A theme change can reach a card that has made no title.
  if (!title_) return;
  const auto& theme = widgets::themeOf(parentWidget() ? parentWidget() : this);
  QPalette pal = title_->palette();
  pal.setColor(QPalette::WindowText, theme.palette.textPrimary);
  title_->setPalette(pal);
}

bool PhraseDialogCard::event(QEvent* event) {
  if (event->type() == QEvent::ThemeChange) colourTitle();
  return QWidget::event(event);
}

void PhraseDialogCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(widgets::themeOf(this).palette.surface);
  p.drawRoundedRect(QRectF(rect()), 10, 10);
}

}  // namespace app::phrase::editing

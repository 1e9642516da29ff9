/*
 * Asks the user about a trashed phrase and answers through futures. The conflict card turns each
 * button into a `done` signal with its choice; showRestoreConflictDialog puts the card on a modal
 * overlay and turns that signal into the future's result. The purge confirmation uses the shared
 * confirm dialog. Neither changes any data, so acting on the answer is left to the caller.
 */
#include "app/modules/phrase/page/phrase_trash_dialogs.h"

#include "app/core/foundation/text_cut.h"
#include "app/widgets/dialogs/confirm_dialogs.h"
#include "app/modules/phrase/page/phrase_page_logic.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/theme/app_text_style.h"

#include <QLabel>
#include <QVBoxLayout>
#include "common/futures.h"

namespace app::phrase::page {

RestoreConflictCard::RestoreConflictCard(const QString& text, QWidget* parent) : DialogCard(parent) {
  setObjectName(QStringLiteral("phraseRestoreConflict"));
  setFixedWidth(440);
  // Taken from the parent, because the labels made here are not yet part of a widget tree.
  const auto& theme = widgets::themeOf(parent);
  auto* title = new QLabel(QStringLiteral("快捷键冲突"));
  title->setFont(widgets::AppTextStyle::h1(theme).font(theme));
  auto* content = new QWidget;
  auto* lay = new QVBoxLayout(content);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(0);
  auto* body = new QLabel(text);
  body->setObjectName(QStringLiteral("phraseRestoreConflictText"));
  // The text quotes a phrase's content, which QLabel would otherwise show as rich text if it
  // looked like markup.
  body->setTextFormat(Qt::PlainText);
  body->setWordWrap(true);
  body->setAlignment(Qt::AlignCenter);
  body->setFont(widgets::AppTextStyle::body(theme).font(theme));
  lay->addWidget(body);
  lay->addSpacing(10);
  // The rows must stay in the order of the RestoreChoice values: button() uses the enum value as
  // an index into buttons_, which is filled in this order.
  const struct {
    const char* label;
    RestoreChoice choice;
  } choices[] = {{"保留回收站常用语快捷键", RestoreChoice::keepTrashShortcut},
                 {"保留现有常用语快捷键", RestoreChoice::keepExistingShortcut},
                 {"取消", RestoreChoice::cancel}};
  for (const auto& c : choices) {
    auto* b = new widgets::DialogButton(widgets::DialogButton::Kind::text, QString::fromUtf8(c.label));
    b->setAccessibleName(QString::fromUtf8(c.label));
    // The choice is captured by value, since the array is gone once the constructor returns.
    connect(b, &QPushButton::clicked, this, [this, choice = c.choice] { emit done(choice); });
    lay->addWidget(b);
    buttons_ << b;
  }
  setParts(title, content, {});
}

// An index outside the list gives a null pointer, as QList::value does.
QPushButton* RestoreConflictCard::button(RestoreChoice choice) const { return buttons_.value(int(choice)); }

QFuture<RestoreChoice> showRestoreConflictDialog(QWidget* context, const QString& shortcut,
                                                 const QString& otherContent) {
  auto* card = new RestoreConflictCard(restoreConflictText(shortcut, otherContent), context);
  auto* overlay = new widgets::ModalOverlay(context, card);
  // An empty result means that no choice was made, and it counts as cancel, so the phrase stays in
  // the trash.
  return widgets::finishWith<RestoreChoice>(overlay, card, &RestoreConflictCard::done)
      | vorlenta::futures::then([](std::optional<RestoreChoice> r) { return r.value_or(RestoreChoice::cancel); });
}

QFuture<bool> confirmPurgePhrase(QWidget* context, const db::Phrase& phrase) {
  // Trimmed before the cut, so leading blanks or line breaks do not use up the eight characters.
  const QString name = cutText(phrase.content.trimmed(), 8);
  return widgets::showConfirmDialog(context,
                                  QStringLiteral("彻底删除后无法恢复（含图片），确定要彻底删除「%1」吗？").arg(name),
                                  QStringLiteral("彻底删除"), QStringLiteral("彻底删除"), widgets::ConfirmDialogLook{.danger = true});
}

}  // namespace app::phrase::page

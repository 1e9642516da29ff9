/*
 * Builds the confirmation cards and turns their button clicks into futures. Each card is a
 * DialogCard that reports its answer through a done signal; the show functions put the card into a
 * ModalOverlay and give both to finishWith, which supplies the result. The group card keeps a
 * provider instead of a list and asks it again whenever it needs a name, a menu or an answer, so
 * its state is just the chosen id and the delete flag.
 */
#include "app/widgets/dialogs/confirm_dialogs.h"

#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/dialogs/group_target_menu.h"
#include "app/widgets/popup/app_select_box.h"
#include "app/widgets/theme/app_text_style.h"

#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

namespace app::widgets {

namespace {

// Labels and radio buttons take the theme's primary text colour (the toolkit's own is
// black in both themes).
void usePrimaryText(QWidget* w, const AppTheme& theme) {
  QPalette pal = w->palette();
  // Setting these roles marks them as the widget's own, and that is what lets retintOwnPalette
  // move them to the other theme's colours when the brightness changes.
  pal.setColor(QPalette::WindowText, theme.palette.textPrimary);
  pal.setColor(QPalette::ButtonText, theme.palette.textPrimary);
  w->setPalette(pal);
}

// A card with a text, an optional title and an optional warning line. It emits done with false or
// true; the signal carries an optional because the result of finishWith can also be empty.
class ConfirmCard : public DialogCard {
  Q_OBJECT
 public:
  ConfirmCard(const QString& title, const QString& text, const QString& confirmLabel, const ConfirmDialogLook& look,
              QWidget* parent)
      : DialogCard(parent) {
    // Read from the parent, which the base class has already been given; without a parent this is
    // the light theme.
    const auto& theme = themeOf(parent);
    QLabel* titleLabel = nullptr;
    if (!title.isEmpty()) {
      titleLabel = new QLabel(title);
      titleLabel->setTextFormat(Qt::PlainText);
      titleLabel->setFont((look.largeTitle ? AppTextStyle::h1(theme) : AppTextStyle::bodyStrong(theme)).font(theme));
      usePrimaryText(titleLabel, theme);
    }
    auto* body = new QLabel(text);
    body->setTextFormat(Qt::PlainText);
    body->setWordWrap(true);
    // The card's padding is 24 px on each side.
    body->setFixedWidth(look.width > 0 ? look.width - 2 * 24 : 300);
    body->setFont(AppTextStyle::body(theme).font(theme));
    usePrimaryText(body, theme);
    // Without a warning the text label itself is the card's content; with one, both labels go into
    // a column and that column takes its place.
    QWidget* content = body;
    if (!look.warning.isEmpty()) {
      content = new QWidget;
      auto* column = new QVBoxLayout(content);
      column->setContentsMargins(0, 0, 0, 0);
      column->setSpacing(6);
      column->addWidget(body);
      auto* warning = new QLabel(look.warning);
      warning->setObjectName(QStringLiteral("confirmWarning"));
      warning->setTextFormat(Qt::PlainText);
      warning->setWordWrap(true);
      // Fixing a width resizes the widget at once, so the text's width can be read here before any
      // layout has run. With look.width at 330 both labels are 282 px wide.
      warning->setFixedWidth(body->width());
      warning->setFont(AppTextStyle::body(theme).font(theme));
      QPalette pal = warning->palette();
      pal.setColor(QPalette::WindowText, theme.palette.error);
      warning->setPalette(pal);
      column->addWidget(warning);
    }
    auto* cancel = new DialogButton(DialogButton::Kind::text, QStringLiteral("取消"));
    cancel->setObjectName(QStringLiteral("confirmCancel"));
    auto* ok = new DialogButton(look.danger ? DialogButton::Kind::danger : DialogButton::Kind::filled, confirmLabel);
    ok->setObjectName(QStringLiteral("confirmOk"));
    connect(cancel, &QPushButton::clicked, this, [this] { emit done(false); });
    connect(ok, &QPushButton::clicked, this, [this] { emit done(true); });
    // A null title makes setParts leave out the title together with the gap below it. The actions
    // appear from left to right in the order given here.
    setParts(titleLabel, content, {cancel, ok});
  }
 signals:
  void done(std::optional<bool> yes);
};

}  // namespace

// The provider is moved into targets_ before the body runs, since targetName() and the menu read
// it. It must be callable: picking a target calls it without a check.
GroupDeleteDialog::GroupDeleteDialog(const QString& name, GroupTargetsProvider targets, const GroupDeleteTexts& texts,
                                     QWidget* parent)
    : DialogCard(parent), targets_(std::move(targets)) {
  setObjectName(QStringLiteral("groupDeleteDialog"));
  setFixedWidth(330);
  const auto& theme = themeOf(parent);
  const bool dark = isDark(theme);
  const QFont body = AppTextStyle::body(theme).font(theme);
  auto* title = new ElidedLabel(QStringLiteral("删除分组「") + name + QStringLiteral("」"),
                                AppTextStyle::h1(theme).font(theme), theme.palette.textPrimary);
  // The card's layout keeps it as wide as its content: 330 with the 24 px padding.
  auto* content = new QWidget;
  content->setFixedWidth(330 - 2 * 24);
  auto* lay = new QVBoxLayout(content);
  lay->setContentsMargins(0, 0, 0, 0);
  const QString moveText = texts.keepOption;
  auto* move = new QRadioButton(moveText);
  move->setObjectName(QStringLiteral("keepTasks"));
  move->setFont(body);
  move->setChecked(true);
  usePrimaryText(move, theme);
  // The select box is made as wide as the text of the option it belongs to, measured in the same
  // font.
  const int boxWidth = QFontMetrics(body).horizontalAdvance(moveText);
  box_ = appSelectBox(dark, targetName(), [this](QWidget* box) { pickTarget(box); }, std::nullopt, boxWidth);
  box_->setObjectName(QStringLiteral("targetBox"));
  auto* boxRow = new QHBoxLayout;
  boxRow->setContentsMargins(34, 0, 0, 0);
  boxRow->addWidget(box_);
  boxRow->addStretch(1);
  auto* drop = new QRadioButton(texts.dropOption);
  drop->setObjectName(QStringLiteral("deleteTasks"));
  drop->setFont(body);
  usePrimaryText(drop, theme);
  warning_ = new QLabel(texts.warning);
  warning_->setObjectName(QStringLiteral("deleteWarning"));
  warning_->setTextFormat(Qt::PlainText);
  warning_->setWordWrap(true);
  warning_->setContentsMargins(34, 0, 0, 0);
  QPalette pal = warning_->palette();
  pal.setColor(QPalette::WindowText, theme.palette.error);
  warning_->setPalette(pal);
  warning_->hide();
  // Adding both radio buttons to one layout makes them siblings under content, and siblings
  // exclude each other: checking one unchecks the other.
  lay->addWidget(move);
  lay->addLayout(boxRow);
  lay->addWidget(drop);
  lay->addWidget(warning_);
  // Listening to this button alone is enough, because choosing the other one toggles it off. The
  // warning and the select box swap places, so the card's height may change and it is sized again;
  // the overlay then recentres it.
  connect(drop, &QRadioButton::toggled, this, [this](bool on) {
    deleteTasks_ = on;
    warning_->setVisible(on);
    box_->setVisible(!on);
    adjustSize();
  });
  auto* cancel = new DialogButton(DialogButton::Kind::text, QStringLiteral("取消"));
  auto* ok = new DialogButton(DialogButton::Kind::danger, QStringLiteral("删除"));
  ok->setObjectName(QStringLiteral("confirmOk"));
  connect(cancel, &QPushButton::clicked, this, [this] { emit done(std::nullopt); });
  // The target is looked up at the moment of the click. It is filled in even when the items are to
  // be deleted, so a receiver has to look at deleteTasks first.
  connect(ok, &QPushButton::clicked, this, [this] { emit done(GroupDeleteChoice{deleteTasks_, liveTarget()}); });
  setParts(title, content, {cancel, ok});
}

// Looks the name up by id on each call, so a renamed group shows its present name. No target and a
// target that has vanished both end at the fallback.
QString GroupDeleteDialog::targetName() const {
  if (target_) {
    for (const GroupTarget& t : targets_()) {
      if (t.id == *target_) return t.name;
    }
  }
  return QStringLiteral("未分组");
}

// Checks the stored id against a fresh list. An empty result can mean that nothing was chosen or
// that the chosen group is gone; both leave the items ungrouped.
std::optional<QString> GroupDeleteDialog::liveTarget() const {
  if (!target_) return std::nullopt;
  for (const GroupTarget& t : targets_()) {
    if (t.id == *target_) return target_;
  }
  return std::nullopt;
}

// Stores the id unchecked; an unknown one shows the fallback name and is dropped when liveTarget()
// is asked. The cast relies on appSelectBox having returned a button.
void GroupDeleteDialog::setTarget(const std::optional<QString>& id) {
  target_ = id;
  static_cast<QAbstractButton*>(box_)->setText(targetName());
  box_->update();
}

// If the chosen id has left the list, liveTarget() is empty and the choice is cleared. If the
// group was just renamed, the id stays and setTarget writes the new name.
void GroupDeleteDialog::refreshTargets() { setTarget(liveTarget()); }

void GroupDeleteDialog::pickTarget(QWidget* box) {
  // The menu lives until it is closed; a choice sets the target.
  auto* menu = new GroupTargetMenu(box, targets_(), liveTarget());
  // With the dialog as the receiver, the connection ends with it, so a menu that outlives the
  // dialog cannot call into it.
  connect(menu, &GroupTargetMenu::chosen, this, [this](const std::optional<QString>& id) { setTarget(id); });
  menu->popupAtBox();
}

// The overlay's constructor makes the card its child, so the card is destroyed with the overlay
// and the caller must not delete it.
QFuture<std::optional<GroupDeleteChoice>> showGroupDeleteCard(QWidget* context, GroupDeleteDialog* card) {
  auto* overlay = new ModalOverlay(context, card);
  return finishWith<GroupDeleteChoice>(overlay, card, &GroupDeleteDialog::done);
}

QFuture<bool> showConfirmDialog(QWidget* context, const QString& text, const QString& confirmLabel,
                                const QString& title, const ConfirmDialogLook& look) {
  auto* card = new ConfirmCard(title, text, confirmLabel, look, context);
  // Set before the overlay measures the card. It agrees with the body's width: 330 here goes with
  // 282 for the text and 48 of padding.
  if (look.width > 0) card->setFixedWidth(look.width);
  auto* overlay = new ModalOverlay(context, card);
  // An empty result, from a dialog that ended without an answer, counts as a refusal, so callers
  // see true only after a click on the confirming button.
  return finishWith<bool>(overlay, card, &ConfirmCard::done) | vorlenta::futures::then([](std::optional<bool> r) {
    return r.value_or(false);
  });
}

}  // namespace app::widgets

#include "confirm_dialogs.moc"
#include "common/futures.h"

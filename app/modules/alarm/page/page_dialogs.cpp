#include "app/modules/alarm/page/page_dialogs.h"

#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/editor/emoji_picker/emoji_picker.h"
#include "app/widgets/dialogs/dialog_parts.h"
#include "app/widgets/theme/app_text_style.h"

#include <QLabel>
#include <QMenu>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/widgets/popup/app_select_box.h"
#include "app/widgets/popup/menu_anchor_rect.h"

namespace app::alarm {

QFuture<std::optional<widgets::EmojiPick>> pickPageEmoji(const AlarmPageServices& services, QWidget* context,
                                                         widgets::AnchoredPopupStore* popups, QWidget* anchor) {
  if (services.pickEmoji) return services.pickEmoji(anchor ? anchor : context);
  return widgets::editor::showEmojiPicker(context, anchor ? popups : nullptr, services.recentEmojis,
                                          {anchor, false, true})
      .then([](const std::optional<widgets::editor::EmojiPick>& p) -> std::optional<widgets::EmojiPick> {
        if (!p) return std::nullopt;
        return widgets::EmojiPick{p->emoji, p->cleared};
      });
}

namespace {

class ConfirmCard : public widgets::DialogCard {
  Q_OBJECT
 public:
  ConfirmCard(const QString& title, const QString& text, const QString& confirmLabel, bool danger, QWidget* parent)
      : DialogCard(parent) {
    const auto& theme = widgets::themeOf(parent);
    QLabel* titleLabel = nullptr;
    if (!title.isEmpty()) {
      titleLabel = new QLabel(title);
      titleLabel->setTextFormat(Qt::PlainText);
      titleLabel->setFont(widgets::AppTextStyle::bodyStrong(theme).font(theme));
    }
    auto* body = new QLabel(text);
    body->setTextFormat(Qt::PlainText);
    body->setWordWrap(true);
    body->setFixedWidth(300);
    body->setFont(widgets::AppTextStyle::body(theme).font(theme));
    auto* cancel = new widgets::DialogButton(widgets::DialogButton::Kind::text, QStringLiteral("取消"));
    cancel->setObjectName(QStringLiteral("confirmCancel"));
    auto* ok = new widgets::DialogButton(danger ? widgets::DialogButton::Kind::danger : widgets::DialogButton::Kind::filled,
                                         confirmLabel);
    ok->setObjectName(QStringLiteral("confirmOk"));
    connect(cancel, &QPushButton::clicked, this, [this] { emit done(false); });
    connect(ok, &QPushButton::clicked, this, [this] { emit done(true); });
    setParts(titleLabel, body, {cancel, ok});
  }
 signals:
  void done(std::optional<bool> yes);
};

class GroupDeleteCard : public widgets::DialogCard {
  Q_OBJECT
 public:
  GroupDeleteCard(const QString& name, QList<GroupTarget> targets, const GroupDeleteTexts& texts, QWidget* parent)
      : DialogCard(parent), targets_(std::move(targets)) {
    setObjectName(QStringLiteral("groupDeleteDialog"));
    setFixedWidth(330);
    const auto& theme = widgets::themeOf(parent);
    const bool dark = widgets::isDark(theme);
    const QFont body = widgets::AppTextStyle::body(theme).font(theme);
    auto* title = new widgets::ElidedLabel(QStringLiteral("删除分组「") + name + QStringLiteral("」"),
                                           widgets::AppTextStyle::bodyStrong(theme).font(theme),
                                           theme.palette.textPrimary);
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
    const int boxWidth = QFontMetrics(body).horizontalAdvance(moveText);
    box_ = widgets::appSelectBox(dark, targetName(), [this](QWidget* box) { pickTarget(box); }, std::nullopt, boxWidth);
    box_->setObjectName(QStringLiteral("targetBox"));
    auto* boxRow = new QHBoxLayout;
    boxRow->setContentsMargins(34, 0, 0, 0);
    boxRow->addWidget(box_);
    boxRow->addStretch(1);
    auto* drop = new QRadioButton(texts.dropOption);
    drop->setObjectName(QStringLiteral("deleteTasks"));
    drop->setFont(body);
    warning_ = new QLabel(texts.warning);
    warning_->setTextFormat(Qt::PlainText);
    warning_->setWordWrap(true);
    warning_->setContentsMargins(34, 0, 0, 0);
    QPalette pal = warning_->palette();
    pal.setColor(QPalette::WindowText, theme.palette.error);
    warning_->setPalette(pal);
    warning_->hide();
    lay->addWidget(move);
    lay->addLayout(boxRow);
    lay->addWidget(drop);
    lay->addWidget(warning_);
    connect(drop, &QRadioButton::toggled, this, [this](bool on) {
      deleteTasks_ = on;
      warning_->setVisible(on);
      box_->setVisible(!on);
      adjustSize();
    });
    auto* cancel = new widgets::DialogButton(widgets::DialogButton::Kind::text, QStringLiteral("取消"));
    auto* ok = new widgets::DialogButton(widgets::DialogButton::Kind::filled, QStringLiteral("删除"));
    ok->setObjectName(QStringLiteral("confirmOk"));
    connect(cancel, &QPushButton::clicked, this, [this] { emit done(std::nullopt); });
    connect(ok, &QPushButton::clicked, this, [this] { emit done(GroupDeleteChoice{deleteTasks_, target_}); });
    setParts(title, content, {cancel, ok});
  }

 signals:
  void done(std::optional<GroupDeleteChoice> choice);

 private:
  QString targetName() const {
    for (const GroupTarget& t : targets_) {
      if (target_ && t.id == *target_) return t.name;
    }
    return QStringLiteral("未分组");
  }
  void pickTarget(QWidget* box) {
    QMenu menu(box);
    const int width = box->width() > 0 ? box->width() : 160;
    menu.setFixedWidth(width);
    auto add = [&](const QString& text, const std::optional<QString>& id) {
      QAction* a = menu.addAction(text);
      a->setCheckable(true);
      a->setChecked(id == target_);
      QObject::connect(a, &QAction::triggered, this, [this, id] {
        target_ = id;
        static_cast<QAbstractButton*>(box_)->setText(targetName());
        box_->update();
      });
    };
    add(QStringLiteral("未分组"), std::nullopt);
    for (const GroupTarget& t : targets_) add(QString(t.depth * 2, QLatin1Char(' ')) + t.name, t.id);
    menu.exec(widgets::menuAnchorGlobalPoint(box));
  }

  QList<GroupTarget> targets_;
  std::optional<QString> target_;
  bool deleteTasks_ = false;
  QWidget* box_ = nullptr;
  QLabel* warning_ = nullptr;
};

}  // namespace

QFuture<std::optional<GroupDeleteChoice>> showGroupDeleteDialog(QWidget* context, const QString& groupName,
                                                                const QList<GroupTarget>& targets,
                                                                const GroupDeleteTexts& texts) {
  auto* card = new GroupDeleteCard(groupName, targets, texts, context);
  auto* overlay = new widgets::ModalOverlay(context, card);
  return widgets::finishWith<GroupDeleteChoice>(overlay, card, &GroupDeleteCard::done);
}

QFuture<bool> showConfirmDialog(QWidget* context, const QString& text, const QString& confirmLabel,
                                const QString& title, bool danger) {
  auto* card = new ConfirmCard(title, text, confirmLabel, danger, context);
  auto* overlay = new widgets::ModalOverlay(context, card);
  return widgets::finishWith<bool>(overlay, card, &ConfirmCard::done).then([](std::optional<bool> r) {
    return r.value_or(false);
  });
}

}  // namespace app::alarm

#include "page_dialogs.moc"

/*
 * Builds the two name dialogs and turns their buttons into a single done signal. Each show
 * function puts its dialog in a ModalOverlay, focuses the name field and returns the future that
 * finishWith makes from that signal. The icon dialog holds the current icon beside the last stored
 * name and icon: showStored moves the stored pair, and confirm compares against it to tell what
 * the user changed.
 */
#include "app/widgets/dialogs/name_dialogs.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "app/widgets/controls/category_glyph.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/theme/app_text_style.h"

namespace app::widgets {
namespace {

// Shared by the title, the field and the icon dialog's content, so their edges line up and a long
// title cannot widen the dialog.
constexpr int kNameDialogWidth = 330;
constexpr int kPreviewSide = 44;
constexpr qreal kPreviewRadius = 8;
constexpr qreal kPreviewGlyph = 24;

ElidedLabel* titleLabel(const QString& title, const AppTheme& theme, QWidget* parent) {
  const AppTextStyle h1 = AppTextStyle::h1(theme);
  auto* label = new ElidedLabel(title, h1.font(theme), h1.color, parent);
  label->setFixedWidth(kNameDialogWidth);
  return label;
}

DialogTextField* nameField(const QString& text, const QString& hint, const AppTheme& theme, QWidget* parent) {
  DialogTextField::Style style;
  const AppTextStyle tab = AppTextStyle::tab(theme);
  style.font = tab.font(theme);
  style.textColor = tab.color;
  style.hintColor = theme.palette.textTertiary;
  style.padding = QMarginsF(10, 6, 10, 6);
  auto* field = new DialogTextField(text, hint, style, parent);
  field->setFixedWidth(kNameDialogWidth);
  return field;
}

// The icon preview: the chosen emoji at 24 px, or the default category glyph.
class IconPreview : public QWidget {
 public:
  IconPreview(const std::optional<QString>& icon, QWidget* parent) : QWidget(parent), icon_(icon) {
    setFixedSize(kPreviewSide, kPreviewSide);
    setCursor(Qt::PointingHandCursor);
  }
  void setIcon(const std::optional<QString>& icon) {
    icon_ = icon;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    // Looked up on each paint rather than kept, so a repaint uses the theme in force at that time.
    const AppTheme& theme = themeOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(theme.palette.surfaceContainerHighest);
    p.drawRoundedRect(QRectF(rect()), kPreviewRadius, kPreviewRadius);
    const CategoryGlyph::Options glyph{icon_, std::nullopt, kPreviewGlyph, {}, {}, {}};
    // The glyph is centred by its measured extent: one 24 wide in the 44 square starts at x = (44
    // − 24) / 2 = 10.
    const QSizeF e = CategoryGlyph::extent(glyph);
    CategoryGlyph::paint(p, QPointF((width() - e.width()) / 2, (height() - e.height()) / 2), glyph, theme);
  }

 private:
  std::optional<QString> icon_;
};

}  // namespace

// ---- showNameInputDialog ----

NameInputDialog::NameInputDialog(const QString& hint, const QString& initialText, const QString& title,
                                 QWidget* parent)
    : DialogCard(parent) {
  const AppTheme& theme = themeOf(parent);
  field_ = nameField(initialText, hint, theme, this);
  cancel_ = new DialogButton(DialogButton::Kind::text, QStringLiteral("取消"), this);
  confirm_ = new DialogButton(DialogButton::Kind::filled, QStringLiteral("确定"), this);
  setParts(titleLabel(title, theme, this), field_, {cancel_, confirm_});
  connect(cancel_, &QPushButton::clicked, this, [this] { emit done(std::nullopt); });
  // Blank text is not held back here: an empty field answers with an empty string, which callers
  // can tell from the nullopt of a cancel.
  connect(confirm_, &QPushButton::clicked, this, [this] { emit done(field_->text()); });
  connect(field_, &DialogTextField::submitted, this, [this](const QString& text) { emit done(text); });
}

QFuture<std::optional<QString>> showNameInputDialog(QWidget* context, const QString& hint, const QString& initialText,
                                                    const QString& title) {
  auto* dialog = new NameInputDialog(hint, initialText, title, context ? context->window() : nullptr);
  auto* overlay = new ModalOverlay(context, dialog);
  dialog->field()->edit()->setFocus();
  return finishWith<QString>(overlay, dialog, &NameInputDialog::done);
}

// ---- showNameIconDialog ----

NameIconDialog::NameIconDialog(const QString& title, NameIconOptions options, EmojiPicker picker, QWidget* parent)
    : DialogCard(parent),
      icon_(options.initialIcon),
      storedName_(options.initialName),
      storedIcon_(options.initialIcon),
      picker_(std::move(picker)) {
  const AppTheme& theme = themeOf(parent);
  auto* content = new QWidget(this);
  content->setFixedWidth(kNameDialogWidth);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  const AppTextStyle caption = AppTextStyle::caption(theme);
  column->addWidget(new ElidedLabel(QStringLiteral("分类图标"), caption.font(theme), caption.color, content));
  column->addSpacing(8);
  auto* iconRow = new QHBoxLayout();
  iconRow->setContentsMargins(0, 0, 0, 0);
  iconRow->setSpacing(0);
  preview_ = new IconPreview(icon_, content);
  // The preview has no click signal of its own; eventFilter turns its mouse releases into
  // pickIcon.
  preview_->installEventFilter(this);
  iconRow->addWidget(preview_);
  iconRow->addSpacing(8);
  choose_ = new DialogButton(DialogButton::Kind::text, QStringLiteral("选择图标"), content);
  iconRow->addWidget(choose_);
  iconRow->addStretch(1);
  column->addLayout(iconRow);
  column->addSpacing(12);
  // Starts with the same text as storedName_, so the first showStored sees the field as untouched.
  field_ = nameField(options.initialName, QStringLiteral("分类名称"), theme, content);
  column->addWidget(field_);

  cancel_ = new DialogButton(DialogButton::Kind::text, QStringLiteral("取消"), this);
  confirm_ = new DialogButton(DialogButton::Kind::filled, options.confirmLabel, this);
  setParts(titleLabel(title, theme, this), content, {cancel_, confirm_});

  connect(choose_, &QPushButton::clicked, this, &NameIconDialog::pickIcon);
  connect(cancel_, &QPushButton::clicked, this, [this] { emit done(std::nullopt); });
  connect(confirm_, &QPushButton::clicked, this, &NameIconDialog::confirm);
  connect(field_, &DialogTextField::submitted, this, &NameIconDialog::confirm);
}

// Opens the picker on a left release inside the preview. Qt sends the release to the widget that
// was pressed, even when the pointer has left it, so the rect check lets the user drag off to call
// the click off.
bool NameIconDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == preview_ && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
      preview_->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint())) {
    pickIcon();
    return true;
  }
  return DialogCard::eventFilter(watched, event);
}

void NameIconDialog::pickIcon() {
  if (!picker_) return;  // no picker in this engine: the icon stays as it is
  // The picker answers later, and the dialog may be gone by then; the guarded pointer turns null
  // in that case and the answer is dropped.
  QPointer<NameIconDialog> self(this);
  vorlenta::futures::whenDone(picker_(this), [self](QFuture<std::optional<EmojiPick>> done) {
    if (!self) return;
    std::optional<EmojiPick> pick;
    // A cancelled future or one without a result has nothing to read. pick then stays empty, which
    // applyPick treats as dismissed.
    if (done.isFinished() && !done.isCanceled() && done.resultCount() > 0) {
      try {
        pick = done.result();
      } catch (...) {
        pick.reset();  // a failed picker changes nothing
      }
    }
    self->applyPick(pick);
  });
}

void NameIconDialog::applyPick(const std::optional<EmojiPick>& pick) {
  if (!pick) return;
  // An answer with neither an emoji nor the cleared flag leaves the icon alone, so only cleared
  // can remove it.
  if (!pick->emoji && !pick->cleared) return;
  // cleared wins even if an emoji came along with it.
  icon_ = pick->cleared ? std::nullopt : pick->emoji;
  static_cast<IconPreview*>(preview_)->setIcon(icon_);
}

void NameIconDialog::showStored(const QString& name, const std::optional<QString>& icon) {
  // Untouched means the field still equals the old stored name, so this test must come before
  // storedName_ is replaced. With "A" stored, showStored("B") turns a field of "A" into "B"; a
  // field edited to "C" stays, and confirm then compares "C" with "B".
  if (field_->text() == storedName_ && name != storedName_) field_->edit()->setText(name);
  storedName_ = name;
  // Same rule for the icon: it follows only while it equals the old stored one, hence storedIcon_
  // is updated last.
  if (icon_ == storedIcon_ && icon != icon_) {
    icon_ = icon;
    static_cast<IconPreview*>(preview_)->setIcon(icon_);
  }
  storedIcon_ = icon;
}

void NameIconDialog::confirm() {
  const QString name = field_->text();
  // A blank name gives no answer at all: done is not emitted and the dialog goes on waiting.
  if (name.trimmed().isEmpty()) return;
  // The name goes out as typed but is compared trimmed: "Work " over a stored "Work" does not
  // count as a change.
  emit done(NameIconResult{icon_, name, name.trimmed() != storedName_.trimmed(), icon_ != storedIcon_});
}

NameIconChange NameIconResult::change() const {
  NameIconChange c;
  if (nameChanged) c.name = name.trimmed();
  if (iconChanged) {
    // An unset icon could mean either kept or removed; clearIcon tells them apart. Going from an
    // emoji to none gives no icon with clearIcon true, while an untouched icon leaves clearIcon
    // false.
    c.icon = icon;
    c.clearIcon = !icon;
  }
  return c;
}

QFuture<std::optional<NameIconResult>> showNameIconDialog(QWidget* context, EmojiPicker picker, const QString& title,
                                                          NameIconOptions options) {
  // Taken out first, because options is moved into the dialog's constructor below and must not be
  // read after that.
  const auto opened = std::move(options.opened);
  auto* dialog =
      new NameIconDialog(title, std::move(options), std::move(picker), context ? context->window() : nullptr);
  auto* overlay = new ModalOverlay(context, dialog);
  dialog->field()->edit()->setFocus();
  if (opened) opened(dialog);
  return finishWith<NameIconResult>(overlay, dialog, &NameIconDialog::done);
}

}  // namespace app::widgets

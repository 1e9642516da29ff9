#include "app/modules/alarm/popup_window/reminder_popup_window.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/modules/alarm/media/attachment_item.h"
#include "app/modules/alarm/models/repeat_type.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/editor/rich_doc_adapter.h"
#include "app/widgets/editor/rich_text_editor.h"
#include "app/widgets/theme/app_text_style.h"
#include "app/widgets/theme/app_theme.h"

namespace app::alarm {
namespace {

using widgets::AppTextStyle;
using widgets::AppTheme;

constexpr int kPanelWidth = 600;
constexpr int kSidePadding = 20;

QString css(const QColor& c) { return c.name(QColor::HexArgb); }

QLabel* plainLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);  // user texts are never markup
  label->setText(text);
  label->setFont(font);
  label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(css(color)));
  return label;
}

// At most `lines` lines of `text` at `width`, the last one cut with an ellipsis.
QString elideLines(const QString& text, const QFont& font, int width, int lines) {
  QTextLayout layout(text, font);
  layout.beginLayout();
  QStringList out;
  const QFontMetrics metrics(font);
  while (out.size() < lines) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    if (out.size() == lines - 1) {
      out << metrics.elidedText(text.mid(line.textStart()).replace(QLatin1Char('\n'), QLatin1Char(' ')),
                                Qt::ElideRight, width);
    } else {
      out << text.mid(line.textStart(), line.textLength()).trimmed();
    }
  }
  layout.endLayout();
  return out.join(QLatin1Char('\n'));
}

}  // namespace

ReminderPopupWindow::ReminderPopupWindow(PopupContent content, bool dark, Send send,
                                         std::function<void()> startDragging, QWidget* parent)
    : QFrame(parent),
      content_(std::move(content)),
      dark_(dark),
      send_(std::move(send)),
      startDragging_(std::move(startDragging)),
      muted_(content_.muteState) {
  setObjectName(QStringLiteral("reminderPopup"));
  widgets::setThemeBrightness(this, dark_ ? widgets::Brightness::dark : widgets::Brightness::light);
  setFocusPolicy(Qt::StrongFocus);
  const QColor background = dark_ ? QColor(0x1E1E21) : QColor(0xFFFFFF);
  const QColor border = dark_ ? QColor(0x3A3A3C) : QColor(0xE4E6EA);
  setStyleSheet(QStringLiteral("#reminderPopup { background: %1; border: 1px solid %2; border-radius: 12px; }")
                    .arg(css(background), css(border)));
  timer_.setInterval(1000);
  timer_.setObjectName(QStringLiteral("sysCountdownTimer"));
  countdown_ = std::make_unique<SysCountdown>(
      [this](bool run) {
        if (run)
          timer_.start();
        else
          timer_.stop();
      },
      [this] {
        send_(QStringLiteral("executeSystem"), {});
        refresh();
      });
  connect(&timer_, &QTimer::timeout, this, [this] {
    countdown_->tick();
    refresh();
  });

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(1, 1, 1, 1);
  column->setSpacing(0);
  column->addWidget(buildTitleBar());
  column->addWidget(buildHeader());
  auto* divider = new QFrame(this);
  divider->setFixedHeight(1);
  divider->setStyleSheet(QStringLiteral("background: %1;").arg(css(border)));
  column->addWidget(divider);
  column->addWidget(buildBody(), 1);
  if (QWidget* attachments = buildAttachments()) column->addWidget(attachments);
  column->addWidget(buildBottomBar());

  if (content_.sysActionLabel()) countdown_->start();
  refresh();
}

ReminderPopupWindow::~ReminderPopupWindow() { timer_.stop(); }

QWidget* ReminderPopupWindow::buildTitleBar() {
  const AppTheme& theme = AppTheme::of(dark_ ? widgets::Brightness::dark : widgets::Brightness::light);
  titleBar_ = new QWidget(this);
  titleBar_->setObjectName(QStringLiteral("titleBar"));
  titleBar_->setFixedHeight(40);
  titleBar_->installEventFilter(this);
  auto* row = new QHBoxLayout(titleBar_);
  row->setContentsMargins(14, 0, 14, 0);
  row->setSpacing(8);
  auto* logo = new QLabel(QStringLiteral("栖"), titleBar_);
  logo->setFixedSize(20, 20);
  logo->setAlignment(Qt::AlignCenter);
  logo->setStyleSheet(QStringLiteral("background: #3B6EE8; color: white; border-radius: 5px; font-size: 12px;"));
  row->addWidget(logo);
  QFont font = AppTextStyle::body(theme).font(theme);
  font.setWeight(QFont::DemiBold);
  const QString text = QFontMetrics(font).elidedText(content_.titleBarText(), Qt::ElideRight, kPanelWidth - 80);
  QLabel* label = plainLabel(text, font, theme.scheme.onSurface, titleBar_);
  label->setObjectName(QStringLiteral("titleBarText"));
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  row->addWidget(label, 1);
  return titleBar_;
}

QWidget* ReminderPopupWindow::buildHeader() {
  const AppTheme& theme = AppTheme::of(dark_ ? widgets::Brightness::dark : widgets::Brightness::light);
  auto* header = new QWidget(this);
  auto* column = new QVBoxLayout(header);
  column->setContentsMargins(kSidePadding, 6, kSidePadding, 14);
  column->setSpacing(6);

  auto* first = new QHBoxLayout();
  first->setSpacing(0);
  int titleWidth = kPanelWidth - 2 * kSidePadding;
  if (!content_.icon.isEmpty()) {
    QFont iconFont = font();
    iconFont.setPointSize(22);
    QLabel* icon = plainLabel(content_.icon, iconFont, theme.scheme.onSurface, header);
    first->addWidget(icon, 0, Qt::AlignTop);
    first->addSpacing(8);
    titleWidth -= icon->sizeHint().width() + 8;
  }
  const QFont titleFont = AppTextStyle::h1(theme).font(theme);
  QWidget* priority = nullptr;
  if (!content_.priorityText.isEmpty()) {
    priority = new QWidget(header);
    auto* row = new QHBoxLayout(priority);
    row->setContentsMargins(8, 0, 0, 0);
    row->setSpacing(3);
    QFont symbolFont = font();
    symbolFont.setPointSize(11);
    row->addWidget(plainLabel(Priority::fromCode(content_.priority).icon(), symbolFont, theme.scheme.onSurface, priority));
    QLabel* text = plainLabel(content_.priorityText, AppTextStyle::caption(theme).font(theme),
                              priorityColor(content_.priority, dark_), priority);
    text->setObjectName(QStringLiteral("priorityText"));
    row->addWidget(text);
    titleWidth -= priority->sizeHint().width();
  }
  QLabel* title = plainLabel(elideLines(content_.title, titleFont, std::max(titleWidth, 80), 2), titleFont,
                             AppTextStyle::h1(theme).color, header);
  title->setObjectName(QStringLiteral("title"));
  first->addWidget(title, 1);
  if (priority) first->addWidget(priority, 0, Qt::AlignVCenter);
  column->addLayout(first);

  const AppTextStyle caption = AppTextStyle::caption(theme);
  QFont strong = caption.font(theme);
  strong.setWeight(QFont::DemiBold);
  for (const QString& line : {content_.execDisplayName, content_.shutdownText}) {
    if (line.isEmpty()) continue;
    QLabel* label = plainLabel(line, strong, caption.color, header);
    label->setObjectName(line == content_.shutdownText ? QStringLiteral("shutdownText") : QStringLiteral("execName"));
    column->addWidget(label);
  }
  QLabel* schedule = plainLabel(content_.scheduleLine(), caption.font(theme), caption.color, header);
  schedule->setObjectName(QStringLiteral("scheduleLine"));
  column->addWidget(schedule);
  return header;
}

QWidget* ReminderPopupWindow::buildBody() {
  detail_ = new widgets::editor::RichTextEditor(content_.detailDelta, QString(), nullptr, this);
  detail_->setObjectName(QStringLiteral("detail"));
  detail_->setReadOnly(true);
  detail_->setCursorWidth(0);
  detail_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  detail_->setFrameShape(QFrame::NoFrame);
  detail_->setContextMenuPolicy(Qt::CustomContextMenu);
  detail_->document()->setDocumentMargin(12);
  detail_->setStyleSheet(QStringLiteral("QTextEdit { background: %1; }")
                             .arg(dark_ ? QStringLiteral("#1E1E21") : QStringLiteral("#FFFFFF")));
  connect(detail_, &QWidget::customContextMenuRequested, this, &ReminderPopupWindow::onDetailContextMenu);
  return detail_;
}

QWidget* ReminderPopupWindow::buildAttachments() {
  const QList<media::AttachmentItem> items = media::AttachmentItem::listFromJson(content_.attachments);
  if (items.isEmpty()) return nullptr;
  const AppTheme& theme = AppTheme::of(dark_ ? widgets::Brightness::dark : widgets::Brightness::light);
  auto* section = new QWidget(this);
  section->setObjectName(QStringLiteral("attachments"));
  auto* column = new QVBoxLayout(section);
  column->setContentsMargins(kSidePadding, 8, kSidePadding, 4);
  column->setSpacing(8);
  auto* heading = new QHBoxLayout();
  auto rule = [&](int width) {
    auto* line = new QFrame(section);
    line->setFixedHeight(1);
    if (width > 0) line->setFixedWidth(width);
    line->setStyleSheet(QStringLiteral("background: %1;").arg(css(theme.dividerColor)));
    return line;
  };
  heading->addWidget(rule(50));
  heading->addSpacing(8);
  heading->addWidget(plainLabel(QStringLiteral("附件"), AppTextStyle::caption(theme).font(theme),
                                AppTextStyle::caption(theme).color, section));
  heading->addSpacing(8);
  heading->addWidget(rule(0), 1);
  column->addLayout(heading);
  auto* chips = new QHBoxLayout();
  chips->setSpacing(8);
  for (const media::AttachmentItem& item : items) {
    auto* chip = new QLabel(section);
    chip->setTextFormat(Qt::PlainText);
    const QFontMetrics metrics(chip->font());
    chip->setText(QStringLiteral("📄 ") + metrics.elidedText(item.name(), Qt::ElideRight, 180) + QStringLiteral("  ") +
                  item.sizeLabel());
    chip->setStyleSheet(QStringLiteral("border: 1px solid %1; border-radius: 6px; padding: 4px 8px; color: %2;")
                            .arg(css(theme.dividerColor), css(theme.scheme.onSurface)));
    chip->setContextMenuPolicy(Qt::CustomContextMenu);
    const QString ref = item.serverRef() && !item.serverRef()->isEmpty() ? *item.serverRef() : item.localRef();
    const QString name = item.name();
    connect(chip, &QWidget::customContextMenuRequested, chip, [this, chip, ref, name](const QPoint& pos) {
      QMenu menu(chip);
      QAction* save = menu.addAction(QStringLiteral("另存为…"));
      if (menu.exec(chip->mapToGlobal(pos)) == save)
        send_(QStringLiteral("saveAttachment"),
              {{engine::EncodableValue("refKey"), engine::EncodableValue(ref.toStdString())},
               {engine::EncodableValue("name"), engine::EncodableValue(name.toStdString())}});
    });
    chips->addWidget(chip);
  }
  chips->addStretch(1);
  column->addLayout(chips);
  return section;
}

QWidget* ReminderPopupWindow::buildBottomBar() {
  auto* bar = new QWidget(this);
  bar->setFixedHeight(60);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(kSidePadding, 0, kSidePadding, 0);
  row->setSpacing(12);
  row->addStretch(1);
  const QString outline = dark_ ? QStringLiteral("#4A4A4E") : QStringLiteral("#D0D3D9");
  const QString text = dark_ ? QStringLiteral("#E6E6E8") : QStringLiteral("#1F2329");
  const QString outlined =
      QStringLiteral("QPushButton, QToolButton { border: 1px solid %1; border-radius: 8px; color: %2; "
                     "background: transparent; padding: 0 14px; font-size: 14px; }"
                     "QPushButton:hover, QToolButton:hover { background: rgba(127,127,127,0.12); }"
                     "QToolButton:disabled { color: rgba(127,127,127,0.6); }")
          .arg(outline, text);

  primary_ = new QPushButton(bar);
  primary_->setObjectName(QStringLiteral("primary"));
  primary_->setMinimumHeight(32);
  connect(primary_, &QPushButton::clicked, this, &ReminderPopupWindow::onPrimary);
  row->addWidget(primary_);

  mute_ = new QPushButton(bar);
  mute_->setObjectName(QStringLiteral("mute"));
  mute_->setMinimumSize(96, 32);
  mute_->setStyleSheet(outlined);
  connect(mute_, &QPushButton::clicked, this, [this] {
    muted_ = !muted_;
    refresh();
    send_(muted_ ? QStringLiteral("mute") : QStringLiteral("unmute"), {});
  });
  row->addWidget(mute_);

  auto* edit = new QPushButton(QStringLiteral("修改"), bar);
  edit->setObjectName(QStringLiteral("edit"));
  edit->setMinimumSize(80, 32);
  edit->setStyleSheet(outlined);
  connect(edit, &QPushButton::clicked, this, [this] {
    muted_ = true;
    refresh();
    countdown_->pause();
    send_(QStringLiteral("edit"), {});
  });
  row->addWidget(edit);

  snooze_ = new QToolButton(bar);
  snooze_->setObjectName(QStringLiteral("snooze"));
  snooze_->setText(QStringLiteral("稍后提醒 ▾"));
  snooze_->setToolTip(QStringLiteral("稍后提醒"));
  snooze_->setFixedHeight(32);
  snooze_->setPopupMode(QToolButton::InstantPopup);
  snooze_->setEnabled(content_.anySnoozeOffered());
  snooze_->setStyleSheet(outlined + QStringLiteral("QToolButton:enabled { color: #3B6EE8; border-color: #3B6EE8; }"
                                                   "QToolButton::menu-indicator { image: none; }"));
  snoozeMenu_ = new QMenu(snooze_);
  snoozeMenu_->setObjectName(QStringLiteral("snoozeMenu"));
  snoozeMenu_->setStyleSheet(QStringLiteral("QMenu { background: %1; border: 1px solid %2; border-radius: 8px; }"
                                            "QMenu::item { min-height: 48px; padding: 0 24px; color: %3; }"
                                            "QMenu::item:selected { background: rgba(59,110,232,0.14); }"
                                            "QMenu::item:disabled { color: rgba(127,127,127,0.6); }")
                                 .arg(dark_ ? QStringLiteral("#2A2A2E") : QStringLiteral("#FFFFFF"), outline, text));
  for (int minutes : {5, 10, 20, 30, 60}) {
    QAction* action = snoozeMenu_->addAction(QStringLiteral("%1 分钟").arg(minutes));
    action->setEnabled(content_.snoozeOffered(minutes));
    connect(action, &QAction::triggered, this, [this, minutes] {
      send_(QStringLiteral("snooze"), {{engine::EncodableValue("minutes"), engine::EncodableValue(minutes)}});
    });
  }
  snooze_->setMenu(snoozeMenu_);
  row->addWidget(snooze_);
  row->addStretch(1);
  return bar;
}

void ReminderPopupWindow::refresh() {
  const std::optional<QString> label = content_.sysActionLabel();
  if (label) {
    primary_->setText(QStringLiteral("%1 %2").arg(*label).arg(countdown_->remaining()));
    primary_->setMinimumWidth(160);
    primary_->setEnabled(!countdown_->fired());
  } else {
    primary_->setText(QStringLiteral("完成"));
    primary_->setMinimumWidth(80);
  }
  const QString fill = label ? (dark_ ? QStringLiteral("#F2555A") : QStringLiteral("#E5484D")) : QStringLiteral("#3B6EE8");
  primary_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 8px;"
                                         " padding: 0 18px; font-size: 15pt; font-weight: 600; }"
                                         "QPushButton:disabled { background: %1; color: rgba(255,255,255,0.7); }")
                              .arg(fill));
  mute_->setText(muted_ ? QStringLiteral("取消静音") : QStringLiteral("静音"));
}

void ReminderPopupWindow::onPrimary() {
  if (content_.sysActionLabel()) {
    countdown_->fireNow();
    return;
  }
  send_(QStringLiteral("complete"), {});
}

void ReminderPopupWindow::setMuted(bool muted) {
  muted_ = muted;
  refresh();
}

void ReminderPopupWindow::resumeCountdown() {
  countdown_->resume();
  refresh();
}

void ReminderPopupWindow::copySelection() {
  if (!detail_) return;
  const QTextCursor cursor = detail_->textCursor();
  if (!cursor.hasSelection()) return;
  QApplication::clipboard()->setText(cursor.selection().toPlainText());
}

void ReminderPopupWindow::onDetailContextMenu(const QPoint& pos) {
  const QTextCursor at = detail_->cursorForPosition(pos);
  const QTextBlock block = at.block();
  if (!block.isValid()) return;
  // An inline image at the pointer or just beside it gets the image menu.
  const int offset = at.positionInBlock();
  for (int o : {offset - 1, offset, offset + 1}) {
    if (o < 0 || o >= block.length() - 1) continue;
    QTextCursor probe(block);
    probe.setPosition(block.position() + o);
    probe.setPosition(block.position() + o + 1, QTextCursor::KeepAnchor);
    const QTextCharFormat format = probe.charFormat();
    if (format.objectType() != widgets::editor::imageObjectType) continue;
    const QString source =
        widgets::editor::imageDataUri(*detail_->document(), format.stringProperty(widgets::editor::prop::imageKey));
    const QString caption = format.stringProperty(widgets::editor::prop::imageCaption);
    QMenu menu(detail_);
    QAction* save = menu.addAction(QStringLiteral("另存为…"));
    if (menu.exec(detail_->viewport()->mapToGlobal(pos)) == save)
      send_(QStringLiteral("saveImage"),
            {{engine::EncodableValue("dataUri"), engine::EncodableValue(source.toStdString())},
             {engine::EncodableValue("name"),
              engine::EncodableValue((caption.isEmpty() ? QStringLiteral("image.png") : caption + QStringLiteral(".png"))
                                         .toStdString())}});
    return;
  }
  QMenu menu(detail_);
  QAction* copy = menu.addAction(QStringLiteral("复制"));
  if (menu.exec(detail_->viewport()->mapToGlobal(pos)) != copy) return;
  if (detail_->textCursor().hasSelection()) {
    copySelection();
  } else {
    QString text = block.text();
    text.replace(QChar(QChar::ObjectReplacementCharacter), QChar(0xFFFC));
    QApplication::clipboard()->setText(text);
  }
}

void ReminderPopupWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_C && (event->modifiers() & Qt::ControlModifier)) {
    copySelection();
    event->accept();
    return;
  }
  QFrame::keyPressEvent(event);
}

bool ReminderPopupWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == titleBar_) {
    if (event->type() == QEvent::MouseButtonPress) {
      drag_.press(static_cast<QMouseEvent*>(event)->position());
    } else if (event->type() == QEvent::MouseMove) {
      if (drag_.move(static_cast<QMouseEvent*>(event)->position()) && startDragging_) startDragging_();
    } else if (event->type() == QEvent::MouseButtonRelease) {
      drag_.release();
    }
  }
  return QFrame::eventFilter(watched, event);
}

}  // namespace app::alarm

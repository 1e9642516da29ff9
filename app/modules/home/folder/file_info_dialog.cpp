/*
 * Builds a modal card that lists the properties of a folder entry and reports when it is
 * dismissed. fileInfoRows decides which rows exist, the constructor lays them out as pairs of
 * label and value, and showFileInfoDialog puts the card on an overlay and turns its done signal
 * into a future. The texts are computed once in the constructor, so a later change of the entry
 * does not reach an open dialog.
 */
#include "app/modules/home/folder/file_info_dialog.h"

#include <QGridLayout>
#include <QLabel>

#include "app/modules/home/folder/entry_rules.h"
#include "app/modules/home/folder/folder_texts.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/theme/app_text_style.h"

namespace app::home {

using namespace app::widgets;

namespace {
constexpr int kDialogWidth = 380;
constexpr int kLabelWidth = 64;
constexpr int kRowGap = 8;
constexpr int kCardPadding = 24;  // DialogCard's inner space

QString u(const char* s) { return QString::fromUtf8(s); }
}  // namespace

std::vector<FileInfoRow> fileInfoRows(const FolderItem& entry, qint64 modifiedMs) {
  std::vector<FileInfoRow> rows;
  rows.push_back({u(texts::kInfoName), entry.shownName()});
  rows.push_back({u(texts::kInfoFileName), entry.name});
  rows.push_back({u(texts::kInfoKind), fileKindText(entry)});
  // Rows without a value are left out instead of shown blank: a folder with modifiedMs 0 gets five
  // rows, a file with a known time seven.
  if (!entry.isDir) rows.push_back({u(texts::kInfoSize), fileSizeText(entry.size)});
  rows.push_back({u(texts::kInfoLocation), fileLocationText(entry.path)});
  if (modifiedMs > 0) rows.push_back({u(texts::kInfoModified), fileModifiedText(modifiedMs)});
  rows.push_back({u(texts::kInfoPath), entry.path});
  return rows;
}

FileInfoDialog::FileInfoDialog(const FolderItem& entry, qint64 modifiedMs, QWidget* parent) : DialogCard(parent) {
  const AppTheme& theme = themeOf(parent);
  const AppTextStyle h1 = AppTextStyle::h1(theme);
  auto* title = new ElidedLabel(u(texts::kInfoTitle), h1.font(theme), h1.color, this);
  const AppTextStyle caption = AppTextStyle::caption(theme, theme.palette.textSecondary);
  const AppTextStyle body = AppTextStyle::body(theme);

  auto* content = new QWidget(this);
  auto* grid = new QGridLayout(content);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(kRowGap);
  grid->setVerticalSpacing(kRowGap);
  int row = 0;
  for (const FileInfoRow& r : fileInfoRows(entry, modifiedMs)) {
    auto* label = new QLabel(r.label, content);
    label->setFont(caption.font(theme));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(caption.color.name(QColor::HexArgb)));
    label->setFixedWidth(kLabelWidth);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* value = new QLabel(r.value, content);
    // Names and paths may hold characters such as < or &, which QLabel's automatic format
    // detection could take for markup.
    value->setTextFormat(Qt::PlainText);
    value->setWordWrap(true);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    value->setFont(body.font(theme));
    value->setStyleSheet(QStringLiteral("color: %1;").arg(body.color.name(QColor::HexArgb)));
    value->setAccessibleName(r.label);
    grid->addWidget(label, row, 0, Qt::AlignTop);
    grid->addWidget(value, row, 1, Qt::AlignTop);
    ++row;
  }
  grid->setColumnStretch(1, 1);
  // 380 - 2 * 24 leaves 332 px; less the label column of 64 and the gap of 8, a value has 260 px
  // before it wraps.
  content->setFixedWidth(kDialogWidth - 2 * kCardPadding);
  title->setFixedWidth(kDialogWidth - 2 * kCardPadding);
  ok_ = new DialogButton(DialogButton::Kind::filled, u(texts::kInfoOk), this);
  setParts(title, content, {ok_});
  setFixedWidth(kDialogWidth);
  connect(ok_, &QPushButton::clicked, this, [this] { emit done(true); });
}

QFuture<std::optional<bool>> showFileInfoDialog(QWidget* context, const FolderItem& entry, qint64 modifiedMs) {
  auto* dialog = new FileInfoDialog(entry, modifiedMs, context ? context->window() : nullptr);
  auto* overlay = new ModalOverlay(context, dialog);
  // With the focus on the button, the Space key closes the dialog without a click.
  dialog->okButton()->setFocus();
  return finishWith<bool>(overlay, dialog, &FileInfoDialog::done);
}

}  // namespace app::home

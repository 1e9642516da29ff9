/*
 * A plain text editor made into a one-name field that grows with its wrapped lines. begin loads a
 * name and the theme colours, and key presses and pasted text pass through filters that keep line
 * breaks out. The field changes no file and does not close itself: it emits committed or
 * cancelled, and heightChanged when neededHeight should be asked again.
 */
#include "app/modules/home/folder/rename_field.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextDocument>

#include "app/modules/home/folder/entry_rules.h"
#include "app/widgets/theme/theme_colors.h"
#include "app/widgets/theme/theme_tints.h"

namespace app::home {

namespace {
// Distance in pixels from the outer edge to the text; the style sheet and neededHeight both depend
// on it.
constexpr int kPadding = 6;
}

RenameField::RenameField(QWidget* parent) : QPlainTextEdit(parent) {
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  // Tab moves the focus on instead of putting a tab character into the name.
  setTabChangesFocus(true);
  setAccessibleName(QStringLiteral("rename"));
  // neededHeight adds only line heights, padding and a small allowance, so a document margin would
  // make its result too small.
  document()->setDocumentMargin(0);
  QTextOption option = document()->defaultTextOption();
  option.setAlignment(Qt::AlignHCenter);
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  document()->setDefaultTextOption(option);
  // The document size changes on typing and also when a new width wraps the text differently.
  connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
          [this] { emit heightChanged(); });
}

void RenameField::begin(const QString& text, bool dark) {
  using app::widgets::Brightness;
  const auto& pal = app::widgets::ThemeColors::of(dark ? Brightness::dark : Brightness::light);
  // The padding is one pixel less than kPadding because the 1px border makes up the rest.
  setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; color: %2; border: 1px solid %3;"
                               " border-radius: 6px; padding: %4px; }")
                    .arg(app::widgets::ThemeTints::of(dark).fieldSurface.name(), pal.textPrimary.name(),
                         pal.accent.name())
                    .arg(kPadding - 1));
  setPlainText(withoutLineBreaks(text));
  QTextOption option = document()->defaultTextOption();
  option.setAlignment(Qt::AlignHCenter);
  document()->setDefaultTextOption(option);
  selectAll();
}

int RenameField::neededHeight() const {
  const QFontMetrics fm(font());
  int lines = 0;
  // A block that has not been laid out yet reports no lines, so each block counts as at least one.
  // Two lines at a spacing of 16 need 2 * 16 + 12 + 2 = 46 pixels.
  for (QTextBlock b = document()->begin(); b.isValid(); b = b.next())
    lines += b.layout() ? std::max(1, b.layout()->lineCount()) : 1;
  return std::max(1, lines) * fm.lineSpacing() + 2 * kPadding + 2;
}

void RenameField::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    // Escape and both Enter keys return before the base class sees them, so Enter cannot insert a
    // line break.
    case Qt::Key_Escape:
      event->accept();
      emit cancelled();
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      event->accept();
      emit committed();
      return;
    default:
      break;
  }
  // Catches line breaks that arrive as the text of some other key.
  if (event->text().contains(QLatin1Char('\n')) || event->text().contains(QLatin1Char('\r'))) {
    event->accept();
    return;
  }
  QPlainTextEdit::keyPressEvent(event);
}

// Offers without plain text, such as a bare image, are refused.
bool RenameField::canInsertFromMimeData(const QMimeData* source) const { return source && source->hasText(); }

void RenameField::insertFromMimeData(const QMimeData* source) {
  if (!source || !source->hasText()) return;
  // Inserted as plain text over the selection, so the source's formatting is lost.
  insertPlainText(withoutLineBreaks(source->text()));
}

}  // namespace app::home

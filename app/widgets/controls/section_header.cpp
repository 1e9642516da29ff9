/*
 * Builds the header as plain child widgets in a row layout, owned through parent, with one palette
 * shared by the label and the button so their colours match.
 */
#include "app/widgets/controls/section_header.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/theme/app_text_style.h"

namespace app::widgets {

QWidget* sidebarSectionHeader(const QString& title, QWidget* parent, std::function<void()> add,
                              const SectionHeaderOptions& options) {
  auto* header = new QWidget(parent);
  header->setObjectName(options.objectName);
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(14, 10, 16, 4);
  const AppTheme& theme = themeOf(parent);
  const QColor color = options.color.isValid() ? options.color : theme.palette.textTertiary;
  // The label draws with WindowText and the button with ButtonText, so both roles need the colour.
  QPalette pal = header->palette();
  pal.setColor(QPalette::WindowText, color);
  pal.setColor(QPalette::ButtonText, color);
  auto* label = new QLabel(title, header);
  // Without this, a title that looks like markup would be rendered as rich text.
  label->setTextFormat(Qt::PlainText);
  label->setFont(AppTextStyle::label(theme).font(theme));
  label->setPalette(pal);
  row->addWidget(label);
  row->addStretch(1);
  // An empty function means the section cannot add, and no button is made.
  if (add) {
    auto* plus = new QToolButton(header);
    plus->setObjectName(options.addObjectName);
    plus->setAccessibleName(options.addLabel);
    plus->setText(QStringLiteral("+"));
    plus->setAutoRaise(true);
    plus->setFixedSize(16, 16);
    plus->setPalette(pal);
    // With header as the context, the connection ends when the header is destroyed.
    QObject::connect(plus, &QToolButton::clicked, header, std::move(add));
    row->addWidget(plus);
  }
  return header;
}

}  // namespace app::widgets

/*
 * Holds the main window's pages as a growing list and makes their widgets on demand. A page's
 * position in the list is its index, so the order of the add calls decides the navigation order.
 * build copies the id and label into a context, hands that to the page's factory and names the
 * result.
 */
#include "app/widgets/frame/page_registry.h"

#include <QPainter>

#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/theme/app_text_style.h"

namespace app::frame {

PageRegistry& PageRegistry::add(QString id, QString label, QString icon, PageFactory build) {
  pages_.push_back(PageEntry{std::move(id), std::move(label), std::move(icon), std::move(build)});
  return *this;
}

std::optional<QString> PageRegistry::idAt(int index) const {
  if (index < 0 || index >= size()) return std::nullopt;
  return at(index).id;
}

QWidget* PageRegistry::build(int index) const {
  if (index < 0 || index >= size()) return nullptr;
  const PageEntry& entry = at(index);
  const PageContext context{entry.id, entry.label};
  // An empty std::function tests false; calling it would throw std::bad_function_call, so such a
  // page gets the placeholder instead.
  QWidget* page = entry.build ? entry.build(context) : placeholderPage(context);
  page->setObjectName(entry.id);
  return page;
}

QWidget* placeholderPage(const PageContext& context) { return new PagePlaceholder(context); }

PagePlaceholder::PagePlaceholder(const PageContext& context, QWidget* parent)
    : QWidget(parent), label_(context.label) {
  setAccessibleName(label_);
}

void PagePlaceholder::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const auto& theme = widgets::themeOf(this);
  p.fillRect(rect(), theme.pageBackground);
  const auto style = widgets::AppTextStyle::h2(theme);
  p.setFont(style.font(theme));
  p.setPen(theme.palette.textTertiary);
  p.drawText(rect(), Qt::AlignCenter, label_);
}

}  // namespace app::frame

/*
 * Turns a page id into a new widget through a fixed table that pairs ids with builder functions.
 * buildPage scans the table, lets the matching builder make the page and names the widget after
 * the id. The placeholder defined below keeps just its label and reads its colours from the theme
 * at each paint.
 */
#include "app/widgets/frame/page_builders.h"

#include <QPainter>

#include "app/modules/alarm/page/alarm_page.h"
#include "app/modules/screenshot/settings/screenshot_page.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/theme/app_text_style.h"

namespace app::frame {
namespace {

using Builder = QWidget* (*)(const PageContext&);

QWidget* placeholder(const PageContext& context) { return new PagePlaceholder(context); }
// Takes a context it does not use because its signature has to match Builder.
QWidget* schedulePage(const PageContext&) { return alarm::createAlarmPage(); }
QWidget* screenshotPage(const PageContext&) { return screenshot::createScreenshotPage(); }

struct PageEntry {
  const char* id;
  Builder build;
};

// One line per page: a module page replaces its placeholder here.
constexpr PageEntry kPages[] = {
    {"home", &placeholder},        // the home board
    {"schedule", &schedulePage},   // the reminders page
    {"docs", &placeholder},        // the documents page
    {"phrases", &placeholder},     // the phrases page
    {"screenshot", &screenshotPage},  // the screenshot settings page
};

}  // namespace

QWidget* buildPage(const PageContext& context) {
  for (const auto& entry : kPages) {
    if (context.id != QLatin1String(entry.id)) continue;
    QWidget* page = entry.build(context);
    page->setObjectName(context.id);
    return page;
  }
  // Reached when no entry matches, for instance for an id added to the navigation without a line
  // in kPages.
  return nullptr;
}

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

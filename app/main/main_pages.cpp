/*
 * Builds the list of pages that the frame's side navigation is made from, in display order. Each
 * entry pairs an id, a label and an icon with a factory, and the factory looks at its captured
 * service when it is called, not at registration. A factory whose service is absent falls back to
 * the frame's placeholder; the screenshot page is the exception and is built either way.
 */
#include "app/main/main_pages.h"

#include <QPointer>

#include "app/modules/alarm/alarm_page_owner.h"
#include "app/modules/screenshot/settings/screenshot_page.h"

namespace app {
namespace {

// The navigation icons are the frame's drawings, bundled with it.
QString navIcon(const char* name) { return QStringLiteral(":/assets/icons/nav/%1.svg").arg(QLatin1String(name)); }

}  // namespace

frame::PageRegistry mainPages(const MainPageServices& services) {
  frame::PageRegistry pages;
  // Index 0 is the home board the frame starts on.
  pages.add(QStringLiteral("home"), QStringLiteral("首页"), navIcon("sb_home"),
            [home = services.home](const frame::PageContext& context) {
              return home ? home() : frame::placeholderPage(context);
            });
  // The guarded pointer is tested when the page is built, so an owner destroyed after registration
  // leads to the placeholder.
  pages.add(QStringLiteral("schedule"), QStringLiteral("闹钟日程"), navIcon("sb_schedule"),
            [alarm = QPointer<alarm::AlarmPageOwner>(services.alarm)](const frame::PageContext& context) {
              return alarm ? alarm->createPage() : frame::placeholderPage(context);
            });
  pages.add(QStringLiteral("docs"), QStringLiteral("文档"), navIcon("sb_docs"),
            [docs = services.docs](const frame::PageContext& context) {
              return docs ? docs() : frame::placeholderPage(context);
            });
  pages.add(QStringLiteral("phrases"), QStringLiteral("常用语"), navIcon("sb_phrases"),
            [phrases = services.phrases](const frame::PageContext& context) {
              return phrases ? phrases() : frame::placeholderPage(context);
            });
  pages.add(QStringLiteral("screenshot"), QStringLiteral("截图"), navIcon("sb_screenshot"),
            [capture = services.screenshots](const frame::PageContext&) -> QWidget* {
              return new screenshot::ScreenshotPage(capture);
            });
  return pages;
}

}  // namespace app

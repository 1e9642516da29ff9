#pragma once
// The pages of the main window's side navigation, registered in the order it shows
// them: "首页", "闹钟日程", "文档", "常用语", "截图". Each factory builds its page over the
// services the start-up hands in here; pages without a module page show their
// placeholder.

#include "app/widgets/frame/page_registry.h"

#include <functional>

namespace app {

namespace alarm {
class AlarmPageOwner;
}
namespace screenshot {
class ScreenshotCapture;
}

struct MainPageServices {
  // The owner of the reminders page's services; without one (screens built without the
  // engine's reminders) "闹钟日程" shows its placeholder.
  alarm::AlarmPageOwner* alarm = nullptr;
  // The keeper of the global screenshot hotkey; without one the settings page "截图"
  // shows the defaults and stores nothing.
  screenshot::ScreenshotCapture* screenshots = nullptr;
  // Builds the documents page; none: "文档" shows its placeholder.
  std::function<QWidget*()> docs;
  // Builds the phrases page; none: "常用语" shows its placeholder.
  std::function<QWidget*()> phrases;
  // Builds the home board; none: "首页" shows its placeholder.
  std::function<QWidget*()> home;
};

// The registry the frame builds its pages from. `services.screenshots` must outlive the
// pages; a page asked for after `services.alarm` went is the placeholder.
frame::PageRegistry mainPages(const MainPageServices& services);

}  // namespace app

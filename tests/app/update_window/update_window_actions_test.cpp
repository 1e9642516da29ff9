// What each report of the update window runs in the main engine, and what it logs.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include "app/core/update/update_window_actions.h"

using app::update::UpdateWindowActions;
using app::update::UpdateWindowHandlers;
using engine::EncodableMap;
using engine::EncodableValue;

namespace {

// Feeds reports to the actions object and compares which handlers ran, in order, and the exact
// text printed. A report is a map with an action and a window id; two rows send a malformed one
// instead. The quit callback goes in through the constructor and is there in every row, while the
// other three handlers are set only where the row says so, which brings out the fallbacks.
EncodableValue report(EncodableValue action) {
  return EncodableValue(EncodableMap{{EncodableValue("action"), std::move(action)},
                                     {EncodableValue("windowId"), EncodableValue(int64_t(7))}});
}

TEST(UpdateWindowActions, EachReportRunsItsHandler) {
  struct Case {
    const char* name;
    EncodableValue arguments;
    bool installed;  // the three handlers are set
    QString ran;     // the handlers run, in order ("quit" for the host's quit)
    QString log;
  };
  // Without handlers, update falls back to quit and prints a second line, while
  // openMainAndDownload does nothing further. Action names are matched by letter case, so "Update"
  // is logged but runs nothing. An action that is not text, or no map, is logged as empty.
  const Case cases[] = {
      {"update runs the executor", report(EncodableValue("update")), true, "execute",
       "[UPD_WIN] 收到动作: update\n"},
      {"update without an executor quits", report(EncodableValue("update")), false, "quit",
       "[UPD_WIN] 收到动作: update\n[UPD_WIN] onExecuteUpdate 未注入 → 退化为仅退出\n"},
      {"open the main window and download", report(EncodableValue("openMainAndDownload")), true, "download",
       "[UPD_WIN] 收到动作: openMainAndDownload\n"},
      {"open and download without a handler", report(EncodableValue("openMainAndDownload")), false, "",
       "[UPD_WIN] 收到动作: openMainAndDownload\n"},
      {"web site", report(EncodableValue("gotoWebsite")), true, "website", "[UPD_WIN] 收到动作: gotoWebsite\n"},
      {"quit", report(EncodableValue("quit")), true, "quit", "[UPD_WIN] 收到动作: quit\n"},
      {"quit without handlers", report(EncodableValue("quit")), false, "quit", "[UPD_WIN] 收到动作: quit\n"},
      {"unknown action", report(EncodableValue("Update")), true, "", "[UPD_WIN] 收到动作: Update\n"},
      {"action that is not text", report(EncodableValue(3)), true, "", "[UPD_WIN] 收到动作: \n"},
      {"no map at all", EncodableValue(), true, "", "[UPD_WIN] 收到动作: \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared before the actions object, because the callbacks hold a reference to it.
    QStringList ran;
    UpdateWindowActions actions([&ran] { ran << "quit"; });
    if (c.installed) {
      // Given by position: download, execute, web site. The names noted here have to keep that
      // order, or the rows would check the wrong handler.
      actions.setHandlers(UpdateWindowHandlers{[&ran] { ran << "download"; }, [&ran] { ran << "execute"; },
                                               [&ran] { ran << "website"; }});
    }
    // Only handle() runs under the capture. The expectations come after it ends, so the messages
    // of a failing one are not swallowed.
    testing::internal::CaptureStdout();
    actions.handle(c.arguments);
    const std::string out = testing::internal::GetCapturedStdout();
    // Joined with commas, so a handler run twice would show as "quit,quit" and fail.
    EXPECT_EQ(ran.join(','), c.ran);
    EXPECT_EQ(QString::fromStdString(out), c.log);
  }
}

}  // namespace

#pragma once
// The command-line arguments the host was started with, fetched over the
// launch-argument channel (common/channels/launch_args.h), and whether the app was
// started at log-on (an autostart flag among them).
// Process-wide values of the main engine; empty and false until fetched.

#include <QObject>
#include <QStringList>
#include <functional>

#include "engine/binary_messenger.h"

namespace app {

class LaunchArgs {
 public:
  static constexpr int kMaxAttempts = 20;
  static constexpr int kRetryDelayMs = 100;

  // Asks the host; an error answer (for example before the host registered its
  // handler) is retried after 100 ms, at most 20 attempts in all. A null answer
  // stops with no arguments; a list gives its text items in order (other items are
  // dropped). `done` runs once at the end; the fetch never fails. Destroying
  // `context` abandons the fetch (and `done`).
  static void init(engine::BinaryMessenger& messenger, QObject* context, std::function<void()> done);

  static QStringList args();
  static bool autostart();

  static bool isAutostartArgument(const QString& arg);
  // Back to "not fetched" (tests).
  static void reset();
};

}  // namespace app

#pragma once
// Where the modules report the usage events of what a user creates ("task_create",
// "phrase_create", ...; each module names its own events). The account side provides
// the implementation (usageEventSink(reporter), usage_reporter.h); without one nothing is
// reported.

#include <QString>

namespace app::account {

class UsageEventSink {
 public:
  virtual ~UsageEventSink() = default;
  // Records one event without data. Called on the GUI thread after the write that
  // caused it; must not block and never fails its caller.
  virtual void report(const QString& eventType) = 0;
};

}  // namespace app::account

#pragma once
// The run of one menu entry's action: awaited, its failure printed rather than passed
// on, the menu closed afterwards either way.

#include <QFuture>
#include <QObject>
#include <QString>

#include <functional>

namespace app::widgets {

// Starts `action` and awaits the future it answers. A failure, whether `action` throws
// or its future fails, and whatever was thrown, is printed to the debug console as `tag`,
// " 异常: ", the error, a line break and the stack where it was caught; a write refused
// because a row it names went meanwhile (db::WriteRefused) is printed as one plain line,
// `tag`, " 未写入: " and its text. It goes no further. Then, when `guard` still lives, `done` runs (after a failure too); a null
// guard runs `done` in any case. The answered future finishes after that and never
// fails.
QFuture<void> runMenuAction(const QString& tag, const std::function<QFuture<void>()>& action, QObject* guard,
                            std::function<void()> done = {});

}  // namespace app::widgets

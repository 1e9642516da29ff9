#pragma once
// How the documents tell the user about a write refused because its category or group
// went meanwhile (DocArgumentError, "文档分类不存在" / "分组不存在"): the error's text as a
// toast over the widget that asked for the write, as the reminders show theirs.

#include <QFuture>

class QWidget;

namespace app::docs {

// `write`, with a refusal shown over `context` (while it lives) and handled there: the
// answered future then finishes without a failure. Other failures pass on.
QFuture<void> toastWhenRefused(QFuture<void> write, QWidget* context);

}  // namespace app::docs

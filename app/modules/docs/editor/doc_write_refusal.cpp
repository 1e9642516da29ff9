/*
 * Turns a refused document write into a toast. The guarded pointer is checked when the failure
 * arrives, so a widget destroyed meanwhile just means no toast.
 */
#include "app/modules/docs/editor/doc_write_refusal.h"

#include "app/modules/docs/data/document_dao.h"
#include "app/widgets/toast/center_toast.h"
#include "common/futures.h"

#include <QPointer>
#include <QWidget>

namespace app::docs {

QFuture<void> toastWhenRefused(QFuture<void> write, QWidget* context) {
  QPointer<QWidget> ctx(context);
  return write | vorlenta::futures::onFailed([ctx](const DocArgumentError& e) {
           if (ctx) widgets::showCenterToast(ctx, QString::fromUtf8(e.what()));
         });
}

}  // namespace app::docs

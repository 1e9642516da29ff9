#pragma once
// The module pages of the main window by page id ("home", "schedule", "docs",
// "phrases", "screenshot"). Pages that are not built yet show a plain placeholder.

#include <QString>
#include <QWidget>

#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/theme/app_theme.h"

namespace app::frame {

struct PageContext {
  QString id;     // the page id
  QString label;  // the navigation label of the page
};

// A fresh page for `id` (object name = the id); null for an unknown id.
QWidget* buildPage(const PageContext& context);

// A page that shows only its label, centred, on the page background.
class PagePlaceholder : public QWidget {
  Q_OBJECT
 public:
  explicit PagePlaceholder(const PageContext& context, QWidget* parent = nullptr);
  bool isPlaceholder() const { return true; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString label_;
};

}  // namespace app::frame

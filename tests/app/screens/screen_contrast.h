#pragma once
// Walking the main window's screens and measuring how their texts stand out: what the
// contrast tests of the screens share. Every text found under a screen (labels, fields,
// buttons, the pages' painted texts and the rich-text editors' text) is measured in a
// picture of the whole view against the most frequent colour around it, and a grey
// background has to be the theme's own (dark under the dark theme).
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTextEdit>
#include <algorithm>
#include <cstdio>

#include "app/modules/settings/top_right_menu.h"
#include "app/widgets/controls/category_tile.h"
#include "app/widgets/dialogs/dialog_parts.h"
#include "app/widgets/frame/home_page.h"
#include "app/widgets/frame/hover_icon_button.h"
#include "app/widgets/frame/title_bar.h"
#include "app/widgets/theme/app_theme.h"
#include "support/pixel_contrast.h"
#include "support/qt_test_util.h"
#include "support/screenshot.h"

namespace screentest {

using testutil::waitUntil;

inline void click(QWidget* w) {
  const QPointF c = QRectF(w->rect()).center();
  for (auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QMouseEvent e(type, c, c, w->mapToGlobal(c), Qt::LeftButton,
                  type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
  }
}

// Text drawn almost in the colour behind it measures about 1; a hint in the theme's
// tertiary colour on a light surface measures about 2.6, body text far more.
inline constexpr double kReadable = 2.2;
// A disabled control's text (the theme's text at 38 % on its own 12 % fill) measures
// about 2 on either theme.
inline constexpr double kSeen = 1.6;

// The pages' own painted texts: a category tile's name (right of its glyph, left of its
// count), the one-line labels and the rich-text editors' text.
inline bool pagePaintedText(QWidget* w, QString& text, QRect& where) {
  if (auto* tile = qobject_cast<app::widgets::CategoryTile*>(w)) {
    text = tile->name();
    where = QRect(48, 4, std::max(0, tile->width() - 96), tile->height() - 8);
    return true;
  }
  if (auto* label = qobject_cast<app::widgets::ElidedLabel*>(w)) {
    text = label->text();
    where = label->rect();
    return true;
  }
  // A rich-text editor's text: the part of its viewport its lines take.
  if (auto* edit = qobject_cast<QTextEdit*>(w)) {
    text = edit->toPlainText();
    const QRect lines(QPoint(0, 0), edit->document()->size().toSize());
    where = lines.translated(edit->viewport()->pos()).intersected(edit->viewport()->geometry());
    return true;
  }
  return false;
}

// One text of a screen as measured in a picture of the view.
struct MeasuredText {
  QString name;
  double ratio = 0;
  QRgb background = 0;
  bool enabled = true;
};

// Whether a measured text reads well on its theme's own background: a disabled control
// is greyed out on purpose and only has to be seen; a grey background is the theme's
// own, dark under the dark theme and light under the light one (a coloured one is a
// filled button or a tint).
inline bool readsWell(const MeasuredText& m, app::widgets::Brightness expected) {
  if (m.ratio < (m.enabled ? kReadable : kSeen)) return false;
  if (!testutil::isGrey(m.background)) return true;
  return (testutil::relativeLuminance(m.background) < 0.2) == (expected == app::widgets::Brightness::dark);
}

// Every text under `area` measured in `image`, a picture of the whole view.
inline std::vector<MeasuredText> measureTexts(const QImage& image, QWidget* view, QWidget* area) {
  std::vector<MeasuredText> out;
  const QPoint offset = area->mapTo(view, QPoint(0, 0));
  for (const auto& region : testutil::textRegions(area, pagePaintedText)) {
    const auto measured = testutil::logicalRegionContrast(image, region.rect.translated(offset));
    out.push_back({region.name, measured.ratio, measured.background, region.enabled});
  }
  return out;
}

// Measures every text under `area` (the view itself, or a menu or dialog over it) in a
// picture of the whole view, once the screen has settled into the expected scheme (or
// a bound has passed, when it never does), and saves the picture as
// "desktop_<theme>_<name>".
inline void expectReadableTexts(const char* theme, const QString& name, QWidget* view, QWidget* area,
                         app::widgets::Brightness expected) {
  SCOPED_TRACE(name.toStdString());
  QImage image;
  std::vector<MeasuredText> texts;
  waitUntil(
      [&] {
        image = view->grab().toImage();
        texts = measureTexts(image, view, area);
        if (area != view && texts.empty()) return false;
        return std::all_of(texts.begin(), texts.end(), [&](const MeasuredText& m) { return readsWell(m, expected); });
      },
      15000);
  testutil::saveScreenshot(QStringLiteral("desktop_%1_%2").arg(QLatin1String(theme), name), QPixmap::fromImage(image));
  if (area != view) EXPECT_FALSE(texts.empty()) << "no text found";
  double lowest = 0;
  QString lowestName;
  for (const MeasuredText& m : texts) {
    std::printf("contrast %s %s %-40s %5.2f\n", theme, qPrintable(name), qPrintable(m.name), m.ratio);
    if (lowestName.isEmpty() || m.ratio < lowest) {
      lowest = m.ratio;
      lowestName = m.name;
    }
    EXPECT_TRUE(readsWell(m, expected)) << m.name.toStdString() << " measures " << m.ratio << " on "
                                        << QColor(m.background).name().toStdString()
                                        << (m.enabled ? "" : " (disabled)");
  }
  if (!lowestName.isEmpty())
    std::printf("contrast %s %s lowest %.2f (%s)\n", theme, qPrintable(name), lowest, qPrintable(lowestName));
}

// The dialog on top of the view: the last shown overlay's card.
inline QWidget* topDialog(QWidget* view) {
  QWidget* top = nullptr;
  for (auto* o : view->findChildren<app::widgets::ModalOverlay*>(Qt::FindDirectChildrenOnly))
    if (o->isVisible()) top = o->card();
  return top;
}

inline void closeTopDialog(QWidget* view) {
  QWidget* card = topDialog(view);
  ASSERT_NE(card, nullptr);
  auto* overlay = qobject_cast<app::widgets::ModalOverlay*>(card->parentWidget());
  ASSERT_NE(overlay, nullptr);
  overlay->close();
  EXPECT_TRUE(waitUntil([&] { return topDialog(view) != card; }));
}

inline app::settings::TopRightMenu* openMenu(app::frame::HomePage* home, QWidget* view) {
  click(home->titleBar()->menuButton());
  app::settings::TopRightMenu* menu = nullptr;
  waitUntil([&] {
    menu = nullptr;
    for (auto* m : view->findChildren<app::settings::TopRightMenu*>())
      if (m->isVisible()) menu = m;
    return menu != nullptr;
  });
  return menu;
}

}  // namespace screentest

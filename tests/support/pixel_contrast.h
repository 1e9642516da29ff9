#pragma once
// How well drawn text stands out from what is behind it, measured on rendered pixels:
// the background of a region is its most frequent colour, and the region's contrast is
// the largest contrast ratio (relative luminance, (L1 + 0.05) / (L2 + 0.05)) of any of
// its pixels against that background. Text that can be read gives well over 3; text in
// almost the colour of its background stays near 1.
#include <QAbstractButton>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QRect>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace testutil {

inline double relativeLuminance(QRgb rgb) {
  auto channel = [](int v) {
    const double c = v / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) + 0.0722 * channel(qBlue(rgb));
}

inline double contrastRatio(QRgb a, QRgb b) {
  const double la = relativeLuminance(a);
  const double lb = relativeLuminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

struct RegionContrast {
  QRgb background = 0;  // the most frequent colour of the region
  double ratio = 1;     // the strongest pixel against it
};

// `region` in the image's pixels (device pixels); parts outside the image are ignored.
inline RegionContrast regionContrast(const QImage& image, const QRect& region) {
  const QImage img = image.convertToFormat(QImage::Format_RGB32);
  const QRect r = region.intersected(img.rect());
  RegionContrast out;
  if (r.isEmpty()) return out;
  QHash<QRgb, int> counts;
  for (int y = r.top(); y <= r.bottom(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
    for (int x = r.left(); x <= r.right(); ++x) ++counts[line[x] | 0xFF000000u];
  }
  int best = -1;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
    if (it.value() > best) {
      best = it.value();
      out.background = it.key();
    }
  }
  for (auto it = counts.cbegin(); it != counts.cend(); ++it)
    out.ratio = std::max(out.ratio, contrastRatio(it.key(), out.background));
  return out;
}

// True for a grey (black, white or between): no channel far from the others.
inline bool isGrey(QRgb rgb) {
  const int hi = std::max({qRed(rgb), qGreen(rgb), qBlue(rgb)});
  const int lo = std::min({qRed(rgb), qGreen(rgb), qBlue(rgb)});
  return hi - lo < 24;
}

struct TextRegion {
  QString name;  // what the region shows: the widget's object name or class and its text
  QRect rect;    // in the logical coordinates of the root it was found under
  bool enabled = true;  // false: a disabled widget, greyed out on purpose
};

// Where `root` and the widgets below it show text: labels, text fields (their text, or
// their hint while empty, without their frame) and buttons with a text; `painted` adds
// widgets that draw their own text: it answers true with the text and the part of the
// widget (its own coordinates) the text is drawn in. Only the part of each that can be
// seen counts; hidden widgets and empty texts do not.
using PaintedText = std::function<bool(QWidget* widget, QString& text, QRect& where)>;
inline std::vector<TextRegion> textRegions(QWidget* root, const PaintedText& painted = {}) {
  std::vector<TextRegion> out;
  auto add = [&](QWidget* w, const QString& text, QRect local) {
    if (text.trimmed().isEmpty() || !w->isVisible()) return;
    const QRect seen = w->visibleRegion().boundingRect().intersected(local);
    if (seen.width() < 4 || seen.height() < 6) return;
    const QString name = (w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName()) +
                         QStringLiteral(" \"") + text.left(16) + QStringLiteral("\"");
    out.push_back({name, seen.translated(w->mapTo(root, QPoint(0, 0))), w->isEnabled()});
  };
  QList<QWidget*> widgets = root->findChildren<QWidget*>();
  widgets.prepend(root);
  for (QWidget* w : widgets) {
    if (w != root && w->isWindow()) continue;
    QString text;
    QRect where;
    if (painted && painted(w, text, where)) {
      add(w, text, where);
    } else if (auto* label = qobject_cast<QLabel*>(w)) {
      add(label, label->text(), label->contentsRect());
    } else if (auto* field = qobject_cast<QLineEdit*>(w)) {
      add(field, field->text().isEmpty() ? field->placeholderText() : field->text(),
          field->contentsRect().adjusted(4, 3, -4, -3));
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
      add(button, button->text(), button->rect().adjusted(2, 2, -2, -2));
    }
  }
  return out;
}

// The contrast of a region given in the logical coordinates of `image`'s widget.
inline RegionContrast logicalRegionContrast(const QImage& image, const QRect& logical) {
  const qreal dpr = image.devicePixelRatio();
  const QRect device(QPoint(qRound(logical.left() * dpr), qRound(logical.top() * dpr)),
                     QSize(qRound(logical.width() * dpr), qRound(logical.height() * dpr)));
  return regionContrast(image, device);
}

}  // namespace testutil

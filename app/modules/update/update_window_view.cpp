#include "app/modules/update/update_window_view.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <cmath>

#include "app/widgets/controls/app_palette.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/frame/frame_assets.h"
#include "app/widgets/gate/snack_bar.h"
#include "app/widgets/theme/app_text_style.h"

namespace app::update {
namespace {

using widgets::AppTextStyle;
using widgets::AppTheme;
using widgets::themeOf;

constexpr qreal kPanelRadius = 12;
constexpr int kPanelMargin = 16;
constexpr int kLogoSize = 20;
constexpr const char* kLogo = ":/assets/logo.svg";
// The pixels of the gap before the buttons that give way in a window a little lower
// than asked.
constexpr int kRoundingGive = 2;

// The lines of `text` (line breaks kept) wrapped to `width`, at most `maxLines`; the last
// line ends in "…" when text is left over.
QStringList wrapParagraphs(const QString& text, const QFont& font, int width, int maxLines) {
  QStringList out;
  const QStringList paragraphs = text.split(QLatin1Char('\n'));
  for (qsizetype i = 0; i < paragraphs.size(); ++i) {
    const int room = maxLines - int(out.size());
    if (room <= 0) break;
    QStringList lines = widgets::wrapLines(paragraphs[i], font, width, room);
    if (lines.isEmpty()) lines << QString();
    out += lines;
    if (int(out.size()) >= maxLines && i + 1 < paragraphs.size()) {
      out.last() = QFontMetrics(font).elidedText(out.last() + QStringLiteral("…"), Qt::ElideRight, width);
      break;
    }
  }
  return out;
}

// The colour of a text, taken from the theme shown now.
using TextColor = std::function<QColor(const AppTheme&)>;

// Text wrapped to the width, at most `maxLines` lines, the last ending in "…" when cut.
class WrappedText : public QWidget {
 public:
  WrappedText(const QString& text, const QFont& font, TextColor color, int maxLines, QWidget* parent)
      : QWidget(parent), text_(text), font_(font), color_(std::move(color)), maxLines_(maxLines) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setAccessibleName(text);
  }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int w) const override {
    const int lines = int(wrapParagraphs(text_, font_, std::max(1, w), maxLines_).size());
    return int(std::ceil(QFontMetricsF(font_).lineSpacing() * std::max(1, lines)));
  }
  QSize sizeHint() const override { return {200, heightForWidth(200)}; }
  QString text() const { return text_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setFont(font_);
    p.setPen(color_(themeOf(this)));
    const QFontMetricsF fm(font_);
    qreal y = 0;
    for (const QString& line : wrapParagraphs(text_, font_, std::max(1, width()), maxLines_)) {
      p.drawText(QRectF(0, y, width(), fm.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter, line);
      y += fm.lineSpacing();
    }
  }

 private:
  QString text_;
  QFont font_;
  TextColor color_;
  int maxLines_;
};

// The scrolled texts: as high as their lines and gaps need, the part of the gap before
// the buttons that may give way left out, so that they scroll only where a text itself
// would otherwise be cut.
class TextColumn : public QWidget {
 public:
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int w) const override {
    return layout() ? layout()->minimumHeightForWidth(w) : QWidget::heightForWidth(w);
  }
};

// The logo and the title in one line.
class TitleRow : public QWidget {
 public:
  TitleRow(const QString& title, QWidget* parent) : QWidget(parent), title_(title) {
    frame::ensureFrameAssets();
    setAccessibleName(title);
    const AppTheme& theme = themeOf(parent);
    font_ = AppTextStyle::resolve(theme, widgets::AppTextKind::body, {}, 600, {}).font(theme);
    setFixedHeight(std::max(kLogoSize, int(std::ceil(QFontMetricsF(font_).height()))));
    auto* logo = new QWidget(this);
    logo->setObjectName(QStringLiteral("update-window-logo"));
    logo->setGeometry(0, (height() - kLogoSize) / 2, kLogoSize, kLogoSize);
  }
  QString text() const { return title_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    const AppTheme& theme = themeOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    frame::drawIcon(p, QString::fromLatin1(kLogo), QPointF(0, (height() - kLogoSize) / 2.0),
                    QSize(kLogoSize, kLogoSize), {});
    p.setFont(font_);
    p.setPen(AppTextStyle::body(theme).color);
    const qreal x = kLogoSize + 8;
    p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetricsF(font_).elidedText(title_, Qt::ElideRight, width() - x));
  }

 private:
  QString title_;
  QFont font_;
};

// The two buttons: outlined (secondary) and filled (primary), at least 88 x 32, 14 px.
class PanelButton : public QPushButton {
 public:
  PanelButton(const QString& label, bool filled, QWidget* parent) : QPushButton(label, parent), filled_(filled) {
    setCursor(Qt::PointingHandCursor);
    const AppTheme& theme = themeOf(parent);
    QFont f;
    f.setFamilies(theme.fontFamilies);
    f.setPixelSize(14);
    f.setWeight(filled ? QFont::DemiBold : QFont::Normal);
    setFont(f);
    setAccessibleName(label);
  }
  QSize sizeHint() const override {
    const int w = int(std::ceil(QFontMetricsF(font()).horizontalAdvance(text()))) + 32;
    return {std::max(88, w), 32};
  }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    const AppTheme& theme = themeOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const widgets::ButtonStyle& style = filled_ ? theme.filledButton : theme.outlinedButton;
    QColor fg;
    if (filled_) {
      p.setPen(Qt::NoPen);
      p.setBrush(theme.scheme.primary);
      fg = theme.scheme.onPrimary;
    } else {
      p.setPen(QPen(style.border, 1));
      p.setBrush(Qt::NoBrush);
      fg = style.foreground;
    }
    p.drawRoundedRect(r, style.radius, style.radius);
    if (underMouse() || isDown()) {
      p.setPen(Qt::NoPen);
      p.setBrush(style.overlay);
      p.drawRoundedRect(r, style.radius, style.radius);
    }
    p.setPen(fg);
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, text());
  }

 private:
  bool filled_;
};

}  // namespace

UpdateWindowView::UpdateWindowView(const UpdateWindowData& data, std::function<void(const QString&)> call,
                                   QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("update-window"));
  // In the program's scheme from the first frame: the application palette, which the
  // main engine keeps in the app's theme.
  brightness_ = widgets::paletteBrightness(QApplication::palette());
  widgets::setThemeBrightness(this, brightness_);
  setAttribute(Qt::WA_TranslucentBackground);
  const AppTheme& theme = themeOf(this);
  const UpdateWindowTexts& t = textsFor(data.mode);
  const bool failed = data.mode == UpdateWindowMode::failed;

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(kPanelMargin, kPanelMargin, kPanelMargin, kPanelMargin);
  column->setSpacing(0);
  column->addWidget(new TitleRow(QString::fromUtf8(t.title), this));
  column->addSpacing(8);

  // The texts between the title and the buttons; a window capped lower than they need
  // (a small or scaled screen) scrolls them, so that the buttons stay in the window.
  auto* textScroll = new QScrollArea(this);
  textScroll->setObjectName(QStringLiteral("textScroll"));
  textScroll->setFrameShape(QFrame::NoFrame);
  textScroll->setWidgetResizable(true);
  textScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  textScroll->viewport()->setAutoFillBackground(false);
  widgets::useThemeScrollBar(textScroll->verticalScrollBar());
  auto* textBox = new TextColumn;
  auto* textColumn = new QVBoxLayout(textBox);
  textColumn->setContentsMargins(0, 0, 0, 0);
  textColumn->setSpacing(0);
  const QFont captionFont = AppTextStyle::caption(theme, theme.palette.textSecondary).font(theme);
  const TextColor caption = [](const AppTheme& th) { return AppTextStyle::caption(th, th.palette.textSecondary).color; };
  if (!failed) {
    textColumn->addWidget(new WrappedText(QStringLiteral("最新版本：") + data.version, captionFont, caption, 1, textBox));
    textColumn->addSpacing(2);
    textColumn->addWidget(
        new WrappedText(QStringLiteral("当前版本：") + data.currentVersion, captionFont, caption, 1, textBox));
    textColumn->addSpacing(8);
  }
  const TextColor message = [](const AppTheme& th) { return AppTextStyle::caption(th, {}, 600).color; };
  textColumn->addWidget(new WrappedText(QString::fromUtf8(t.message), AppTextStyle::caption(theme, {}, 600).font(theme),
                                        message, 3, textBox));
  if (!data.changelog.isEmpty() && !failed) {
    textColumn->addSpacing(8);
    textColumn->addWidget(new WrappedText(QStringLiteral("更新日志："), captionFont, caption, 1, textBox));
    textColumn->addSpacing(2);
    textColumn->addWidget(new WrappedText(data.changelog, captionFont, caption, 6, textBox));
  }
  // The gap before the buttons. Its last pixels give way first where the window is a
  // little lower than asked: a window height in logical pixels, truncated to device
  // pixels at a fractional scale and rounded back, can come out up to a pixel short,
  // and the texts that fit the window as asked must not scroll for that.
  textColumn->addSpacing(12 - kRoundingGive);
  textColumn->addSpacerItem(new QSpacerItem(0, kRoundingGive, QSizePolicy::Minimum, QSizePolicy::Preferred));
  textColumn->addStretch(1);
  textScroll->setWidget(textBox);
  textBox->setAutoFillBackground(false);  // setWidget turned it on; the panel shows through
  column->addWidget(textScroll, 1);
  auto* row = new QHBoxLayout();
  row->setSpacing(12);
  row->addStretch(1);
  secondary_ = new PanelButton(QString::fromUtf8(t.secondaryLabel), false, this);
  primary_ = new PanelButton(QString::fromUtf8(t.primaryLabel), true, this);
  row->addWidget(secondary_);
  row->addWidget(primary_);
  column->addLayout(row);

  // The buttons stay enabled: a second press sends the method again.
  const QString secondaryMethod = QString::fromLatin1(t.secondaryMethod);
  const QString primaryMethod = QString::fromLatin1(t.primaryMethod);
  connect(secondary_, &QPushButton::clicked, this, [call, secondaryMethod] {
    if (call) call(secondaryMethod);
  });
  connect(primary_, &QPushButton::clicked, this, [call, primaryMethod] {
    if (call) call(primaryMethod);
  });
  // The engine's view, which holds this panel, hears of the application palette.
  if (QWidget* holder = parentWidget()) holder->installEventFilter(this);
}

widgets::Brightness UpdateWindowView::brightness() const { return brightness_; }

void UpdateWindowView::followApplicationPalette() {
  const widgets::Brightness b = widgets::paletteBrightness(QApplication::palette());
  if (b == brightness_) return;
  brightness_ = b;
  widgets::setThemeBrightness(this, b);
  update();
}

bool UpdateWindowView::event(QEvent* event) {
  if (event->type() == QEvent::ApplicationPaletteChange) followApplicationPalette();
  return QWidget::event(event);
}

bool UpdateWindowView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() &&
      (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange))
    followApplicationPalette();
  return QWidget::eventFilter(watched, event);
}

QStringList UpdateWindowView::texts() const {
  QStringList out;
  for (QObject* child : findChildren<QWidget*>()) {  // the title first, then the scrolled texts in order
    if (auto* title = dynamic_cast<TitleRow*>(child)) out << title->text();
    if (auto* text = dynamic_cast<WrappedText*>(child)) out << text->text();
  }
  return out;
}

void UpdateWindowView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(themeOf(this).palette.surface);
  p.drawRoundedRect(QRectF(rect()), kPanelRadius, kPanelRadius);
}

}  // namespace app::update

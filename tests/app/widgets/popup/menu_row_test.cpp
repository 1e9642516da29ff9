// The popup kit's menu row as the menus draw it: where a dense row's label goes (sides,
// indent, leading text, mark or check, centred), which fill lies under the pointer in
// either theme, the check mark of a current or checked row, a destructive action's red
// and a label painted by the row's owner.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

#include "app/widgets/controls/editor_styles.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/popup/menu_row.h"
#include "app/widgets/theme/app_text_style.h"
#include "app/widgets/theme/icon_font.h"
#include "app/widgets/theme/theme_tints.h"
#include "support/qt_test_util.h"
#include "support/screenshot.h"

namespace app::widgets {
namespace {

constexpr int kRowWidth = 200;

// A host in the menu's surface colour holding one row, laid out and shown.
struct Host {
  explicit Host(MenuRow::Fields fields, Brightness b = Brightness::light) {
    setThemeBrightness(&window, b);
    window.setAutoFillBackground(true);
    QPalette pal = window.palette();
    pal.setColor(QPalette::Window, surface());
    window.setPalette(pal);
    row = new MenuRow(std::move(fields), &window);
    const int h = row->sizeHint().height();
    row->setGeometry(0, 0, kRowWidth, h);
    window.resize(kRowWidth, h);
    window.show();
    testutil::drainEvents();
    // Showing may put the row under the pointer; start outside it.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(row, &leave);
    row->setAttribute(Qt::WA_UnderMouse, false);
  }
  QColor surface() const { return themeOf(&window).palette.surface; }
  void hover() {
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(row, &enter);
    row->setAttribute(Qt::WA_UnderMouse, true);
  }
  QImage image() { return window.grab().toImage().convertToFormat(QImage::Format_RGB32); }

  QWidget window;
  MenuRow* row = nullptr;
};

MenuRow::Fields dense(const QString& text) {
  MenuRow::Fields f;
  f.text = text;
  return f;
}

QColor over(const QColor& base, const QColor& fill) {
  const qreal a = fill.alphaF();
  return QColor::fromRgbF(base.redF() * (1 - a) + fill.redF() * a, base.greenF() * (1 - a) + fill.greenF() * a,
                          base.blueF() * (1 - a) + fill.blueF() * a);
}

bool near(const QColor& a, const QColor& b, int tolerance = 2) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

// Whether some pixel of `area` is strongly blue (the accent #3B6EE8) or strongly red (the
// error red #E5484D / #F2555A): the greys of text, surface and hover fills are neither.
enum class Hue { blue, red };
bool holds(const QImage& img, const QRect& area, Hue hue) {
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      const QColor c = img.pixelColor(x, y);
      if (hue == Hue::blue ? c.blue() - c.red() >= 60 : c.red() - c.blue() >= 60) return true;
    }
  }
  return false;
}

TEST(MenuRowDense, LabelBoxTable) {
  const struct {
    const char* name;
    int inset;
    int indent;
    QString mark;
    bool current;
    bool centred;
    int left;   // -1: not checked
    int right;  // where the label ends
  } cases[] = {
      {"plain", 0, 0, {}, false, false, 14, kRowWidth - 14},
      {"own sides", 10, 0, {}, false, false, 10, kRowWidth - 10},
      {"nested two levels", 10, 24, {}, false, false, 34, kRowWidth - 10},
      {"current keeps room for the check", 10, 0, {}, true, false, 10, kRowWidth - 10 - 16 - 6},
      {"centred between the sides", 4, 0, {}, false, true, 4, kRowWidth - 4},
      {"a mark keeps its own room", 14, 0, QStringLiteral("▸"), false, false, 14, -1},
  };
  for (const auto& c : cases) {
    MenuRow::Fields f = dense(QStringLiteral("系统设置"));
    f.inset = c.inset;
    f.indent = c.indent;
    f.mark = c.mark;
    f.current = c.current;
    f.centred = c.centred;
    Host host(f);
    const QRect label = host.row->labelRect();
    EXPECT_EQ(label.left(), c.left) << c.name;
    if (c.right >= 0) {
      EXPECT_EQ(label.right() + 1, c.right) << c.name;
    } else {
      EXPECT_LT(label.right() + 1, kRowWidth - 14 - 6) << c.name;
      EXPECT_GT(label.right() + 1, kRowWidth - 14 - 30) << c.name;
    }
  }
  // A leading emoji puts the text after it, 6 px apart; a glyph-less row of the same
  // sides starts at the side.
  MenuRow::Fields emoji = dense(QStringLiteral("未分组"));
  emoji.inset = 10;
  emoji.leadingText = QStringLiteral("🗂️");
  Host lead(emoji);
  EXPECT_GE(lead.row->textLeft(), 10 + 12 + 6);
  EXPECT_LE(lead.row->textLeft(), 10 + 24 + 6);
  // A centred label reads in full in a 100 px menu.
  MenuRow::Fields narrow = dense(QStringLiteral("系统设置"));
  narrow.inset = 4;
  narrow.centred = true;
  Host small(narrow);
  small.row->setFixedWidth(100);
  const AppTheme& theme = themeOf(&small.window);
  EXPECT_GE(small.row->labelRect().width(),
            QFontMetrics(AppTextStyle::tab(theme).font(theme)).horizontalAdvance(narrow.text));
}

TEST(MenuRowHover, FillByLookAndTheme) {
  const struct {
    const char* name;
    MenuRow::Look look;
    bool enabled;
    bool filled;
    bool menuFill;  // menu hover (else list hover)
  } cases[] = {
      {"dense", MenuRow::Look::dense, true, true, true},
      {"dense disabled", MenuRow::Look::dense, false, false, true},
      {"action", MenuRow::Look::action, true, true, false},
  };
  for (const Brightness b : {Brightness::light, Brightness::dark}) {
    const ThemeTints& tints = ThemeTints::of(b);
    for (const auto& c : cases) {
      MenuRow::Fields f = dense(QStringLiteral("甲"));
      f.look = c.look;
      f.height = 30;
      Host host(f, b);
      host.row->setEnabled(c.enabled);
      const QPoint probe(kRowWidth - 40, 3);
      EXPECT_TRUE(near(host.image().pixelColor(probe), host.surface())) << c.name;
      host.hover();
      const QColor expected = c.filled ? over(host.surface(), c.menuFill ? tints.menuHover : tints.listHover)
                                       : host.surface();
      EXPECT_TRUE(near(host.image().pixelColor(probe), expected))
          << c.name << (b == Brightness::dark ? " dark " : " light ") << host.image().pixelColor(probe).name().toStdString()
          << " vs " << expected.name().toStdString();
    }
  }
}

TEST(MenuRowDense, CheckMarkOnCurrentAndCheckedRows) {
  const struct {
    const char* name;
    bool current;
    bool checkable;
    bool checked;
    bool marked;
  } cases[] = {
      {"current", true, false, false, true},
      {"other", false, false, false, false},
      {"checked", false, true, true, true},
      {"unchecked", false, true, false, false},
  };
  for (const Brightness b : {Brightness::light, Brightness::dark}) {
    for (const auto& c : cases) {
      MenuRow::Fields f = dense(QStringLiteral("圆角"));
      f.current = c.current;
      f.inset = 12;
      Host host(f, b);
      host.row->setCheckable(c.checkable);
      host.row->setChecked(c.checked);
      EXPECT_EQ(host.row->current(), c.marked) << c.name;
      const QImage img = host.image();
      const QRect check(kRowWidth - 12 - 16, 0, 16, img.height());
      EXPECT_EQ(holds(img, check, Hue::blue), c.marked) << c.name;
    }
  }
  // A checkable row follows its checked state when tapped.
  Host host(dense(QStringLiteral("边框")));
  host.row->setCheckable(true);
  host.row->tap();
  EXPECT_TRUE(host.row->current());
}

TEST(MenuRowAction, DestructiveRowReadsInTheErrorRed) {
  for (const Brightness b : {Brightness::light, Brightness::dark}) {
    for (const bool danger : {false, true}) {
      MenuRow::Fields f = MenuRow::actionFields(QStringLiteral("删除"), QVariant(), 0xe872);
      f.danger = danger;
      Host host(f, b);
      const QImage img = host.image();
      EXPECT_EQ(holds(img, QRect(14, 0, 16, img.height()), Hue::red), danger) << "icon";
      EXPECT_EQ(holds(img, QRect(14 + 16 + 8, 0, 40, img.height()), Hue::red), danger) << "label";
    }
  }
}

TEST(MenuRowDense, OwnerPaintsTheLabelInItsBox) {
  QRect given;
  MenuRow::Fields f = dense(QStringLiteral("分组"));
  f.inset = 14;
  f.current = true;
  f.paintLabel = [&given](QPainter& p, const QRect& box, const AppTheme&) {
    given = box;
    p.fillRect(QRect(box.left(), box.top() + 10, 20, 10), Qt::magenta);
  };
  Host host(f);
  const QImage img = host.image();
  EXPECT_EQ(given, host.row->labelRect());
  EXPECT_EQ(img.pixelColor(given.left() + 5, 15), QColor(Qt::magenta));
  EXPECT_EQ(host.row->accessibleName(), QStringLiteral("分组")) << "the text stays the row's name";
}

// `fields` drawn as a row `width` wide at `scale` device pixels per logical pixel, on
// the menu's surface of `host`'s theme.
QImage drawRow(const MenuRow::Fields& fields, int width, double scale, QWidget& host) {
  MenuRow row(fields, &host);
  row.resize(width, row.sizeHint().height());
  QImage image((QSizeF(row.size()) * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(scale);
  image.fill(themeOf(&host).palette.surface);
  row.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  return image;
}

int neededWidthOf(const MenuRow::Fields& fields, QWidget& host) {
  MenuRow row(fields, &host);
  return row.neededWidth();
}

// The device columns in which two drawings differ.
std::vector<int> differingColumns(const QImage& a, const QImage& b) {
  std::vector<int> out;
  for (int x = 0; x < std::min(a.width(), b.width()); ++x) {
    for (int y = 0; y < std::min(a.height(), b.height()); ++y) {
      if (a.pixel(x, y) != b.pixel(x, y)) {
        out.push_back(x);
        break;
      }
    }
  }
  return out;
}

// The right-most device column with anything drawn on the surface.
int inkRight(const QImage& image, const QColor& surface) {
  for (int x = image.width() - 1; x >= 0; --x)
    for (int y = 0; y < image.height(); ++y)
      if (image.pixelColor(x, y).rgb() != surface.rgb()) return x;
  return -1;
}

// Every look of row, at the width it says it needs, shows its text whole (drawn the same
// as in a far wider row) and its check mark right of the text, at 1, 1.25 and 2; a few
// pixels narrower the text is cut (the check sees an ellipsis). The widths menus take
// for their rows rest on this.
TEST(MenuRowWidth, EveryLookShowsItsTextAndCheckWholeAtItsNeededWidth) {
  auto check = [](const QString& text, const QString& icon) {
    MenuRow::Fields f;
    f.look = MenuRow::Look::check;
    f.text = text;
    if (!icon.isEmpty()) f.iconSvg = editorIconPath(icon);
    f.checkSvg = editorIconPath(QStringLiteral("check"));
    return f;
  };
  auto withLeading = [](MenuRow::Fields f, const QString& leading) {
    f.leadingText = leading;
    return f;
  };
  QWidget host;
  const QFont tabFont = AppTextStyle::tab(themeOf(&host)).font(themeOf(&host));
  const struct Case {
    const char* name;
    MenuRow::Fields fields;
    bool hasCheck;
  } cases[] = {
      {"dense", dense(QStringLiteral("移动到其他分组")), true},
      {"dense with an emoji", withLeading(dense(QStringLiteral("工作周报")), QStringLiteral("📁")), true},
      {"check with an icon", check(QStringLiteral("添加自定义音频…"), QStringLiteral("plus")), true},
      {"check", check(QStringLiteral("默认声音"), {}), true},
      {"value", MenuRow::valueFields(QStringLiteral("15"), 15.0, tabFont, false), true},
      {"value, two digits wide", MenuRow::valueFields(QStringLiteral("48"), 48.0, tabFont, false), true},
      {"action", MenuRow::actionFields(QStringLiteral("默认（清除颜色）"), {}, 0xE23B), false},
      {"action with a trailing icon", MenuRow::actionFields(QStringLiteral("更多颜色…"), {}, 0xE40A, icons::chevronRight), false},
  };
  const QColor surface = themeOf(&host).palette.surface;
  for (const double scale : {1.0, 1.25, 2.0}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(scale));
      MenuRow::Fields shown = c.fields;  // as a menu shows it for the current value
      shown.current = c.hasCheck;
      const int need = neededWidthOf(shown, host);
      // Where the text ends: in a far wider row, without check mark or trailing icon.
      MenuRow::Fields plain = c.fields;
      plain.trailingIcon = 0;
      const int textEnd = inkRight(drawRow(plain, need + 300, scale, host), surface) + 1;
      ASSERT_GT(textEnd, 0);
      const QImage wide = drawRow(shown, need + 300, scale, host);
      const QImage atNeed = drawRow(shown, need, scale, host);
      EXPECT_TRUE(differingColumns(atNeed.copy(0, 0, textEnd, atNeed.height()), wide).empty())
          << "the text is drawn as in a wide row (not cut)";
      const QImage narrow = drawRow(shown, need - 6, scale, host);
      EXPECT_FALSE(differingColumns(narrow.copy(0, 0, textEnd, narrow.height()), wide).empty())
          << "6 px less cuts the text";
      if (!c.hasCheck) continue;
      const std::vector<int> tick = differingColumns(atNeed, drawRow(c.fields, need, scale, host));
      ASSERT_FALSE(tick.empty()) << "the check mark is drawn";
      EXPECT_GE(tick.front(), textEnd) << "the check mark lies right of the text";
    }
  }
}

// The rows of the menus side by side, in both themes, one of them under the pointer.
TEST(MenuRowScreenshot, Gallery) {
  for (const Brightness b : {Brightness::light, Brightness::dark}) {
    QWidget window;
    setThemeBrightness(&window, b);
    window.setAutoFillBackground(true);
    QPalette pal = window.palette();
    pal.setColor(QPalette::Window, themeOf(&window).palette.surface);
    window.setPalette(pal);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(0);
    auto add = [&](MenuRow::Fields f) {
      auto* row = new MenuRow(std::move(f), &window);
      column->addWidget(row);
      return row;
    };
    MenuRow::Fields f = dense(QStringLiteral("未分组"));
    f.height = 30;
    f.inset = 10;
    f.leadingText = QStringLiteral("🗂️");
    f.current = true;
    add(f);
    f = dense(QStringLiteral("下层分组"));
    f.height = 30;
    f.inset = 10;
    f.indent = 12;
    MenuRow* hovered = add(f);
    f = dense(QStringLiteral("检查更新"));
    f.height = 30;
    f.inset = 4;
    f.centred = true;
    add(f);
    f = dense(QStringLiteral("阴影"));
    f.height = 32;
    f.inset = 12;
    f.indent = 8;
    add(f)->setCheckable(true);
    add(MenuRow::actionFields(QStringLiteral("保存"), QVariant(), 0xe161));
    f = MenuRow::actionFields(QStringLiteral("删除"), QVariant(), 0xe872);
    f.danger = true;
    add(f);
    window.setFixedWidth(kRowWidth);
    window.show();
    testutil::drainEvents();
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(hovered, &enter);
    EXPECT_FALSE(testutil::saveScreenshot(b == Brightness::dark ? QStringLiteral("menu_rows_dark")
                                                                : QStringLiteral("menu_rows_light"),
                                          window)
                     .isEmpty());
  }
}

}  // namespace
}  // namespace app::widgets

/*
 * Builds a reminder's pop-up panel from a PopupContent and turns what the user does into named
 * messages for the host. The constructor builds the title bar, a scrolling middle part and the
 * button bar, starts the countdown if there is a system action, and then applies the theme.
 * Builders register labels and fills together with colour functions, so applyTheme can recolour
 * them without rebuilding; refresh sets what depends on the running state, the primary button and
 * the mute text. Messages leave through send_ and window moves through startDragging_, while mouse
 * presses on the detail and the title bar arrive through eventFilter.
 */
#include "app/modules/alarm/popup_window/reminder_popup_window.h"

#include "app/widgets/controls/app_palette.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <QAbstractTextDocumentLayout>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>

#include "common/channels/secondary_window.h"
#include "app/core/media/attachment_item.h"
#include "app/modules/alarm/models/repeat_type.h"
#include "app/platform/desktop/color_scheme.h"
#include "app/widgets/controls/theme_fade.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/editor/code_block_frame.h"
#include "app/widgets/editor/code_block_layout.h"
#include "app/widgets/editor/editor_stylesheet.h"
#include "app/widgets/editor/media/inline_image_object.h"
#include "app/widgets/editor/rich_doc_adapter.h"
#include "app/widgets/editor/rich_text_editor.h"
#include "app/widgets/theme/app_text_style.h"
#include "app/widgets/theme/app_theme.h"
#include "app/widgets/theme/theme_tints.h"
#include "common/futures.h"

namespace app::alarm {
namespace {

using widgets::AppTextStyle;
using widgets::AppTheme;

// Title eliding and chip wrapping calculate with this width at construction, when no layout has
// given the widgets a size yet. A change of either constant moves those cuts too.
constexpr int kPanelWidth = 600;
constexpr int kSidePadding = 20;
// A detail longer than this (pictures inline) is read on a worker thread, so the pop-up
// shows at once; a shorter one is loaded at construction and never shows empty first.
constexpr qsizetype kAsyncDetailChars = 256 * 1024;

// The #AARRGGBB form carries a colour's transparency into the style sheet.
QString css(const QColor& c) { return c.name(QColor::HexArgb); }

QLabel* plainLabel(const QString& text, const QFont& font, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);  // user texts are never markup
  label->setText(text);
  label->setFont(font);
  return label;
}

const AppTheme& themeFor(bool dark) {
  return AppTheme::of(dark ? widgets::Brightness::dark : widgets::Brightness::light);
}

// The detail's inline images: the reader's sizes, no sync badge, "rounded" as 8 px
// corners (no frame, no shadow), drawn without anti-aliasing and fitted into their box;
// an image without a data URI or whose picture does not decode is a 20 x 20 square; the
// caption in the grey caption style under the picture, as wide as it.
widgets::editor::InlineImageLook detailImageLook() {
  widgets::editor::InlineImageLook look;
  // The callback passes the fraction first and a fractional natural size, while
  // detailImageDisplaySize takes a whole-number size first; toSize() rounds to the nearest pixel.
  look.displaySize = [](std::optional<double> fraction, std::optional<QSizeF> natural) {
    return detailImageDisplaySize(natural ? std::optional<QSize>(natural->toSize()) : std::nullopt, fraction);
  };
  look.headerSize = [](const QByteArray& head) { return peekImageSize(head); };
  look.syncBadge = false;
  look.cornerRadius = 8;
  look.frameAndShadow = false;
  look.antialiased = false;
  look.fitPicture = true;
  look.loadingBox = false;
  look.captionAsWideAsPicture = true;
  look.squareSide = 20;
  // Black at about 10 % and white at about 15 % opacity, so the panel shows through the square.
  look.squareColor[0] = QColor(0, 0, 0, 26);
  look.squareColor[1] = QColor(255, 255, 255, 38);
  // The theme is looked up by the brightness passed in. None of these functions captures anything,
  // so the look does not depend on a window staying alive.
  look.captionFont = [](bool dark) { return AppTextStyle::caption(themeFor(dark)).font(themeFor(dark)); };
  look.captionColor = [](bool dark) { return AppTextStyle::caption(themeFor(dark)).color; };
  return look;
}

// Used at construction and again on a theme change. Chips are sorted into rows only once, so
// border and padding, which count in a chip's width, have to be the same for both themes.
QString chipStyle(const AppTheme& t) {
  return QStringLiteral("border: 1px solid %1; border-radius: 6px; padding: 4px 8px; color: %2;")
      .arg(css(t.dividerColor), css(t.scheme.onSurface));
}

QColor panelBackground(bool dark) { return themeFor(dark).palette.surface; }
QColor panelBorder(bool dark) { return widgets::ThemeTints::of(dark).solidHairline; }

// The reader's own spacing: 12 px at both sides of every block that is not code, and a
// heading that opens the document keeps the space above of its level.
void applyReminderBlockStyles(QTextDocument& doc) {
  // Indexed by heading level minus one: level 1 takes 40 px, level 6 takes 16 px.
  static constexpr qreal kHeadingTops[] = {40, 32, 28, 24, 20, 16};
  constexpr qreal kSide = 12;
  QTextCursor cursor(&doc);
  for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
    if (widgets::editor::isCodeLine(block)) continue;
    QTextBlockFormat f = block.blockFormat();
    // The right margin tells how much side space a block already has, and the left margin moves by
    // the same difference, which keeps its indentation. Margins of 24 left and 0 right become 36
    // and 12; on a second run the shift is 0 and nothing moves, so the function can be applied
    // repeatedly.
    const qreal shift = kSide - f.rightMargin();
    bool changed = false;
    if (shift != 0) {
      f.setLeftMargin(f.leftMargin() + shift);
      f.setRightMargin(kSide);
      changed = true;
    }
    if (block == doc.begin() && f.headingLevel() >= 1 && f.headingLevel() <= 6 &&
        f.topMargin() != kHeadingTops[f.headingLevel() - 1]) {
      f.setTopMargin(kHeadingTops[f.headingLevel() - 1]);
      changed = true;
    }
    if (!changed) continue;
    cursor.setPosition(block.position());
    // Replaces the whole block format. f began as a copy of the block's own, so its other
    // properties survive.
    cursor.setBlockFormat(f);
  }
}

// At most `lines` lines of `text` at `width`, the last one cut with an ellipsis.
QString elideLines(const QString& text, const QFont& font, int width, int lines) {
  QTextLayout layout(text, font);
  layout.beginLayout();
  QStringList out;
  const QFontMetrics metrics(font);
  while (out.size() < lines) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    // The last permitted line takes all the text that is left, not just what fits, because
    // elidedText needs the overflow to know that it must cut. Line breaks in that rest become
    // blanks to keep it on one line. Text that ends earlier leaves the loop through the invalid
    // line above.
    if (out.size() == lines - 1) {
      out << metrics.elidedText(text.mid(line.textStart()).replace(QLatin1Char('\n'), QLatin1Char(' ')),
                                Qt::ElideRight, width);
    } else {
      out << text.mid(line.textStart(), line.textLength()).trimmed();
    }
  }
  layout.endLayout();
  return out.join(QLatin1Char('\n'));
}

}  // namespace

bool paletteIsDark(const QPalette& palette) { return widgets::paletteBrightness(palette) == widgets::Brightness::dark; }

// muted_ reads content_ and not the parameter, which has been moved from by then. Members are
// initialised in the order of their declaration, so content_ has to be declared before muted_ in
// the class.
ReminderPopupWindow::ReminderPopupWindow(PopupContent content, bool dark, Send send,
                                         std::function<void()> startDragging, QWidget* parent)
    : QFrame(parent),
      content_(std::move(content)),
      dark_(dark),
      send_(std::move(send)),
      startDragging_(std::move(startDragging)),
      muted_(content_.muteState) {
  setObjectName(QStringLiteral("reminderPopup"));
  widgets::setThemeBrightness(this, dark_ ? widgets::Brightness::dark : widgets::Brightness::light);
  fade_ = new widgets::ThemeFade(this);
  setFocusPolicy(Qt::StrongFocus);
  desktopDark_ = paletteIsDark(QApplication::palette());
  // Every menu of the panel opens through this function, which can be exchanged. It returns the
  // chosen action, or null when the menu is dismissed, so callers compare the result with their
  // own action. exec() runs an event loop of its own: the countdown goes on ticking while a menu
  // is open.
  openMenu_ = [](QMenu& menu, const QPoint& at) { return menu.exec(at); };
  timer_.setInterval(1000);
  timer_.setObjectName(QStringLiteral("sysCountdownTimer"));
  // SysCountdown has no timer itself; the first callback switches timer_ on and off for it. The
  // second runs when the count reaches 0 or the primary button is pressed, and its refresh
  // disables that button.
  countdown_ = std::make_unique<SysCountdown>(
      [this](bool run) {
        if (run)
          timer_.start();
        else
          timer_.stop();
      },
      [this] {
        send_(QStringLiteral("executeSystem"), {});
        refresh();
      });
  connect(&timer_, &QTimer::timeout, this, [this] {
    countdown_->tick();
    // Shows the new number of seconds after each tick.
    refresh();
  });

  auto* column = new QVBoxLayout(this);
  // One pixel all round keeps the children off the border that the panel's style sheet draws.
  column->setContentsMargins(1, 1, 1, 1);
  column->setSpacing(0);
  column->addWidget(buildTitleBar());
  // Between the title bar and the button bar: the detail takes the room there; a window
  // capped lower than all of it (a small or scaled screen) scrolls this part, so that
  // the buttons stay in the window.
  auto* middleScroll = new QScrollArea(this);
  middleScroll->setObjectName(QStringLiteral("middleScroll"));
  middleScroll->setFrameShape(QFrame::NoFrame);
  middleScroll->setWidgetResizable(true);
  middleScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  middleScroll->viewport()->setAutoFillBackground(false);
  widgets::useThemeScrollBar(middleScroll->verticalScrollBar());
  auto* middle = new QWidget;
  auto* middleColumn = new QVBoxLayout(middle);
  middleColumn->setContentsMargins(0, 0, 0, 0);
  middleColumn->setSpacing(0);
  middleColumn->addWidget(buildHeader());
  auto* divider = new QFrame(this);
  divider->setFixedHeight(1);
  // The colour function ignores the theme it is given and reads dark_ when called, so it follows a
  // theme change like the others.
  middleColumn->addWidget(filled(divider, [this](const AppTheme&) { return panelBorder(dark_); }));
  middleColumn->addWidget(buildBody(), 1);
  if (QWidget* attachments = buildAttachments()) middleColumn->addWidget(attachments);
  middleScroll->setWidget(middle);
  middle->setAutoFillBackground(false);  // setWidget turned it on; the panel shows through
  column->addWidget(middleScroll, 1);
  column->addWidget(buildBottomBar());

  if (content_.sysActionLabel()) countdown_->start();
  // Has to come after all the builders: it uses the buttons and the snooze menu without checking
  // for null. The refresh at its end also gives the primary and mute buttons their first text.
  applyTheme();
  // The engine's view, which holds this panel, hears of the desktop's palette.
  if (QWidget* holder = parentWidget()) holder->installEventFilter(this);
}

const AppTheme& ReminderPopupWindow::theme() const { return themeFor(dark_); }

// Registers the label with a function for its colour and hands it back, so that the call can wrap
// the label's creation. Nothing is coloured yet; that happens in the next applyTheme, which visits
// each entry without a check. A registered label therefore has to live as long as the panel.
QLabel* ReminderPopupWindow::tinted(QLabel* label, std::function<QColor(const AppTheme&)> color) {
  tinted_.emplace_back(label, std::move(color));
  return label;
}

QWidget* ReminderPopupWindow::filled(QWidget* widget, std::function<QColor(const AppTheme&)> color) {
  filled_.emplace_back(widget, std::move(color));
  return widget;
}

void ReminderPopupWindow::setDark(bool dark) {
  if (dark == dark_) return;
  // Set ahead of the fade, because the change below and the colour functions it leads to read this
  // member.
  dark_ = dark;
  // Everything below takes the new brightness (the detail restyles its document).
  fade_->change([this] {
    widgets::setThemeBrightness(this, dark_ ? widgets::Brightness::dark : widgets::Brightness::light);
    applyTheme();
  });
}

void ReminderPopupWindow::setAnimations(const platform::AnimationSwitch* animations) {
  fade_->setAnimations(animations);
}

void ReminderPopupWindow::followDesktop(QEvent* event) {
  // A window gets ApplicationPaletteChange, a widget inside one PaletteChange (unless it
  // has a palette of its own, as this one has from its theme).
  if (event->type() != QEvent::ApplicationPaletteChange && event->type() != QEvent::PaletteChange) return;
  takeDesktop();
}

bool ReminderPopupWindow::desktopWantsDark() const {
  // The scheme's answer comes first. Without a scheme, or when it has no answer, the application's
  // palette decides.
  if (scheme_) {
    if (const std::optional<bool> dark = scheme_->dark()) return *dark;
  }
  return paletteIsDark(QApplication::palette());
}

void ReminderPopupWindow::takeDesktop() {
  const bool desktopDark = desktopWantsDark();
  // Compares the desktop with its own last state, not with the panel's theme. A panel opened dark
  // on a light desktop thus stays dark through palette events that still say light; once the
  // desktop turns dark, setDark finds nothing to change, and only the next switch to light alters
  // the panel.
  if (desktopDark == desktopDark_) return;
  desktopDark_ = desktopDark;
  setDark(desktopDark);
}

void ReminderPopupWindow::followColorScheme(const platform::DesktopColorScheme* scheme) {
  // Without this a replaced scheme would go on triggering takeDesktop.
  if (scheme_) disconnect(scheme_, nullptr, this, nullptr);
  scheme_ = scheme;
  if (scheme) connect(scheme, &platform::DesktopColorScheme::changed, this, &ReminderPopupWindow::takeDesktop);
  // The new source may disagree with the old one at once, without any signal to tell of it. After
  // a null scheme this falls back to the palette.
  takeDesktop();
}

bool ReminderPopupWindow::event(QEvent* event) {
  // Only looks at the event; it goes on to the base class in every case.
  followDesktop(event);
  return QFrame::event(event);
}

void ReminderPopupWindow::applyTheme() {
  const AppTheme& t = theme();
  // The id selector, matching the object name set in the constructor, confines background and
  // border to the panel; a plain rule would pass down to its children.
  setStyleSheet(QStringLiteral("#reminderPopup { background: %1; border: 1px solid %2; border-radius: %3px; }")
                    .arg(css(panelBackground(dark_)), css(panelBorder(dark_)))
                    .arg(vorlenta::channels::secondary_window::kReminderCornerRadius));
  for (auto& [label, color] : tinted_)
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(css(color(t))));
  for (auto& [widget, color] : filled_) widget->setStyleSheet(QStringLiteral("background: %1;").arg(css(color(t))));
  for (QLabel* chip : chips_) chip->setStyleSheet(chipStyle(t));

  const QString outline = css(t.palette.strongOutline);
  const QString text = css(t.palette.textPrimary);
  const QString outlined =
      QStringLiteral("QPushButton, QToolButton { border: 1px solid %1; border-radius: 8px; color: %2; "
                     "background: transparent; padding: 0 14px; font-size: 14px; }"
                     "QPushButton:hover, QToolButton:hover { background: rgba(127,127,127,0.12); }"
                     "QToolButton:disabled { color: rgba(127,127,127,0.6); }")
          .arg(outline, text);
  mute_->setStyleSheet(outlined);
  edit_->setStyleSheet(outlined);
  const QColor accent = t.palette.accent;
  // The arg() call belongs to the added literal alone, as outlined already has its colours filled
  // in. The later rule gives the enabled snooze button an accent text and border, while a disabled
  // one keeps the grey from the shared part.
  snooze_->setStyleSheet(outlined + QStringLiteral("QToolButton:enabled { color: %1; border-color: %1; }"
                                                   "QToolButton::menu-indicator { image: none; }")
                                        .arg(accent.name().toUpper()));
  // The accent goes in as separate red, green and blue numbers because the selected item needs it
  // with an opacity of its own, 0.14.
  snoozeMenu_->setStyleSheet(QStringLiteral("QMenu { background: %1; border: 1px solid %2; border-radius: 8px; }"
                                            "QMenu::item { min-height: 48px; padding: 0 24px; color: %3; }"
                                            "QMenu::item:selected { background: rgba(%4,%5,%6,0.14); }"
                                            "QMenu::item:disabled { color: rgba(127,127,127,0.6); }")
                                 .arg(css(t.menu.background), outline, text)
                                 .arg(accent.red())
                                 .arg(accent.green())
                                 .arg(accent.blue()));
  if (detail_) {
    // The text colour goes with the background: a style sheet keeps the palette the editor
    // had before it, not the one it takes for the new theme.
    detail_->setStyleSheet(QStringLiteral("QTextEdit { background: %1; color: %2; }")
                               .arg(css(panelBackground(dark_)), theme().palette.textPrimary.name().toUpper()));
    // The image object holds a brightness of its own, so it is switched separately and the
    // viewport is asked to repaint.
    if (images_ && images_->dark() != dark_) {
      images_->setDark(dark_);
      detail_->viewport()->update();
    }
    // The editor restyles its document when the theme reaches it; the reader's own
    // spacing goes on top of that afterwards.
    QMetaObject::invokeMethod(this, &ReminderPopupWindow::applyDetailStyles, Qt::QueuedConnection);
    // Applied at once as well, so that the spacing is right before the event loop gets to the
    // queued call. When the editor has left the margins alone, the later pass finds nothing to
    // change.
    applyDetailStyles();
  }
  refresh();
}

void ReminderPopupWindow::applyDetailStyles() {
  if (!detail_) return;
  QTextDocument& doc = *detail_->document();
  // No undo history: the editor only restyles a document without one.
  const bool undo = doc.isUndoRedoEnabled();
  // Turning the history off also clears it. The detail is read-only, so no user edit is lost.
  doc.setUndoRedoEnabled(false);
  // A change of looks, not an edit: the editor's restyle after edits (which would put its
  // own spacing back, with an undo step) must not hear of it.
  const bool blocked = doc.blockSignals(true);
  applyReminderBlockStyles(doc);
  // The layout leaves out the first block's top margin: the document takes it.
  widgets::editor::applyFirstBlockInset(doc);
  // Both switches go back to the state they were found in, not simply to on, so that a setting
  // made elsewhere survives this call.
  doc.blockSignals(blocked);
  doc.setUndoRedoEnabled(undo);
}

// Stops the ticks while the members still exist; the timeout handler uses countdown_.
ReminderPopupWindow::~ReminderPopupWindow() { timer_.stop(); }

QWidget* ReminderPopupWindow::buildTitleBar() {
  const AppTheme& theme = this->theme();
  titleBar_ = new QWidget(this);
  titleBar_->setObjectName(QStringLiteral("titleBar"));
  titleBar_->setFixedHeight(40);
  // Presses, moves and releases on the bar are handled in eventFilter, which is how a drag of the
  // window starts.
  titleBar_->installEventFilter(this);
  auto* row = new QHBoxLayout(titleBar_);
  row->setContentsMargins(14, 0, 14, 0);
  row->setSpacing(8);
  auto* logo = new QLabel(QStringLiteral("栖"), titleBar_);
  logo->setFixedSize(20, 20);
  logo->setAlignment(Qt::AlignCenter);
  logo->setStyleSheet(QStringLiteral("background: %1; color: white; border-radius: 5px; font-size: 12px;")
                          .arg(theme.palette.accent.name().toUpper()));
  row->addWidget(logo);
  QFont font = AppTextStyle::body(theme).font(theme);
  font.setWeight(QFont::DemiBold);
  // The 80 px cover the margins (14 + 14), the logo (20) and the gap (8), with 24 px to spare. The
  // text is cut once, here, and not again on a resize.
  const QString text = QFontMetrics(font).elidedText(content_.titleBarText(), Qt::ElideRight, kPanelWidth - 80);
  QLabel* label = tinted(plainLabel(text, font, titleBar_), [](const AppTheme& t) { return t.scheme.onSurface; });
  label->setObjectName(QStringLiteral("titleBarText"));
  // Lets the mouse through to the bar, so a press on the text can start a drag too.
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  row->addWidget(label, 1);
  return titleBar_;
}

QWidget* ReminderPopupWindow::buildHeader() {
  const AppTheme& theme = this->theme();
  const auto onSurface = [](const AppTheme& t) { return t.scheme.onSurface; };
  const auto captionColor = [](const AppTheme& t) { return AppTextStyle::caption(t).color; };
  auto* header = new QWidget(this);
  auto* column = new QVBoxLayout(header);
  column->setContentsMargins(kSidePadding, 6, kSidePadding, 14);
  column->setSpacing(6);

  auto* first = new QHBoxLayout();
  first->setSpacing(0);
  // Starts at 600 - 40 = 560 and shrinks by whatever shares the row with the title. An icon 30 px
  // wide and a priority of 60 px leave 560 - 38 - 60 = 462 for the title's lines.
  int titleWidth = kPanelWidth - 2 * kSidePadding;
  if (!content_.icon.isEmpty()) {
    QFont iconFont = font();
    iconFont.setPointSize(22);
    QLabel* icon = tinted(plainLabel(content_.icon, iconFont, header), onSurface);
    first->addWidget(icon, 0, Qt::AlignTop);
    first->addSpacing(8);
    titleWidth -= icon->sizeHint().width() + 8;
  }
  const QFont titleFont = AppTextStyle::h1(theme).font(theme);
  // Built before the title, because its width has to be known to cut the title, but added to the
  // row after it. Stays null without a priority text.
  QWidget* priority = nullptr;
  if (!content_.priorityText.isEmpty()) {
    priority = new QWidget(header);
    auto* row = new QHBoxLayout(priority);
    row->setContentsMargins(8, 0, 0, 0);
    row->setSpacing(3);
    QFont symbolFont = font();
    symbolFont.setPointSize(11);
    row->addWidget(tinted(plainLabel(Priority::fromCode(content_.priority).icon(), symbolFont, priority), onSurface));
    QLabel* text = tinted(plainLabel(content_.priorityText, AppTextStyle::caption(theme).font(theme), priority),
                          [this](const AppTheme&) { return priorityColor(content_.priority, dark_); });
    text->setObjectName(QStringLiteral("priorityText"));
    row->addWidget(text);
    titleWidth -= priority->sizeHint().width();
  }
  // The title is broken into its two lines here, against the calculated width. The floor of 80 px
  // keeps some text visible when icon and priority use up the row.
  QLabel* title = tinted(plainLabel(elideLines(content_.title, titleFont, std::max(titleWidth, 80), 2), titleFont, header),
                         [](const AppTheme& t) { return AppTextStyle::h1(t).color; });
  title->setObjectName(QStringLiteral("title"));
  first->addWidget(title, 1);
  if (priority) first->addWidget(priority, 0, Qt::AlignVCenter);
  column->addLayout(first);

  const AppTextStyle caption = AppTextStyle::caption(theme);
  QFont strong = caption.font(theme);
  strong.setWeight(QFont::DemiBold);
  for (const QString& line : {content_.execDisplayName, content_.shutdownText}) {
    // An empty text gets no label, so it leaves no gap in the column.
    if (line.isEmpty()) continue;
    QLabel* label = tinted(plainLabel(line, strong, header), captionColor);
    label->setObjectName(line == content_.shutdownText ? QStringLiteral("shutdownText") : QStringLiteral("execName"));
    column->addWidget(label);
  }
  QLabel* schedule = tinted(plainLabel(content_.scheduleLine(), caption.font(theme), header), captionColor);
  schedule->setObjectName(QStringLiteral("scheduleLine"));
  column->addWidget(schedule);
  return header;
}

QWidget* ReminderPopupWindow::buildBody() {
  // size() counts UTF-16 units, so the limit is 262144 of them. A long detail starts as an empty
  // editor and is filled by the load at the end of this method; the image object, menu and event
  // filter are set up in between and so are in place for both ways.
  const bool large = content_.detailDelta.size() > kAsyncDetailChars;
  detail_ = new widgets::editor::RichTextEditor(large ? QString() : content_.detailDelta, QString(), nullptr, this);
  detail_->setObjectName(QStringLiteral("detail"));
  detail_->setReadOnly(true);
  // Hides the caret while the text can still be selected with mouse and keyboard.
  detail_->setCursorWidth(0);
  detail_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  detail_->setFrameShape(QFrame::NoFrame);
  // Replaces the editor's own context menu with a signal, answered by detailSecondaryClick.
  detail_->setContextMenuPolicy(Qt::CustomContextMenu);
  // With the blocks' own 12 px the text lines up with the header.
  detail_->document()->setDocumentMargin(8);
  images_ = new widgets::editor::InlineImageObject(detail_->document(), detailImageLook());
  images_->setDark(dark_);
  images_->setDevicePixelRatio(detail_->devicePixelRatioF());
  // qOverload<> picks the update() without arguments from its overloads, which repaints the whole
  // viewport.
  connect(images_, &widgets::editor::InlineImageObject::pictureReady, detail_->viewport(),
          qOverload<>(&QWidget::update));
  // Installed after the editor's code-block frames, so it sees the presses first.
  detail_->viewport()->installEventFilter(this);
  connect(detail_, &QWidget::customContextMenuRequested, this, &ReminderPopupWindow::detailSecondaryClick);
  if (large) {
    // The editor builds the document in the current theme, with its code-block frames, and
    // the images lay out through their handler; the reader's spacing goes on top once it
    // is there. A load that ends with the pop-up (or is overtaken) answers false.
    QPointer<ReminderPopupWindow> self = this;
    vorlenta::futures::whenDone(detail_->loadDeltaAsync(content_.detailDelta), [self](QFuture<bool> done) {
      // A future can finish without holding a result, for example when cancelled, so the count is
      // checked before result() is asked.
      if (self && done.resultCount() > 0 && done.result()) self->applyDetailStyles();
    });
  }
  return detail_;
}

QWidget* ReminderPopupWindow::buildAttachments() {
  const QList<media::AttachmentItem> items = media::AttachmentItem::listFromJson(content_.attachments);
  // The constructor leaves the section out on null. Past this point there is at least one item,
  // which the end of the method relies on.
  if (items.isEmpty()) return nullptr;
  const AppTheme& theme = this->theme();
  auto* section = new QWidget(this);
  section->setObjectName(QStringLiteral("attachments"));
  auto* column = new QVBoxLayout(section);
  column->setContentsMargins(kSidePadding, 8, kSidePadding, 4);
  column->setSpacing(8);
  auto* heading = new QHBoxLayout();
  // Makes one hairline of the heading. A width of 0 means no fixed width, so the second line fills
  // the rest of the row through its stretch factor.
  auto rule = [&](int width) {
    auto* line = new QFrame(section);
    line->setFixedHeight(1);
    if (width > 0) line->setFixedWidth(width);
    filled(line, [](const AppTheme& t) { return t.dividerColor; });
    return line;
  };
  heading->addWidget(rule(50));
  heading->addSpacing(8);
  heading->addWidget(tinted(plainLabel(QStringLiteral("附件"), AppTextStyle::caption(theme).font(theme), section),
                            [](const AppTheme& t) { return AppTextStyle::caption(t).color; }));
  heading->addSpacing(8);
  heading->addWidget(rule(0), 1);
  column->addLayout(heading);
  // The chips wrap into rows (the panel's width is fixed), 8 px apart both ways.
  auto* rows = new QVBoxLayout();
  rows->setSpacing(8);
  QHBoxLayout* row = nullptr;
  int used = 0;
  // 600 less the side padding (40) and the panel's one-pixel margins (2) makes 558.
  const int available = kPanelWidth - 2 * kSidePadding - 2;
  for (const media::AttachmentItem& item : items) {
    auto* chip = new QLabel(section);
    chip->setTextFormat(Qt::PlainText);
    const QFontMetrics metrics(chip->font());
    chip->setText(QStringLiteral("📄 ") + metrics.elidedText(item.name(), Qt::ElideRight, 180) + QStringLiteral("  ") +
                  item.sizeLabel());
    chips_.push_back(chip);
    chip->setObjectName(QStringLiteral("attachmentChip"));
    chip->setStyleSheet(chipStyle(theme));  // its padding counts in its width
    const int width = chip->sizeHint().width();
    // Opens a row for the first chip and whenever the next one would not fit with its gap. Chips
    // of 200, 200 and 180 px fill 200, then 408; the third would need 596 of 558 and moves to a
    // new row. A chip too wide for any row still gets one of its own.
    if (!row || (used > 0 && used + 8 + width > available)) {
      // The stretch takes up the rest of the finished row, so that its chips stay at the left.
      if (row) row->addStretch(1);
      row = new QHBoxLayout();
      row->setSpacing(8);
      rows->addLayout(row);
      used = 0;
    }
    used += (used > 0 ? 8 : 0) + width;
    chip->setContextMenuPolicy(Qt::CustomContextMenu);
    // Copied for the click handler, which runs long after the item list is gone.
    const QString ref = item.fileRef();
    const QString name = item.name();
    // With the chip as context object the connection ends together with it.
    connect(chip, &QWidget::customContextMenuRequested, chip, [this, chip, ref, name](const QPoint& pos) {
      QMenu menu(chip);
      QAction* save = menu.addAction(QStringLiteral("另存为…"));
      if (openMenu_(menu, chip->mapToGlobal(pos)) == save)
        send_(QStringLiteral("saveAttachment"),
              {{engine::EncodableValue("refKey"), engine::EncodableValue(ref.toStdString())},
               {engine::EncodableValue("name"), engine::EncodableValue(name.toStdString())}});
    });
    row->addWidget(chip);
  }
  // Closes the last row; row is set here because the item list was not empty.
  row->addStretch(1);
  column->addLayout(rows);
  return section;
}

QWidget* ReminderPopupWindow::buildBottomBar() {
  auto* bar = new QWidget(this);
  bar->setFixedHeight(60);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(kSidePadding, 0, kSidePadding, 0);
  row->setSpacing(12);
  // Together with the stretch after the last button this centres the group.
  row->addStretch(1);

  // Gets its text, width and colour from refresh(), since they depend on the system action and the
  // countdown.
  primary_ = new QPushButton(bar);
  primary_->setObjectName(QStringLiteral("primary"));
  primary_->setMinimumHeight(32);
  connect(primary_, &QPushButton::clicked, this, &ReminderPopupWindow::onPrimary);
  row->addWidget(primary_);

  mute_ = new QPushButton(bar);
  mute_->setObjectName(QStringLiteral("mute"));
  mute_->setMinimumSize(96, 32);
  connect(mute_, &QPushButton::clicked, this, [this] {
    // Flipped first, so the label and the message below both speak of the new state.
    muted_ = !muted_;
    refresh();
    send_(muted_ ? QStringLiteral("mute") : QStringLiteral("unmute"), {});
  });
  row->addWidget(mute_);

  auto* edit = edit_ = new QPushButton(QStringLiteral("修改"), bar);
  edit->setObjectName(QStringLiteral("edit"));
  edit->setMinimumSize(80, 32);
  connect(edit, &QPushButton::clicked, this, [this] {
    // Shows the panel as muted but sends no "mute" of its own, only "edit". The pause has an
    // effect only on a running countdown; resumeCountdown() lets it go on from the same second.
    muted_ = true;
    refresh();
    countdown_->pause();
    send_(QStringLiteral("edit"), {});
  });
  row->addWidget(edit);

  snooze_ = new QToolButton(bar);
  snooze_->setObjectName(QStringLiteral("snooze"));
  snooze_->setText(QStringLiteral("稍后提醒 ▾"));
  snooze_->setToolTip(QStringLiteral("稍后提醒"));
  snooze_->setFixedHeight(32);
  snooze_->setPopupMode(QToolButton::InstantPopup);
  // With nothing on offer the whole button is disabled, whatever the single entries below say.
  snooze_->setEnabled(content_.anySnoozeOffered());
  snoozeMenu_ = new QMenu(snooze_);
  snoozeMenu_->setObjectName(QStringLiteral("snoozeMenu"));
  // These lengths are fixed; the start data can switch them off but not add others. An offer that
  // names 5 as false and 10 as true greys out 5 and leaves 10, 20, 30 and 60 enabled, because an
  // unnamed length counts as offered.
  for (int minutes : {5, 10, 20, 30, 60}) {
    QAction* action = snoozeMenu_->addAction(QStringLiteral("%1 分钟").arg(minutes));
    action->setEnabled(content_.snoozeOffered(minutes));
    connect(action, &QAction::triggered, this, [this, minutes] {
      // Sends the choice only. The panel neither closes nor changes its own state here.
      send_(QStringLiteral("snooze"), {{engine::EncodableValue("minutes"), engine::EncodableValue(minutes)}});
    });
  }
  snooze_->setMenu(snoozeMenu_);
  row->addWidget(snooze_);
  row->addStretch(1);
  return bar;
}

// Brings the buttons in line with the countdown and the mute state. It sends nothing and can be
// called at any time after construction, so each handler that changes one of the two calls it.
void ReminderPopupWindow::refresh() {
  const std::optional<QString> label = content_.sysActionLabel();
  if (label) {
    // The number is the seconds left. A press at 42 fires at once, and the button then stays
    // disabled with 42 on it, as the count no longer moves.
    primary_->setText(QStringLiteral("%1 %2").arg(*label).arg(countdown_->remaining()));
    primary_->setMinimumWidth(160);
    primary_->setEnabled(!countdown_->fired());
  } else {
    primary_->setText(QStringLiteral("完成"));
    primary_->setMinimumWidth(80);
  }
  const QString fill = (label ? theme().palette.error : theme().palette.accent).name().toUpper();
  primary_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 8px;"
                                         " padding: 0 18px; font-size: 15pt; font-weight: 600; }"
                                         "QPushButton:disabled { background: %1; color: rgba(255,255,255,0.7); }")
                              .arg(fill));
  mute_->setText(muted_ ? QStringLiteral("取消静音") : QStringLiteral("静音"));
}

void ReminderPopupWindow::onPrimary() {
  if (content_.sysActionLabel()) {
    // With a system action the button means "now", not "done": no "complete" is sent, and a second
    // call is ignored because the countdown has already fired.
    countdown_->fireNow();
    return;
  }
  send_(QStringLiteral("complete"), {});
}

// Takes over a mute state from outside. Unlike the mute button it sends no message, so the state
// is not echoed back to the host.
void ReminderPopupWindow::setMuted(bool muted) {
  muted_ = muted;
  refresh();
}

void ReminderPopupWindow::resumeCountdown() {
  // Has an effect only after a pause; an idle or fired countdown stays as it is.
  countdown_->resume();
  refresh();
}

void ReminderPopupWindow::copySelection() {
  if (!detail_) return;
  const QTextCursor cursor = detail_->textCursor();
  // Returning here leaves the clipboard's content alone when nothing is selected.
  if (!cursor.hasSelection()) return;
  // Goes through a document fragment because selectedText() would put U+2029 between paragraphs
  // where plain text needs line breaks.
  QApplication::clipboard()->setText(cursor.selection().toPlainText());
}

void ReminderPopupWindow::detailSecondaryClick(const QPoint& pos) {
  using namespace widgets::editor;
  if (!detail_) return;
  const QTextCursor at = detail_->cursorForPosition(pos);
  const QTextBlock block = at.block();
  if (!block.isValid()) return;
  const richdoc::NodeKind kind = nodeOf(block.blockFormat()).kind;
  const bool textBlock =
      kind == richdoc::NodeKind::paragraph || kind == richdoc::NodeKind::listItem || kind == richdoc::NodeKind::task;
  if (!textBlock) return;  // rules and block images have no menu
  const QPoint global = detail_->viewport()->mapToGlobal(pos);
  // An inline image at the pointer or just beside it gets the image menu.
  const int offset = at.positionInBlock();
  // The cursor stands between two characters, so an image under the pointer can lie on either side
  // of it; the third offset adds the character after those.
  for (int o : {offset - 1, offset, offset + 1}) {
    // length() includes the block's closing separator, which is no character to probe. A block
    // holding "ab" has length 3 and allows the offsets 0 and 1.
    if (o < 0 || o >= block.length() - 1) continue;
    QTextCursor probe(block);
    // charFormat() describes the character before the cursor's position, so the position has to
    // end up just behind character o.
    probe.setPosition(block.position() + o);
    probe.setPosition(block.position() + o + 1, QTextCursor::KeepAnchor);
    const QTextCharFormat format = probe.charFormat();
    if (format.objectType() != imageObjectType) continue;
    // Picture and caption are read before the menu opens, so the message does not depend on the
    // document staying the same meanwhile.
    const QString source = imageDataUri(*detail_->document(), format.stringProperty(prop::imageKey));
    const QString caption = format.stringProperty(prop::imageCaption);
    QMenu menu(detail_);
    QAction* save = menu.addAction(QStringLiteral("另存为…"));
    if (openMenu_(menu, global) == save)
      send_(QStringLiteral("saveImage"),
            {{engine::EncodableValue("dataUri"), engine::EncodableValue(source.toStdString())},
             {engine::EncodableValue("name"),
              engine::EncodableValue((caption.isEmpty() ? QStringLiteral("image.png") : caption + QStringLiteral(".png"))
                                         .toStdString())}});
    // Ends here for a dismissed menu too, so that the copy menu does not open after the image
    // menu.
    return;
  }
  const QTextCursor anchor(block);  // follows the block while the menu is open
  QMenu menu(detail_);
  QAction* copy = menu.addAction(QStringLiteral("复制"));
  if (openMenu_(menu, global) != copy || !detail_) return;
  // An existing selection is what gets copied, even when the click was on another block.
  if (detail_->textCursor().hasSelection()) {
    copySelection();
    return;
  }
  // The clicked block's whole text; a code block is one block of several lines.
  const QTextBlock clicked = anchor.block();
  const QString text = isCodeLine(clicked) ? detail_->codeBlocks()->codeBlockText(clicked) : clicked.text();
  QApplication::clipboard()->setText(text);  // inline images stay U+FFFC
}

// Handles a left press in a code block's header and returns true when the press is used up; false
// lets the editor treat it as usual. The position comes in viewport coordinates.
bool ReminderPopupWindow::onDetailPress(const QPointF& viewportPos) {
  using namespace widgets::editor;
  CodeBlockFrames* frames = detail_->codeBlocks();
  QTextDocument& doc = *detail_->document();
  // The scroll offsets turn the viewport position into the document's coordinates, in which the
  // layout and the code-block geometry are tested.
  const QPointF point = viewportPos + QPointF(detail_->horizontalScrollBar()->value(), detail_->verticalScrollBar()->value());
  // hitTest can answer -1, which is taken as position 0. A fuzzy hit gives the nearest text even
  // for a point far from it, so the loop below checks the frame itself.
  const QTextBlock hit = doc.findBlock(std::max(0, doc.documentLayout()->hitTest(point, Qt::FuzzyHit)));
  // The header lies in the first line's top margin; a press there may find the block before.
  QTextBlock first;
  for (const QTextBlock& b : {hit, hit.next(), hit.previous()}) {
    if (isCodeLine(b) && frames->geometry(b).frame.contains(point)) {
      first = codeBlockFirstLine(b);
      break;
    }
  }
  if (!first.isValid()) return false;  // an ordinary press: the read-only editor adds nothing below a code block
  const CodeBlockGeometry g = frames->geometry(first);
  if (!g.header.contains(point)) return false;
  // The clickable area is larger than the drawn button: 4 px more at the left and right, 8 px more
  // above and below. A button of 16 x 16 would react on 24 x 32. The arrow below gets the same
  // extra room, and where both areas overlap the menu wins.
  if (g.more.adjusted(-4, -8, 4, 8).contains(point)) {
    openCodeMenu(first);
  } else if (g.arrow.adjusted(-4, -8, 4, 8).contains(point)) {
    const bool collapsing = !frames->isCollapsed(first);
    const QTextBlock last = codeBlockLastLine(first);
    // Caret, range and following text are all taken before the block is collapsed.
    const QTextCursor caret = detail_->textCursor();
    const int from = first.position();
    // One past the last line's separator; from and to form a half-open range, so a position at the
    // start of the next block counts as outside.
    const int to = last.position() + last.length();
    auto inside = [&](int pos) { return pos >= from && pos < to; };
    const bool holdsSelection = inside(caret.position()) || inside(caret.anchor());
    bool textFollows = false;
    // Looks for any paragraph, list item or task after the code block, not only directly behind
    // it; rules, block images and further code blocks do not count.
    for (QTextBlock b = last.next(); b.isValid() && !textFollows; b = b.next()) {
      const richdoc::NodeKind kind = nodeOf(b.blockFormat()).kind;
      textFollows = kind == richdoc::NodeKind::paragraph || kind == richdoc::NodeKind::listItem ||
                    kind == richdoc::NodeKind::task;
    }
    frames->setCollapsed(first, collapsing);
    // A selection is dropped only when an end of it lies in the block being folded and no text
    // block follows. One that merely spans the block has both ends outside and stays, and
    // expanding leaves every selection alone.
    if (collapsing && holdsSelection && !textFollows) {
      QTextCursor cleared = detail_->textCursor();
      cleared.clearSelection();
      detail_->setTextCursor(cleared);
    }
  }
  return true;  // a press in the header never moves the caret
}

void ReminderPopupWindow::openCodeMenu(const QTextBlock& line) {
  using namespace widgets::editor;
  // A cursor follows its text through changes, so after the menu closes it still tells where the
  // block is.
  const QTextCursor anchor(codeBlockFirstLine(line));
  const CodeBlockGeometry g = detail_->codeBlocks()->geometry(line);
  const QPointF scroll(detail_->horizontalScrollBar()->value(), detail_->verticalScrollBar()->value());
  // The button in the pop-up window's coordinates; the menu stays inside the window.
  QWidget* top = window();
  // Goes from document to viewport by taking off the scroll offsets, the reverse of the step in
  // onDetailPress, and from there to the window.
  const QRectF button(QPointF(detail_->viewport()->mapTo(top, (g.more.topLeft() - scroll).toPoint())), g.more.size());
  // The window's width stands in for the screen width, which is what keeps the menu within the
  // pop-up.
  const QPointF at = codeMenuPosition(button, top->width());
  QMenu menu(detail_);
  menu.setObjectName(QStringLiteral("codeBlockMenu"));
  menu.setFixedWidth(140);
  QAction* copy = menu.addAction(QStringLiteral("复制代码"));
  if (openMenu_(menu, top->mapToGlobal(at.toPoint())) != copy || !detail_) return;
  const QTextBlock block = anchor.block();
  if (!isCodeLine(block)) return;  // the block is gone
  QApplication::clipboard()->setText(detail_->codeBlocks()->codeBlockText(block));
}

void ReminderPopupWindow::keyPressEvent(QKeyEvent* event) {
  // The shortcut is used up even without a selection, in which case the clipboard keeps its
  // content.
  if (event->key() == Qt::Key_C && (event->modifiers() & Qt::ControlModifier)) {
    copySelection();
    event->accept();
    return;
  }
  QFrame::keyPressEvent(event);
}

// Watches three objects: the parent for palette changes, the detail's viewport for presses and the
// title bar for drags. Only a press used by a code block's header is held back; everything else
// continues to its receiver.
bool ReminderPopupWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget()) followDesktop(event);
  // A double click in a code block's header is left to the editor, which swallows it.
  if (detail_ && watched == detail_->viewport() && event->type() == QEvent::MouseButtonPress) {
    auto* e = static_cast<QMouseEvent*>(event);
    // Other buttons pass through, so a secondary press still leads to the context menu.
    if (e->button() == Qt::LeftButton && onDetailPress(e->position())) return true;
  }
  if (watched == titleBar_) {
    if (event->type() == QEvent::MouseButtonPress) {
      drag_.press(static_cast<QMouseEvent*>(event)->position());
    } else if (event->type() == QEvent::MouseMove) {
      // move() is asked first, so passing the threshold uses up the press even when no drag
      // function was given. Later moves of the same press then do nothing.
      if (drag_.move(static_cast<QMouseEvent*>(event)->position()) && startDragging_) startDragging_();
    } else if (event->type() == QEvent::MouseButtonRelease) {
      drag_.release();
    }
  }
  return QFrame::eventFilter(watched, event);
}

}  // namespace app::alarm

/*
 * Builds the hourly chime panel and keeps it in step with one settings value, config_. Clicks on
 * the switch, chips and hour cells run the public methods, which compute a new ChimeConfig and
 * hand it to apply; apply stores it, redraws through refresh and then saves it. The widgets decide
 * nothing themselves: reload, run at construction and at each show, reads the settings back and
 * refresh paints the widgets from them. The voice list is a popup that answers later, so its
 * callbacks hold a guarded pointer to the panel and test it before use.
 */
#include "app/modules/alarm/page/chime_panel.h"

#include "app/core/foundation/shared_preferences.h"
#include "app/modules/alarm/page/page_menus.h"
#include "app/modules/alarm/page_logic/chime_panel_logic.h"
#include "app/widgets/controls/category_glyph.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/popup/menu_panels.h"
#include "app/widgets/popup/show_anchored_popup.h"
#include "app/widgets/theme/app_text_style.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include "common/futures.h"

namespace app::alarm {
namespace {

using widgets::AppTextStyle;


// A chip or an hour cell: highlighted when "on", muted while the panel is off.
class Cell : public QAbstractButton {
 public:
  // The cell is not checkable, so a click changes nothing by itself. The highlight comes from
  // setOn alone, which refresh calls with the state held in config_; a click that leads to no new
  // config therefore leaves the cell as it was.
  Cell(const QString& text, int height, QWidget* parent) : QAbstractButton(parent), height_(height) {
    setText(text);
    setCheckable(false);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setMinimumHeight(height);
  }
  void setOn(bool on) {
    on_ = on;
    update();
  }
  void setMuted(bool muted) {
    muted_ = muted;
    update();
  }
  bool isOn() const { return on_; }
  QSize sizeHint() const override { return {60, height_}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto& theme = widgets::themeOf(this);
    QColor fill = on_ ? theme.palette.accent : theme.palette.surfaceContainerHighest;
    QColor text = on_ ? theme.scheme.onPrimary : theme.palette.textPrimary;
    // Muting lowers the opacity of the colours already picked for on or off, so the chosen hours
    // can still be told from the others while the chime is switched off.
    if (muted_) {
      fill.setAlphaF(0.35);
      text.setAlphaF(0.45);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
    p.setFont(AppTextStyle::body(theme).font(theme));
    p.setPen(text);
    p.drawText(rect(), Qt::AlignCenter, this->text());
  }

 private:
  int height_;
  bool on_ = false;
  bool muted_ = false;
};

// Unlike Cell this button is checkable, so Qt flips it before clicked is emitted. The refresh that
// follows sets it again from config_.enabled, which keeps the drawn state equal to the stored one.
class Switch : public QAbstractButton {
 public:
  explicit Switch(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(40, 22);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto& theme = widgets::themeOf(this);
    p.setPen(Qt::NoPen);
    p.setBrush(theme.switches.track(isChecked(), true));
    p.drawRoundedRect(QRectF(rect()), 11, 11);
    p.setBrush(theme.switches.thumb(isChecked(), true));
    // The thumb is 18 wide with a gap of 2 at either end: off it starts at 2, on it starts at 40 -
    // 20 = 20 and ends at 38 of the 40 pixels.
    const qreal x = isChecked() ? width() - 20 : 2;
    p.drawEllipse(QRectF(x, 2, 18, 18));
  }
};

}  // namespace

ChimePanel::ChimePanel(const AlarmPageServices& services, QWidget* parent) : QWidget(parent), services_(services) {
  setObjectName(QStringLiteral("chimePanel"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  outer->addWidget(scroll);
  // The page paints the background.
  scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  scroll->viewport()->setAutoFillBackground(false);
  auto* col = new QWidget;
  col->setAutoFillBackground(false);
  col->setAttribute(Qt::WA_TranslucentBackground);
  scroll->setWidget(col);
  col->setAutoFillBackground(false);  // setWidget turns it on
  auto* lay = new QVBoxLayout(col);
  lay->setContentsMargins(20, 16, 20, 16);
  lay->setSpacing(16);

  const auto& theme = widgets::themeOf(this);
  auto* header = new QHBoxLayout;
  header->setSpacing(8);
  widgets::CategoryGlyph::Options g;
  g.categoryId = QStringLiteral("sys_chime");
  g.size = 20;
  header->addWidget(new widgets::CategoryGlyph(g, col));
  auto* title = new QLabel(QStringLiteral("整点报时"), col);
  title->setFont(AppTextStyle::bodyStrong(theme).font(theme));
  header->addWidget(title);
  auto* sw = new Switch(col);
  sw->setObjectName(QStringLiteral("chimeSwitch"));
  switch_ = sw;
  // The signal is clicked and not toggled because refresh calls setChecked, which emits toggled;
  // listening to that would make each redraw switch the chime again.
  connect(sw, &QAbstractButton::clicked, this, [this] { toggleEnabled(); });
  header->addWidget(sw);
  header->addStretch(1);
  auto* voice = new QToolButton(col);
  voice->setObjectName(QStringLiteral("chimeVoice"));
  voice->setAutoRaise(true);
  voice->setCursor(Qt::PointingHandCursor);
  voice_ = voice;
  connect(voice, &QToolButton::clicked, this, [this] { pickVoice(); });
  header->addWidget(voice);
  lay->addLayout(header);

  auto* chips = new QHBoxLayout;
  chips->setSpacing(10);
  const std::pair<const char*, const char*> periods[] = {{"all", "所有整点"}, {"day", "白天整点"}, {"night", "夜晚整点"}};
  for (const auto& [key, text] : periods) {
    auto* chip = new Cell(QString::fromUtf8(text), 36, col);
    chip->setObjectName(QStringLiteral("period_") + QString::fromLatin1(key));
    chips_.insert(QString::fromLatin1(key), chip);
    // The key is copied into the lambda, since the loop variables are gone when the chip is
    // clicked. The same string is the key in chips_ and is compared with config_.period in
    // refresh.
    connect(chip, &QAbstractButton::clicked, this, [this, k = QString::fromLatin1(key)] { selectPeriod(k); });
    chips->addWidget(chip, 1);
  }
  lay->addLayout(chips);

  auto* grid = new QGridLayout;
  grid->setSpacing(8);
  for (int h = 1; h <= 24; ++h) {
    auto* cell = new Cell(QString::number(h), 40, col);
    cell->setObjectName(QStringLiteral("hour_%1").arg(h));
    cells_.insert(h, cell);
    connect(cell, &QAbstractButton::clicked, this, [this, h] { toggleHour(h); });
    // Six cells per row, with hours counted from 1: hour 7 gives row 6 / 6 = 1 and column 0, hour
    // 24 gives row 23 / 6 = 3 and column 23 % 6 = 5.
    grid->addWidget(cell, (h - 1) / 6, (h - 1) % 6);
  }
  lay->addLayout(grid);
  lay->addStretch(1);
  // This must stay last: refresh uses switch_ and voice_ without a null test and walks chips_ and
  // cells_, so they have to be filled by now.
  reload();
}

// Reading again at each show picks up settings that were stored while the panel was hidden.
void ChimePanel::showEvent(QShowEvent* event) {
  reload();
  QWidget::showEvent(event);
}

void ChimePanel::reload() {
  // Without a preference store the panel works on a default ChimeConfig, and each reload starts
  // from it again.
  config_ = services_.prefs ? ChimeConfig::load(*services_.prefs) : ChimeConfig{};
  refresh();
}

void ChimePanel::apply(const ChimeConfig& next) {
  // The member is set first because refresh reads config_, not the argument. Saving comes last and
  // is skipped without a store, in which case the change lives in memory only.
  config_ = next;
  refresh();
  if (services_.prefs) config_.save(*services_.prefs);
}

void ChimePanel::toggleEnabled() {
  // The first-open state is asked before apply, which saves the settings. Without a store each
  // toggle counts as a first opening.
  const bool firstOpen = services_.prefs ? ChimeConfig::isFirstOpen(*services_.prefs) : true;
  apply(chimeToggleEnabled(config_, !config_.enabled, firstOpen));
}

void ChimePanel::selectPeriod(const QString& period) {
  if (!config_.enabled) return;
  // An empty answer means that the period leads to no change, and then nothing is redrawn or
  // saved.
  if (auto next = chimeSelectPeriod(config_, period)) apply(*next);
}

void ChimePanel::toggleHour(int hour) {
  if (!config_.enabled) return;
  apply(chimeToggleHour(config_, hour));
}

void ChimePanel::refresh() {
  static_cast<QAbstractButton*>(switch_)->setChecked(config_.enabled);
  switch_->update();
  voice_->setText(QString::fromUtf8(chimeVoiceOption(config_.voice).label) + QStringLiteral(" ▾"));
  voice_->setEnabled(config_.enabled);
  for (auto it = chips_.begin(); it != chips_.end(); ++it) {
    // The cast to Cell holds because the constructor puts nothing but Cell objects into chips_ and
    // cells_. Keep it so when adding entries, as static_cast does not check.
    auto* c = static_cast<Cell*>(it.value());
    // The chip keys differ, so at most one chip is highlighted, and none when the stored period
    // matches no key.
    c->setOn(it.key() == config_.period);
    c->setMuted(!config_.enabled);
  }
  for (auto it = cells_.begin(); it != cells_.end(); ++it) {
    auto* c = static_cast<Cell*>(it.value());
    c->setOn(config_.hours.count(it.key()) > 0);
    c->setMuted(!config_.enabled);
  }
}

void ChimePanel::pickVoice() {
  if (!config_.enabled || !popups_) return;
  widgets::AnchoredPopupOptions opts;
  opts.popupWidth = 220;
  opts.popupHeight = 496;
  QPointer<ChimePanel> self(this);
  // Stops a running preview and forgets its id. It tests the panel itself, so it can be called
  // when the panel may already be gone.
  auto stop = [self] {
    if (self && self->services_.stopPreview) self->services_.stopPreview();
    if (self) self->previewing_.clear();
  };
  if (services_.onPreviewFinished) {
    // When a sound ends by itself, its id is forgotten, so the next click on that row counts as a
    // start and not as a stop.
    services_.onPreviewFinished([self] {
      if (self) self->previewing_.clear();
    });
  }
  widgets::showAnchoredPopup(
      voice_,
      [self](QWidget* parent, const widgets::PopupClose& close) -> QWidget* {
        QList<QWidget*> rows;
        for (const ChimeVoiceOption& v : kChimeVoices) {
          const QString id = QString::fromUtf8(v.id);
          auto* row = new QWidget;
          auto* rl = new QHBoxLayout(row);
          rl->setContentsMargins(0, 0, 8, 0);
          auto* pick = new widgets::MenuRow(QString::fromUtf8(v.label),
                                            self && self->config_.voice == id ? QStringLiteral("✓") : QString());
          rl->addWidget(pick, 1);
          auto* play = new QToolButton(row);
          play->setObjectName(QStringLiteral("preview_") + id);
          play->setAutoRaise(true);
          play->setText(QStringLiteral("🔊"));
          play->setToolTip(QStringLiteral("试听 ") + QString::fromUtf8(v.label));
          rl->addWidget(play);
          QObject::connect(pick, &widgets::MenuRow::clicked, pick, [close, id] { close(id); });
          QObject::connect(play, &QToolButton::clicked, play, [self, id, play, label = QString::fromUtf8(v.label)] {
            if (!self) return;
            // One button both starts and stops: previewing_ holds the id that is playing, and a
            // click on the row with that id ends the preview instead of starting it again.
            if (self->previewing_ == id) {
              if (self->services_.stopPreview) self->services_.stopPreview();
              self->previewing_.clear();
              play->setText(QStringLiteral("🔊"));
              play->setToolTip(QStringLiteral("试听 ") + label);
              return;
            }
            self->previewing_ = id;
            play->setText(QStringLiteral("⏹"));
            play->setToolTip(QStringLiteral("停止试听"));
            if (self->services_.playPreview)
              self->services_.playPreview(QStringLiteral("内置:") + chimePreviewResource(id) + QStringLiteral(".mp3"));
          });
          rows << row;
        }
        return widgets::menuBody(parent, rows);
      },
      this, *popups_, opts)
      | vorlenta::futures::then(this, [self, stop](const QVariant& v) {
        // The preview is stopped first, whatever the answer, so that no sound goes on after the
        // list has closed.
        stop();
        if (!self) return;
        // Takes back the callback registered when the list was opened.
        if (self->services_.onPreviewFinished) self->services_.onPreviewFinished(nullptr);
        const QString voice = v.toString();
        // A list closed without a choice answers with an invalid value. Choosing the current voice
        // again is also ignored, which saves a needless redraw and write.
        if (v.isValid() && !voice.isEmpty() && voice != self->config_.voice) {
          self->apply(self->config_.copyWith(std::nullopt, std::nullopt, std::nullopt, voice));
        }
      });
}

}  // namespace app::alarm

/*
 * Builds the sound row of the form, runs the sound picker and the preview, and writes each choice
 * into the session. After a change it emits changed(), on which the editor builds the row anew, so
 * the widgets made here are short-lived while the field and previewing_ stay. Menus, the folder
 * listing and the file copy answer later, which is why their handlers hold guarded pointers and
 * test them first. The chosen sound has three forms: unset for the default, "none" for silence,
 * otherwise a name.
 */
#include "app/modules/alarm/editing/sound_field.h"

#include "app/modules/alarm/editing/editor_form_controls.h"
#include "app/widgets/popup/editor_popups.h"
#include "app/widgets/controls/editor_styles.h"
#include "app/modules/alarm/editing/task_editor_session.h"
#include "app/modules/alarm/sound/alarm_sound_player.h"
#include "app/modules/alarm/sound/alarm_sound_store.h"
#include "app/widgets/popup/menu_panels.h"
#include "app/widgets/toast/hint_dialog.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QToolButton>

#include <memory>
#include "common/futures.h"

namespace app::alarm::editing {

SoundField::SoundField(TaskEditorSession* session, Services services, QWidget* owner)
    : QObject(owner), session_(session), services_(std::move(services)), owner_(owner) {}

QWidget* SoundField::buildRow(bool dark) {
  const auto& v = session_->values();
  auto* sound = selectField(alarmSoundLabel(v.alarmSound), nullptr);
  sound->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Capturing the button itself is enough here, since this handler runs from its own click and the
  // button exists then.
  connect(sound, &QPushButton::clicked, this, [this, sound] { pickSound(sound); });
  auto* speaker = new QToolButton;
  speaker->setObjectName(QStringLiteral("iconButton"));
  // The icon is picked once, when the row is built. A change of previewing_ therefore shows up
  // after changed() has led to a new row.
  speaker->setIcon(widgets::editorIcon(previewing_ ? QStringLiteral("speaker_stop") : QStringLiteral("speaker"),
                              previewing_ ? widgets::editorColors(dark).accent : widgets::editorColors(dark).label, 18));
  speaker->setIconSize(QSize(18, 18));
  speaker->setToolTip(QStringLiteral("试听"));
  speaker->setFixedSize(34, 34);
  connect(speaker, &QToolButton::clicked, this, &SoundField::togglePreview);
  auto* count = selectField(alarmSoundRepeatLabel(v.alarmSoundRepeat), nullptr);
  count->setFixedWidth(120);
  connect(count, &QPushButton::clicked, this, [this, count] {
    QList<widgets::MenuChoice> choices;
    for (int c : alarmSoundRepeatCounts()) {
      choices << widgets::MenuChoice{c, alarmSoundRepeatLabel(c), session_->values().alarmSoundRepeat == c};
    }
    QPointer<SoundField> self(this);
    widgets::showChoiceMenu(count, choices, 120) | vorlenta::futures::then(this, [self](const QVariant& chosen) {
      // The field may be gone by the time the menu answers, and an invalid answer leaves the count
      // as it is.
      if (!self || !chosen.isValid()) return;
      const int c = chosen.toInt();
      self->session_->change(kSound, [c](TaskEditorValues& v) { v.alarmSoundRepeat = c; });
      emit self->changed();
    });
  });
  auto* row = hbox(nullptr, {sound, speaker}, 6);
  static_cast<QHBoxLayout*>(row->layout())->addSpacing(6);
  row->layout()->addWidget(count);
  return row;
}

// Lists the custom sounds first and opens the menu when the names are in. The menu closes with a
// string, which the last step turns into a change of the session.
void SoundField::pickSound(QWidget* anchor) {
  QPointer<SoundField> self(this);
  QPointer<QWidget> field(anchor);
  // Measured now, while the box surely exists: a rebuild during the listing can delete it, and
  // then no menu is opened.
  const int width = services_.menuWidth(anchor);
  // A folder that cannot be listed shows no custom sounds.
  AlarmSoundStore::listCustom() | vorlenta::futures::onFailed([] { return QStringList(); }) | vorlenta::futures::then(this, [self, field, width](const QStringList& names) {
    if (!self || !field) return;
    const std::optional<QString> cur = self->session_->values().alarmSound;
    widgets::showMenuPopup(field, [self, names, cur](QWidget* parent, const widgets::PopupClose& close) -> QWidget* {
      const bool dark = widgets::isDarkFor(parent);
      const widgets::EditorColors& colors = widgets::editorColors(dark);
      QList<QWidget*> rows;
      rows << widgets::menuRow(QStringLiteral("无（静音）"), cur == QStringLiteral("none"),
                      [close] { close(QStringLiteral("none")); }, dark);
      // The default sound is an unset value, but the menu has to close with a string, so a marker
      // stands for it and is turned back into unset below.
      auto* defaultRow = widgets::menuRow(QStringLiteral("默认声音"), !cur, [close] { close(kDefaultSoundChoice); }, dark);
      rows << defaultRow;
      auto divider = [&colors] {
        auto* line = new QFrame;
        line->setFixedHeight(1);
        line->setStyleSheet(QStringLiteral("background: %1;").arg(colors.divider.name(QColor::HexArgb)));
        return line;
      };
      rows << divider();
      auto* heading = new QLabel(QStringLiteral("自定义音频"));
      heading->setContentsMargins(12, 6, 12, 2);
      heading->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(colors.label.name()));
      rows << heading;
      // Built even when there are custom sounds, hidden then, so that deleting the last one can
      // reveal it while the menu is open.
      auto* empty = new QLabel(QStringLiteral("暂无自定义音频"));
      empty->setObjectName(QStringLiteral("noCustomSound"));
      empty->setContentsMargins(12, 4, 12, 4);
      empty->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(colors.faint.name()));
      empty->setVisible(names.isEmpty());
      rows << empty;
      // One counter shared by the handlers of all delete buttons: with two sounds it goes from 2
      // to 1 to 0, and at 0 the empty note appears.
      auto remaining = std::make_shared<int>(static_cast<int>(names.size()));
      for (const QString& name : names) {
        auto* del = iconButton(QStringLiteral("bin"), QStringLiteral("删除"), 16, QSize(24, 24), dark);
        auto* row = widgets::menuRow(name, cur == name, [close, name] { close(name); }, dark, del);
        QPointer<widgets::MenuRow> rowGuard(row);
        QPointer<widgets::MenuRow> defaultGuard(defaultRow);
        QPointer<QLabel> emptyGuard(empty);
        QObject::connect(del, &QToolButton::clicked, row, [self, name, rowGuard, defaultGuard, emptyGuard, remaining] {
          // The picker stays open: the row goes, and a deleted current sound falls back
          // to the default one, which reaches the task with the editor's next save.
          if (self) self->stopPreview();
          AlarmSoundStore::deleteAudio(name);
          if (rowGuard) {
            // Hidden at once but deleted later, because the row is the context of this very
            // handler and must outlast it.
            rowGuard->hide();
            rowGuard->deleteLater();
          }
          if (--*remaining == 0 && emptyGuard) emptyGuard->show();
          if (self && self->session_->values().alarmSound == name) {
            self->session_->changeWithoutSave(kSound, [](TaskEditorValues& v) { v.alarmSound.reset(); });
            if (defaultGuard) defaultGuard->setCurrent(true);
            emit self->changed();
          }
        });
        rows << row;
      }
      rows << divider();
      rows << widgets::menuRow(QStringLiteral("添加自定义音频…"), false, [close] { close(kAddSoundChoice); }, dark, nullptr,
                      QStringLiteral("plus"));
      return widgets::menuBody(parent, rows);
    }, width) | vorlenta::futures::then(self.data(), [self](const QVariant& chosen) {
      if (!self || !chosen.isValid()) return;
      const QString choice = chosen.toString();
      // Adding a sound returns before the preview is stopped, and addCustomSound reports its own
      // change once the file is stored.
      if (choice == kAddSoundChoice) {
        self->addCustomSound();
        return;
      }
      // A running preview plays the former sound. Stopping it before changed() also lets the new
      // row show the idle icon.
      self->stopPreview();
      self->session_->change(kSound, [&](TaskEditorValues& v) {
        if (choice == kDefaultSoundChoice) v.alarmSound.reset();
        else v.alarmSound = choice;
      });
      emit self->changed();
    });
  });
}

// Needs services_.pickFile to be set; the editor fills in a dialog of its own if it was given
// none. A copy that answers no name and a copy that throws end in the same hint, and the sound
// stays as it was.
void SoundField::addCustomSound() {
  const auto file = services_.pickFile(QStringLiteral("音频"), {QStringLiteral("mp3"), QStringLiteral("wav")});
  if (!file) return;
  QPointer<SoundField> self(this);
  QPointer<QWidget> owner(owner_);
  AlarmSoundStore::addAudio(*file, AlarmSoundStore::kSizeLimit)
      | vorlenta::futures::then(this,
            [self, owner](const std::optional<QString>& name) {
              if (!self) return;
              if (!name) {
                widgets::showHintDialog(owner, soundRefusedText(AlarmSoundStore::kSizeLimit));
                return;
              }
              self->session_->change(kSound, [&](TaskEditorValues& v) { v.alarmSound = *name; });
              emit self->changed();
            })
      | vorlenta::futures::onFailed(this, [self, owner](const std::exception&) {
        if (self) widgets::showHintDialog(owner, soundRefusedText(AlarmSoundStore::kSizeLimit));
      });
}

void SoundField::togglePreview() {
  const auto& sound = session_->values().alarmSound;
  // Any running preview is stopped by a second click, whatever sound is chosen by then. Silence
  // has nothing to play and takes the same branch.
  if (previewing_ || sound == QStringLiteral("none")) {
    stopPreview();
    previewing_ = false;
  } else if (!services_.playPreview) {
    return;  // no player to preview on
  } else if (!sound) {
    services_.playPreview(AlarmSoundPlayer::builtinSource(QStringLiteral("defult.mp3")));
    previewing_ = true;
  } else if (sound->startsWith(QStringLiteral("内置:"))) {
    // Cuts off the three characters of the prefix, so "内置:a.mp3" plays the built-in "a.mp3".
    services_.playPreview(AlarmSoundPlayer::builtinSource(sound->mid(3)));
    previewing_ = true;
  } else {
    previewing_ = true;
    const auto path = AlarmSoundStore::pathOf(*sound);
    // A custom sound whose path is not found is previewed with the default sound instead.
    services_.playPreview(path ? *path : AlarmSoundPlayer::builtinSource(QStringLiteral("defult.mp3")));
  }
  emit changed();
}

// Does nothing unless a preview runs, so it can be called on every way out. It does not emit
// changed(): a caller that wants the icon updated has to do so.
void SoundField::stopPreview() {
  if (!previewing_) return;
  previewing_ = false;
  if (services_.stopPreview) services_.stopPreview();
}

}  // namespace app::alarm::editing

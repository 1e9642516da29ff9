/*
 * Shows the logged-in account with its item count and devices, and runs the actions started from
 * there, the logout above all. The constructor draws the snapshot kept from an earlier dialog,
 * then refresh reads the count, the profile and the devices one after another and redraws only
 * when something differs. A changed e-mail or password leads to a logout, other successful changes
 * to another refresh. runLogout waits for a last sync, asks when changes are left behind and only
 * then logs out. Continuations hold a guarded pointer and check it before they touch the dialog,
 * which may have closed meanwhile.
 */
#include "app/modules/account/screens/profile_dialog.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <stdexcept>

#include "app/core/account/auth_controller.h"
#include "app/core/api/api_client.h"
#include "app/core/api/token_backends.h"
#include "app/modules/account/form/account_errors.h"
#include "app/modules/account/form/account_icons.h"
#include "app/modules/account/form/account_texts.h"
#include "app/modules/account/screens/change_dialogs.h"
#include "app/modules/account/screens/devices_dialogs.h"
#include "app/modules/account/screens/login_dialogs.h"
#include "app/modules/account/screens/profile_opener.h"
#include "app/modules/account/screens/screen_names.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/dialogs/dialog_parts.h"
#include "app/widgets/editor/emoji_picker/emoji_picker.h"
#include "app/widgets/theme/app_text_style.h"
#include "app/widgets/theme/icon_font.h"
#include "app/widgets/toast/center_toast.h"
#include "common/clock.h"
#include "common/futures.h"

namespace app::account_screens {

namespace {

const QColor kBarrier(0, 0, 0, 82);  // black at 32 %
// The logout question when the changes not yet uploaded could not be counted.
const QString kUncountedPending = QStringLiteral("可能有数据未同步（无法统计条数），退出后将无法上传。");

// What the last changed refresh found, kept so that the next dialog opens with filled rows.
struct Snapshot {
  std::optional<api::Json> profile;
  std::optional<api::Json> devices;
  qint64 localCount = 0;
};

// The static outlives the dialogs and is not tied to an account, so clearCache has to run when the
// account changes; otherwise the next dialog would first draw the previous user's data.
std::optional<Snapshot>& cache() {
  static std::optional<Snapshot> snapshot;
  return snapshot;
}

// Without a profile nothing is stored and the older snapshot stays. A stored snapshot therefore
// has a profile, though perhaps no devices. Note that the profile comes last here but first in
// Snapshot.
void putCache(const std::optional<api::Json>& devices, qint64 localCount, const std::optional<api::Json>& profile) {
  if (!profile) return;
  cache() = Snapshot{profile, devices, localCount};
}

// A missing member and a JSON null both give nullopt. A value that is not a string is returned as
// its JSON text, so the number 12 becomes "12".
std::optional<QString> profileText(const std::optional<api::Json>& profile, const char* key) {
  if (!profile) return std::nullopt;
  const api::Json* v = api::jsonMember(*profile, key);
  if (!v || v->is_null()) return std::nullopt;
  if (v->is_string()) return api::qstr(v->get<std::string>());
  return api::qstr(v->dump());
}

// The avatar: a 56 px circle with one text of size 26 in it.
class AvatarButton : public QWidget {
 public:
  explicit AvatarButton(QWidget* parent) : QWidget(parent) {
    setFixedSize(56, 56);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QStringLiteral("头像"));
  }
  void setText(const QString& text) {
    text_ = text;
    update();
  }
  QString text() const { return text_; }
  std::function<void()> onTap;

 protected:
  void paintEvent(QPaintEvent*) override {
    const AppTheme& theme = themeOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(theme.palette.surfaceContainerHighest);
    p.drawEllipse(QRectF(rect()));
    QFont f;
    f.setFamilies(theme.fontFamilies);
    // A pixel size keeps the text in proportion to the 56 px circle, whatever the font DPI.
    f.setPixelSize(26);
    p.setFont(f);
    p.setPen(theme.palette.textPrimary);
    p.drawText(rect(), Qt::AlignCenter, text_);
  }
  // The tap counts on release and only with the pointer still inside, so a press can be called off
  // by dragging away. The test uses the whole square, corners outside the circle included.
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap) onTap();
  }

 private:
  QString text_;
};

QLabel* textLabel(widgets::AppTextKind kind, QWidget* parent, std::optional<Ink> ink = std::nullopt) {
  return label(QString(), textLook(kind, ink), parent);
}

// A row: an 18 px icon, the label in a 72 px column, the value, the optional link.
QHBoxLayout* infoRow(QWidget* parent, char16_t icon, const QString& title, QLabel* value, FormLink* link) {
  // The layout has no parent yet; the caller must add it to another layout, which then owns it.
  // The fixed widths of icon and label line up the values of the rows, and the stretch on the
  // value pushes the link to the right edge.
  auto* row = new QHBoxLayout();
  row->setContentsMargins(0, 8, 0, 8);
  row->setSpacing(10);
  auto* glyph = label(widgets::iconText(icon), iconLook(18, Ink::secondary), parent);
  glyph->setFixedWidth(20);
  row->addWidget(glyph);
  auto* name = textLabel(widgets::AppTextKind::body, parent, Ink::secondary);
  name->setText(title);
  name->setFixedWidth(72);
  row->addWidget(name);
  row->addWidget(value, 1);
  if (link) row->addWidget(link);
  return row;
}

void closeAllDialogs(QWidget* window) {
  if (!window) return;
  // findChildren returns a finished list, so an overlay that leaves the window while it closes
  // does not disturb the loop. Only direct children of the window are found.
  for (auto* overlay : window->findChildren<widgets::ModalOverlay*>(Qt::FindDirectChildrenOnly)) overlay->close();
}

// The confirmation before a logout that would leave changes behind, with their number
// (none: it could not be counted): true for "强制退出".
QFuture<bool> confirmLogout(QWidget* context, std::optional<qint64> pending) {
  QWidget* window = context ? context->window() : nullptr;
  auto* title = textLabel(widgets::AppTextKind::h2, window);
  title->setText(texts::logout);
  auto* text = textLabel(widgets::AppTextKind::body, window, Ink::secondary);
  text->setWordWrap(true);
  text->setFixedWidth(340);
  text->setText(pending ? QStringLiteral("有 ") + QString::number(*pending) +
                              QStringLiteral(" 条数据未同步（可能处于离线状态），退出后将无法上传。")
                        : kUncountedPending);
  auto* cancel = new widgets::DialogButton(widgets::DialogButton::Kind::text, texts::cancel);
  auto* force = new widgets::DialogButton(widgets::DialogButton::Kind::filled, texts::forceExit);
  auto* card = new widgets::DialogCard(title, text, {cancel, force}, window);
  card->setObjectName(QStringLiteral("LogoutConfirm"));
  auto* overlay = new widgets::ModalOverlay(context, card);
  overlay->setScrimColor(kBarrier);
  overlay->setClosesOnOutsideClick(true);
  auto p = futures::makePromise<bool>();
  // The promise must be resolved once, but answer can run twice: closing the overlay after a
  // button click can emit closed, which answers again with false. The flag is set before resolve
  // and close, so the second call does nothing.
  auto settled = std::make_shared<bool>(false);
  auto answer = [p, settled, overlay](bool value) {
    if (*settled) return;
    *settled = true;
    futures::resolve(p, value);
    overlay->close();
  };
  QObject::connect(cancel, &QPushButton::clicked, overlay, [answer] { answer(false); });
  QObject::connect(force, &QPushButton::clicked, overlay, [answer] { answer(true); });
  // Closing the overlay without a button, as by a click beside the card, counts as a no.
  QObject::connect(overlay, &widgets::ModalOverlay::closed, [answer] { answer(false); });
  return p->future();
}

}  // namespace

// Compares by value through all levels: objects without regard to member order, arrays element by
// element in order. An absent value equals only another absent one; against a JSON null it counts
// as different.
bool sameJsonDeep(const std::optional<api::Json>& a, const std::optional<api::Json>& b) {
  if (!a && !b) return true;
  if (!a || !b) return false;
  const api::Json& x = *a;
  const api::Json& y = *b;
  // Two numbers are compared by value, so 1 and 1.0 are equal although they are stored as
  // different number types.
  if (x.is_number() && y.is_number()) return x == y;
  if (x.is_null() || y.is_null()) return x.is_null() && y.is_null();
  if (x.is_object() && y.is_object()) {
    // With equal sizes it is enough to find each key of x in y, since y then has no room for an
    // extra one.
    if (x.size() != y.size()) return false;
    for (auto it = x.begin(); it != x.end(); ++it) {
      auto other = y.find(it.key());
      if (other == y.end() || !sameJsonDeep(it.value(), *other)) return false;
    }
    return true;
  }
  if (x.is_array() && y.is_array()) {
    if (x.size() != y.size()) return false;
    for (size_t i = 0; i < x.size(); ++i)
      if (!sameJsonDeep(x[i], y[i])) return false;
    return true;
  }
  // Strings, booleans and pairs of different kinds end up here; a string and a number, for
  // example, are unequal.
  return x == y;
}

// ---- SyncProgressCard ----

SyncProgressCard::SyncProgressCard(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("SyncProgressCard"));
  setFixedWidth(360);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 24, 24, 16);
  column->setSpacing(12);
  column->addWidget(new BusySpinner(32, 3, this), 0, Qt::AlignHCenter);
  auto* bold = textLabel(widgets::AppTextKind::bodyStrong, this);
  bold->setText(QStringLiteral("退出账号将进行一次同步以防数据丢失！"));
  bold->setAlignment(Qt::AlignCenter);
  bold->setWordWrap(true);
  column->addWidget(bold);
  auto* line = textLabel(widgets::AppTextKind::body, this, Ink::secondary);
  line->setText(QStringLiteral("同步中，请稍候…"));
  line->setAlignment(Qt::AlignCenter);
  column->addWidget(line);
  force_ = new widgets::DialogButton(widgets::DialogButton::Kind::text, texts::forceExit, this);
  column->addWidget(force_, 0, Qt::AlignRight);
  // The card only passes the click on. Closing the overlay is left to runLogout, which owns the
  // decision.
  connect(force_, &QPushButton::clicked, this, &SyncProgressCard::forceExit);
}

// The texts wrap, so the height depends on the width. setFixedWidth makes minimumWidth 360, and
// the layout is asked for the height it needs at that width.
QSize SyncProgressCard::sizeHint() const {
  const int w = minimumWidth();
  return {w, layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(w) : QWidget::sizeHint().height()};
}

void SyncProgressCard::paintEvent(QPaintEvent*) {
  const AppTheme& theme = themeOf(this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(theme.palette.surface);
  p.drawRoundedRect(QRectF(rect()), 12, 12);
}

// ---- ProfileDialog ----

void ProfileDialog::clearCache() { cache().reset(); }
bool ProfileDialog::hasCache() { return cache().has_value(); }

ProfileDialog::ProfileDialog(Env env, QWidget* parent)
    : AccountDialog(QStringLiteral("用户资料"), 560, parent), env_(std::move(env)) {
  setObjectName(QStringLiteral("ProfileDialog"));
  auto* head = new QHBoxLayout();
  head->setSpacing(16);
  auto* avatar = new AvatarButton(this);
  avatar->onTap = [this] { pickAvatar(); };
  // Kept under a base type; render casts it back to AvatarButton, so nothing else may be stored
  // here.
  avatar_ = avatar;
  head->addWidget(avatar_);
  auto* names = new QVBoxLayout();
  names->setSpacing(4);
  name_ = textLabel(widgets::AppTextKind::h2, this);
  caption_ = textLabel(widgets::AppTextKind::caption, this);
  names->addStretch(1);
  names->addWidget(name_);
  names->addWidget(caption_);
  names->addStretch(1);
  head->addLayout(names, 1);
  editLink_ = new FormLink(QStringLiteral("编辑资料"), [this] { editNickname(); }, this);
  head->addWidget(editLink_);
  body()->addLayout(head);
  body()->addSpacing(12);
  body()->addWidget(new FormDivider(this));
  body()->addSpacing(4);

  emailValue_ = textLabel(widgets::AppTextKind::body, this);
  emailLink_ = new FormLink(texts::change, [this] { openChangeEmail(); }, this);
  body()->addLayout(infoRow(this, glyphs::mail, texts::email, emailValue_, emailLink_));
  passwordValue_ = textLabel(widgets::AppTextKind::body, this);
  passwordLink_ = new FormLink(texts::change, [this] { openChangePassword(); }, this);
  body()->addLayout(infoRow(this, glyphs::password, texts::password, passwordValue_, passwordLink_));
  body()->addSpacing(4);
  body()->addWidget(new FormDivider(this));
  body()->addSpacing(4);
  countValue_ = textLabel(widgets::AppTextKind::body, this);
  syncLink_ = new FormLink(QStringLiteral("立即同步"), [this] { syncNow(); }, this);
  body()->addLayout(infoRow(this, glyphs::checkCircle, QStringLiteral("数据总量"), countValue_, syncLink_));
  devicesValue_ = textLabel(widgets::AppTextKind::body, this);
  devicesLink_ = new FormLink(QStringLiteral("管理"), [this] { openDevices(); }, this);
  body()->addLayout(infoRow(this, glyphs::devices, texts::devices, devicesValue_, devicesLink_));
  body()->addSpacing(12);
  auto* logout = new widgets::DialogButton(widgets::DialogButton::Kind::text, texts::logout, this);
  logout_ = logout;
  body()->addWidget(logout_, 0, Qt::AlignHCenter);
  connect(logout_, &QPushButton::clicked, this, &ProfileDialog::logout);

  // With a snapshot the rows are filled before the first reply arrives. Without one, render leaves
  // the values blank and hides the links until refresh brings data.
  if (cache()) {
    profile_ = cache()->profile;
    devices_ = cache()->devices;
    localCount_ = cache()->localCount;
    localKnown_ = true;
  }
  render();
  (void)refresh();
  // The counts follow the data: a cycle that ends while the dialog is open (the first
  // pull after a login among them) is read again.
  if (env_->watchSyncEnds) env_->watchSyncEnds(this, [this] { (void)refresh(); });
}

QString ProfileDialog::email() const { return profileText(profile_, "email").value_or(QString()); }
std::optional<QString> ProfileDialog::nickname() const { return profileText(profile_, "nickname"); }
std::optional<QString> ProfileDialog::avatar() const { return profileText(profile_, "avatar_url"); }
// A reply that is not an array counts as 0 devices.
int ProfileDialog::deviceCount() const { return devices_ && devices_->is_array() ? int(devices_->size()) : 0; }

// Without a profile the account texts stay blank and their links hidden, so no action starts on an
// account that is not loaded. The placeholders appear only once a profile is there, which keeps
// "nothing set" apart from "not loaded yet".
void ProfileDialog::render() {
  ++rebuilds_;
  const bool has = profile_.has_value();
  const QString avatarText = avatar().value_or(QString());
  static_cast<AvatarButton*>(avatar_)->setText(!has ? QString() : avatarText.isEmpty() ? QStringLiteral("👤") : avatarText);
  const QString nick = nickname().value_or(QString());
  name_->setText(!has ? QString() : nick.isEmpty() ? QStringLiteral("未设置昵称") : nick);
  caption_->setText(email());
  editLink_->setVisible(has);
  // Shortened to 300 px to leave room for the link in the row; the caption under the name carries
  // the address in full.
  emailValue_->setText(has ? fontMetrics().elidedText(email(), Qt::ElideRight, 300) : QString());
  emailLink_->setVisible(has);
  passwordValue_->setText(has ? QStringLiteral("密码已设置") : QString());
  passwordLink_->setVisible(has);
  countValue_->setText(localKnown_ ? QStringLiteral("本地 ") + QString::number(localCount_) : QString());
  syncLink_->setVisible(has);
  // The devices come from a request of their own, so this row follows devices_ and not the
  // profile.
  devicesValue_->setText(devices_ ? QString::number(deviceCount()) : QString());
  devicesLink_->setVisible(devices_.has_value());
}

// Reads the count, the profile and the devices in a chain, where each step starts when the one
// before has ended, well or badly. The results gather in `fresh` and are applied together in
// finish, so one refresh redraws at most once. The returned future is resolved, not failed, when a
// request fails or the dialog has gone.
QFuture<void> ProfileDialog::refresh() {
  auto done = futures::makePromise<void>();
  QPointer<AccountDialog> self(this);
  Env env = env_;
  struct Fresh {
    qint64 count = 0;
    bool known = false;
    std::optional<api::Json> profile;
    std::optional<api::Json> devices;
  };
  auto fresh = std::make_shared<Fresh>();
  // The count starts from the value on screen, so a failed count leaves the row as it is.
  fresh->count = localCount_;
  fresh->known = localKnown_;
  auto finish = [self, fresh, done] {
    if (alive(self)) {
      auto* d = static_cast<ProfileDialog*>(self.data());
      // A failed request left its field empty. Taking the dialog's value here means the failure
      // neither blanks a row nor counts as a change. It is read now and not at the start, because
      // another refresh may have updated the dialog meanwhile.
      if (!fresh->profile) fresh->profile = d->profile_;
      if (!fresh->devices) fresh->devices = d->devices_;
      const bool same = sameJsonDeep(fresh->profile, d->profile_) && sameJsonDeep(fresh->devices, d->devices_) &&
                        fresh->count == d->localCount_ && fresh->known == d->localKnown_;
      // Equal data skips the redraw and leaves the snapshot untouched.
      if (!same) {
        d->profile_ = fresh->profile;
        d->devices_ = fresh->devices;
        d->localCount_ = fresh->count;
        d->localKnown_ = fresh->known;
        d->render();
        putCache(d->devices_, d->localCount_, d->profile_);
      }
    }
    futures::resolve(done);
  };
  // A dialog that is gone asks nothing more: the client it was given may be gone with it.
  auto fetchDevices = [self, env, fresh, finish] {
    if (!alive(self)) {
      finish();
      return;
    }
    QFuture<api::Json> f = env->client ? env->client->devices() : noClient<api::Json>();
    futures::whenDone(f, [fresh, finish](QFuture<api::Json> r) {
      try {
        fresh->devices = futures::takeResult(r);
      } catch (...) {
      }
      finish();
    });
  };
  auto fetchProfile = [self, env, fresh, fetchDevices] {
    // With the dialog gone the chain is still followed to finish, so that the returned future gets
    // resolved.
    if (!alive(self)) {
      fetchDevices();
      return;
    }
    QFuture<api::Json> f = env->client ? env->client->profile() : noClient<api::Json>();
    futures::whenDone(f, [fresh, fetchDevices](QFuture<api::Json> r) {
      try {
        fresh->profile = futures::takeResult(r);
      } catch (...) {
      }
      fetchDevices();
    });
  };
  // A missing counter becomes a failed future and takes the same path as a count that failed.
  QFuture<qint64> count = env->liveItemCount ? env->liveItemCount()
                                             : futures::settledFuture<qint64>([]() -> qint64 { throw std::runtime_error("no database"); });
  futures::whenDone(count, [fresh, fetchProfile](QFuture<qint64> r) {
    try {
      fresh->count = futures::takeResult(r);
      fresh->known = true;
    } catch (...) {
    }
    fetchProfile();
  });
  return done->future();
}

// A manual sync is refused while another cycle runs and within kManualSyncGapMs of the last manual
// start. Without prefs there is no stored time and only the first rule applies.
void ProfileDialog::syncNow() {
  if (env_->syncBusy && env_->syncBusy()) {
    toast(QStringLiteral("已有同步任务进行中，请稍后重试"));
    return;
  }
  const vorlenta::Clock& clock = env_->clock ? *env_->clock : vorlenta::Clock::system();
  const qint64 now = clock.nowMs();
  const QString key = QString::fromLatin1(kLastManualSyncKey);
  const std::optional<qint64> last = env_->prefs ? env_->prefs->getInt(key) : std::nullopt;
  // In whole milliseconds this means less than the gap. With a gap of 120000, a sync 119999 ms
  // after the last one is refused and one after 120000 ms is allowed.
  if (last && now - *last <= kManualSyncGapMs - 1) {
    toast(QStringLiteral("请勿频繁操作！两分钟内只能同步一次"));
    return;
  }
  // Stored before the cycle starts, so a cycle that fails also uses up the gap, while a refused
  // click does not.
  if (env_->prefs) (void)env_->prefs->setInt(key, now);
  toast(QStringLiteral("同步中…"));
  QPointer<AccountDialog> self(this);
  QFuture<bool> cycle = env_->syncNow ? env_->syncNow() : futures::readyFuture(false);
  futures::whenDone(cycle, [self](QFuture<bool> r) {
    // A cycle that throws and one that yields false give the same message; only a successful one
    // rereads the data.
    bool ok = false;
    try {
      ok = futures::takeResult(r);
    } catch (...) {
    }
    if (!alive(self)) return;
    auto* d = static_cast<ProfileDialog*>(self.data());
    d->toast(ok ? QStringLiteral("同步完成") : QStringLiteral("同步失败，请检查网络后重试"));
    if (ok) (void)d->refresh();
  });
}

void ProfileDialog::toast(const QString& message) {
  // Beside the dialog rather than on its middle, where it would hide the rows: below it,
  // or above it when the window has no room below.
  QWidget* overlay = window();
  const QSize size = widgets::centerToastSize(message, overlay);
  // The dialog's rectangle in window coordinates, the ones the limits below are measured in.
  const QRectF card(QPointF(mapTo(overlay, QPoint(0, 0))), QSizeF(this->size()));
  constexpr qreal kGap = 12;
  // How far a toast's centre stays from the window's top and bottom edges.
  constexpr qreal kEdge = 68;
  const qreal below = card.bottom() + kGap + size.height() / 2.0;
  const qreal above = card.top() - kGap - size.height() / 2.0;
  // In a window 800 high the centre may lie between 68 and 732. For a 40 px toast and a dialog
  // from 200 to 600, below is 600 + 12 + 20 = 632 and fits. For a dialog from 120 to 720, below is
  // 752 and does not, but above is 120 - 12 - 20 = 88 and does. If neither fits, `at` stays empty
  // and the toast is shown without a given position.
  std::optional<QPointF> at;
  if (below <= overlay->height() - kEdge) at = QPointF(card.center().x(), below);
  else if (above >= kEdge) at = QPointF(card.center().x(), above);
  widgets::showCenterToast(this, message, at);
}

void ProfileDialog::pickAvatar() {
  QPointer<AccountDialog> self(this);
  Env env = env_;
  futures::whenDone(widgets::editor::showEmojiPicker(this, nullptr, env_->recentEmojis),
                    [self, env](QFuture<std::optional<widgets::editor::EmojiPick>> r) {
                      std::optional<widgets::editor::EmojiPick> pick;
                      try {
                        pick = futures::takeResult(r);
                      } catch (...) {
                      }
                      // Nothing is sent when the picker failed, ended without a pick or gave a
                      // pick without an emoji.
                      if (!pick || !pick->emoji || !alive(self) || !env->client) return;
                      // The pick itself is not drawn; the avatar changes once refresh has read the
                      // profile back from the server.
                      futures::whenDone(env->client->updateProfile(std::nullopt, *pick->emoji), [self](QFuture<void> u) {
                        if (!alive(self)) return;
                        try {
                          futures::takeResult(u);
                        } catch (...) {
                          static_cast<ProfileDialog*>(self.data())
                              ->toast(QStringLiteral("头像更新失败：") + errMsg(std::current_exception()));
                          return;
                        }
                        static_cast<ProfileDialog*>(self.data())->toast(QStringLiteral("头像已更新"));
                        (void)static_cast<ProfileDialog*>(self.data())->refresh();
                      });
                    });
}

void ProfileDialog::editNickname() {
  QPointer<AccountDialog> self(this);
  futures::whenDone(openNicknameDialog(this, env_, nickname()), [self](QFuture<std::optional<bool>> r) {
    std::optional<bool> result;
    try {
      result = futures::takeResult(r);
    } catch (...) {
    }
    // An empty result, false and a failure all mean that nothing was saved, so there is nothing to
    // read again.
    if (result.value_or(false) && alive(self)) (void)static_cast<ProfileDialog*>(self.data())->refresh();
  });
}

// Ends the session after an e-mail or password change. The window is held separately, because the
// message has to appear on it after the dialogs, this one included, are closed.
void ProfileDialog::afterAccountChange(const QString& message) {
  QPointer<AccountDialog> self(this);
  QPointer<QWidget> window = this->window();
  if (!env_->auth) return;
  // The outcome of the logout is not read, so the dialogs close and the message appears after a
  // failed one too.
  futures::whenDone(env_->auth->logout(), [self, window, message](QFuture<void>) {
    if (!alive(self) || !window) return;
    closeAllDialogs(window);
    showToast(window, message);
  });
}

void ProfileDialog::openChangeEmail() {
  QPointer<AccountDialog> self(this);
  futures::whenDone(openDialog(this, new ChangeEmailDialog(env_, window())), [self](QFuture<std::optional<bool>> r) {
    std::optional<bool> result;
    try {
      result = futures::takeResult(r);
    } catch (...) {
    }
    // Only a confirmed change goes on to the logout; a cancelled dialog leaves the profile open as
    // it was.
    if (result.value_or(false) && alive(self))
      static_cast<ProfileDialog*>(self.data())->afterAccountChange(QStringLiteral("邮箱已修改，请重新登录"));
  });
}

void ProfileDialog::openChangePassword() {
  QPointer<AccountDialog> self(this);
  futures::whenDone(openDialog(this, new ChangePasswordDialog(env_, window())), [self](QFuture<std::optional<bool>> r) {
    std::optional<bool> result;
    try {
      result = futures::takeResult(r);
    } catch (...) {
    }
    if (result.value_or(false) && alive(self))
      static_cast<ProfileDialog*>(self.data())->afterAccountChange(QStringLiteral("密码已修改，请重新登录"));
  });
}

void ProfileDialog::openDevices() {
  QPointer<AccountDialog> self(this);
  // The devices dialog keeps this callback and may call it after the profile has closed, so it
  // holds the guarded pointer and not `this`.
  auto changed = [self] {
    if (alive(self)) (void)static_cast<ProfileDialog*>(self.data())->refresh();
  };
  (void)openDialog(this, new DevicesDialog(env_, changed, window()));
}

void ProfileDialog::logout() { runLogout(this, env_); }

// ---- logout ----

void runLogout(ProfileDialog* dialog, const Env& env) {
  // The steps are the last sync, the count of changes left, the question if there are any, and the
  // logout. If the profile dialog is gone after one of these waits, the logout is given up and the
  // sync's stop function is called.
  QPointer<AccountDialog> self(dialog);
  QPointer<QWidget> window = dialog->window();
  // Fetched before the sync starts, so the later count asks the database this logout began with,
  // even if the current one changes meanwhile. The shared pointer keeps it alive until then.
  std::shared_ptr<void> db = env->currentDatabase ? env->currentDatabase() : nullptr;
  // Without a sync hook `done` is already finished and `stop` stays empty, so the flow goes
  // straight on to the count.
  FinalSync final;
  if (env->syncBeforeLogout) final = env->syncBeforeLogout(env->logoutSyncLimitMs);
  else final.done = futures::readyFuture(false);

  // The first of the two: the final sync over (false) or "强制退出" (true).
  auto outcome = futures::makePromise<bool>();
  // The sync can end after a forced exit and the button can be clicked as the sync ends; the flag
  // lets only the first of them resolve the promise.
  auto settled = std::make_shared<bool>(false);
  auto decide = [outcome, settled](bool forced) {
    if (*settled) return;
    *settled = true;
    futures::resolve(outcome, forced);
  };
  // Whether the sync succeeded is not looked at. What it failed to upload shows up in the pending
  // count instead.
  futures::whenDone(final.done, [decide](QFuture<bool>) { decide(false); });

  QPointer<widgets::ModalOverlay> progress;
  if (alive(self)) {
    auto* card = new SyncProgressCard(window);
    progress = new widgets::ModalOverlay(dialog, card);
    progress->setScrimColor(kBarrier);
    progress->setClosesOnOutsideClick(false);  // it stays until the last sync is done or forced
    QObject::connect(card, &SyncProgressCard::forceExit, card, [decide] { decide(true); });
  }
  auto stop = final.stop;
  auto logoutNow = [env, self, window, stop] {
    if (!env->auth) return;
    futures::whenDone(env->auth->logout(), [self, window, stop](QFuture<void>) {
      // The cycle of the account that went never works for a later login.
      if (stop) stop();
      if (alive(self) && window) closeAllDialogs(window);
    });
  };
  // Attached only after the progress overlay exists: the lambda copies the pointer, and a copy
  // made earlier would be null and leave the card open.
  futures::whenDone(outcome->future(), [self, progress, db, env, logoutNow, stop](QFuture<bool> r) {
    // result() may be read only when there is one; a future without a result counts as not forced.
    const bool forced = r.resultCount() > 0 && r.result();
    if (progress) progress->close();
    if (!alive(self)) {
      if (stop) stop();
      return;
    }
    // The user has already chosen to leave changes behind, so the count and the question are
    // skipped.
    if (forced) {
      logoutNow();
      return;
    }
    // Without a counter the number is taken as 0, which leads to a logout without a question.
    QFuture<qint64> counting = env->pendingCount ? env->pendingCount(db) : futures::readyFuture<qint64>(0);
    futures::whenDone(counting, [self, logoutNow, stop](QFuture<qint64> c) {
      // A count that failed is no count of 0: the user is asked all the same.
      std::optional<qint64> pending;
      try {
        pending = futures::takeResult(c);
      } catch (...) {
      }
      if (!alive(self)) {
        if (stop) stop();
        return;
      }
      // A count of 0 logs out at once, a count of 3 asks and names the 3, and a failed count asks
      // without a number.
      if (pending && *pending <= 0) {
        logoutNow();
        return;
      }
      futures::whenDone(confirmLogout(self, pending), [self, logoutNow, stop](QFuture<bool> answer) {
        // An answer that is missing is treated like a no.
        if (!alive(self) || answer.resultCount() < 1 || !answer.result()) {
          if (stop) stop();  // the user stays logged in
          return;
        }
        logoutNow();
      });
    });
  });
}

// ---- opening ----

QFuture<std::optional<bool>> openProfile(QWidget* context, const Env& env) {
  return openDialog(context, new ProfileDialog(env, context ? context->window() : nullptr));
}

QFuture<std::optional<bool>> showAccountDialog(QWidget* context, const Env& env) {
  // A missing auth controller counts as logged out and leads to the login dialog.
  if (env->auth && env->auth->state().loggedIn) return openProfile(context, env);
  return openLoginDialog(context, env);
}

}  // namespace app::account_screens

/*
 * Shows an account's devices in two dialogs built on one row list, and retries a refused login
 * after devices were removed. DeviceList keeps no rules of its own: its owner hands it the
 * devices, the ids being removed and a test for removable rows, and a row's button sends its id
 * back through removeRequested. The dialog then changes its own state and render() rebuilds the
 * rows from it. DevicesDialog fetches its list again after a removal, while DeviceLimitDialog
 * drops the removed entry from the list it was given. Requests end later, so their continuations
 * check a QPointer before they touch the dialog.
 */
#include "app/modules/account/screens/devices_dialogs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <stdexcept>

#include "app/core/account/auth_controller.h"
#include "app/core/api/api_client.h"
#include "app/modules/account/form/account_errors.h"
#include "app/modules/account/form/account_icons.h"
#include "app/modules/account/form/account_texts.h"
#include "app/modules/account/screens/device_limit_opener.h"
#include "app/modules/account/screens/login_flow.h"
#include "app/modules/account/screens/profile_opener.h"
#include "app/modules/account/screens/screen_names.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/dialogs/dialog_parts.h"
#include "app/widgets/theme/app_text_style.h"
#include "app/widgets/theme/icon_font.h"
#include "common/futures.h"

namespace app::account_screens {

namespace {

// The match is exact and case-sensitive: "windows" gets the desktop glyph, while "Windows", an
// unknown name or a missing platform gets the generic one.
char16_t platformGlyph(const std::optional<QString>& platform) {
  const QString p = platform.value_or(QString());
  if (p == QLatin1String("windows")) return glyphs::desktopWindows;
  if (p == QLatin1String("macos")) return glyphs::laptopMac;
  if (p == QLatin1String("android")) return glyphs::android;
  if (p == QLatin1String("ios")) return glyphs::phoneIphone;
  return glyphs::devicesOther;
}


// The small red text button of a row.
class RemoveButton : public QPushButton {
 public:
  RemoveButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(text);
    setFlat(true);
  }
  QSize sizeHint() const override {
    // Measured with the font set at the time of the call, so a font set after construction counts.
    // A text 26 px wide gives 46 x 28.
    return {QFontMetrics(font()).horizontalAdvance(text()) + 20, 28};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const AppTheme& theme = themeOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The hover ground is left out while the button is disabled, which is the state of a row whose
    // removal is running.
    if (underMouse() && isEnabled()) {
      QColor ground = theme.palette.error;
      ground.setAlphaF(0.08f);
      p.setPen(Qt::NoPen);
      p.setBrush(ground);
      p.drawRoundedRect(QRectF(rect()), 6, 6);
    }
    QColor fg = theme.palette.error;
    if (!isEnabled()) fg.setAlphaF(0.5f);
    p.setFont(font());
    p.setPen(fg);
    p.drawText(rect(), Qt::AlignCenter, text());
  }
};

// Builds one row with colors and fonts taken from the theme of the moment, so a theme change needs
// new rows. `owner` emits the removal request; the row itself changes nothing.
QWidget* deviceRow(const DeviceInfo& d, bool markCurrent, bool removable, bool removing, DeviceList* owner,
                   QWidget* parent) {
  const AppTheme& theme = themeOf(parent);
  auto* row = new QWidget(parent);
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(4, 10, 4, 10);
  h->setSpacing(12);
  const bool blue = markCurrent && d.current;
  auto* icon = label(widgets::iconText(platformGlyph(d.platform)), iconLook(20, blue ? Ink::accent : Ink::tertiary), row);
  icon->setFixedSize(24, 24);
  icon->setAlignment(Qt::AlignCenter);
  h->addWidget(icon);
  auto* col = new QVBoxLayout();
  col->setSpacing(2);
  const AppTextStyle body = AppTextStyle::body(theme);
  const QString name = d.name + (markCurrent && d.current ? QStringLiteral("（当前设备）") : QString());
  auto* nameLabel = new widgets::ElidedLabel(name, body.font(theme), body.color, row);
  // The visible name may be cut with an ellipsis; the accessible name keeps the whole text.
  nameLabel->setAccessibleName(name);
  col->addWidget(nameLabel);
  col->addWidget(label(d.caption(), textLook(widgets::AppTextKind::caption), row));
  h->addLayout(col, 1);
  if (removable) {
    auto* button = new RemoveButton(removing ? QStringLiteral("删除中…") : QStringLiteral("删除"), row);
    QFont f = AppTextStyle::caption(theme).font(theme);
    f.setPixelSize(13);
    button->setFont(f);
    button->setEnabled(!removing);
    // This property is what removeButtons() recognizes a removal button by.
    button->setProperty("deviceId", d.id);
    // The id is copied because `d` refers to a list entry that may be replaced before the click
    // comes.
    const qint64 id = d.id;
    QObject::connect(button, &QPushButton::clicked, owner, [owner, id] { emit owner->removeRequested(id); });
    h->addWidget(button);
  }
  return row;
}

// A missing list or a value that is no array gives an empty list. An array gives one device per
// element, with defaults where fields are unusable.
QList<DeviceInfo> devicesOf(const std::optional<api::Json>& list) {
  QList<DeviceInfo> out;
  if (!list || !list->is_array()) return out;
  for (const auto& d : *list) out << DeviceInfo::fromJson(d);
  return out;
}

// A missing member and one of another type both give an empty string, so callers need a single
// check for "no text".
QString jsonText(const api::Json& obj, const char* key) {
  const api::Json* v = api::jsonMember(obj, key);
  return v && v->is_string() ? api::qstr(v->get<std::string>()) : QString();
}

}  // namespace

// ---- DeviceInfo ----

DeviceInfo DeviceInfo::fromJson(const api::Json& device) {
  DeviceInfo d;
  if (const api::Json* id = api::jsonMember(device, "id")) d.id = api::jsonTruncatedInt(*id).value_or(0);
  // Only a JSON true marks the current device; a number or a string such as "true" leaves it
  // false.
  if (const api::Json* c = api::jsonMember(device, "current")) d.current = c->is_boolean() && c->get<bool>();
  if (const api::Json* p = api::jsonMember(device, "platform"); p && p->is_string())
    d.platform = api::qstr(p->get<std::string>());
  d.name = jsonText(device, "device_name");
  // Covers a missing name, a name that is no string and an empty one alike.
  if (d.name.isEmpty()) d.name = QStringLiteral("未知设备");
  if (const api::Json* t = api::jsonMember(device, "last_seen_at")) d.lastSeenAt = api::jsonTruncatedInt(*t);
  return d;
}

QString DeviceInfo::caption() const {
  return account_form::platformName(platform) + QStringLiteral(" · 最近活跃 ") + account_form::fmtTime(lastSeenAt);
}

// ---- DeviceList ----

DeviceList::DeviceList(int maxHeight, bool markCurrent, QWidget* parent)
    : QWidget(parent), maxHeight_(maxHeight), markCurrent_(markCurrent) {
  scroll_ = new QScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->viewport()->setAutoFillBackground(false);
  rows_ = new QWidget;
  rows_->setAutoFillBackground(false);
  rowsLayout_ = new QVBoxLayout(rows_);
  rowsLayout_->setContentsMargins(0, 0, 0, 0);
  rowsLayout_->setSpacing(0);
  scroll_->setWidget(rows_);
  // QScrollArea::setWidget() turns the widget's background filling on, so it has to be switched
  // off again after that call.
  rows_->setAutoFillBackground(false);
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  l->addWidget(scroll_);
}

void DeviceList::changeEvent(QEvent* event) {
  // The rows hold the old theme's colors, so they are rebuilt from the arguments kept by the last
  // setDevices().
  if (event->type() == QEvent::ThemeChange) setDevices(devices_, removing_, removable_);
  QWidget::changeEvent(event);
}

void DeviceList::setDevices(const QList<DeviceInfo>& devices, const QSet<qint64>& removing,
                            const std::function<bool(const DeviceInfo&)>& removable) {
  // The arguments are kept first so that a theme change can repeat this call without the owner.
  devices_ = devices;
  removing_ = removing;
  removable_ = removable;
  while (QLayoutItem* item = rowsLayout_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      // A row may be going while its own button's click is still being delivered.
      w->hide();
      // Detaching takes the old row out of rows_ at once, so removeButtons() does not find its
      // button while the deletion is still pending.
      w->setParent(nullptr);
      w->deleteLater();
    }
    // takeAt() hands the layout item to the caller, and deleting it does not delete the widget it
    // held.
    delete item;
  }
  auto add = [this](QWidget* w) {
    rowsLayout_->addWidget(w);
    w->show();  // rows made after the list is shown are hidden until shown
  };
  for (int i = 0; i < devices.size(); ++i) {
    // Dividers stand between rows only: three devices get two dividers, and a single device gets
    // none.
    if (i > 0) add(new FormDivider(rows_));
    const DeviceInfo& d = devices[i];
    // An empty `removable` gives no row a button. That is the state before the first setDevices(),
    // when a theme change can already arrive.
    add(deviceRow(d, markCurrent_, removable && removable(d), removing.contains(d.id), this, rows_));
  }
  rows_->adjustSize();
  const int content = rowsLayout_->sizeHint().height();
  // With a maximum of 320, rows needing 130 px make the list 130 high, and rows needing 500 px
  // keep it at 320 and scroll.
  setFixedHeight(std::min(maxHeight_, content));
}

QList<QPushButton*> DeviceList::removeButtons() const {
  QList<QPushButton*> out;
  for (QPushButton* b : rows_->findChildren<QPushButton*>())
    if (b->property("deviceId").isValid()) out << b;
  return out;
}

// ---- DevicesDialog ----

DevicesDialog::DevicesDialog(Env env, std::function<void()> onChanged, QWidget* parent)
    : AccountDialog(texts::devices, 520, parent), env_(std::move(env)), onChanged_(std::move(onChanged)) {
  setObjectName(QStringLiteral("DevicesDialog"));
  spinner_ = new BusySpinner(28, 3, this);
  body()->addWidget(spinner_, 0, Qt::AlignHCenter);
  empty_ = label(QStringLiteral("暂无设备"), textLook(widgets::AppTextKind::body, Ink::tertiary), this);
  empty_->setAlignment(Qt::AlignCenter);
  body()->addWidget(empty_);
  list_ = new DeviceList(320, true, this);
  body()->addWidget(list_);
  connect(list_, &DeviceList::removeRequested, this, &DevicesDialog::remove);
  // Rendering before the load shows the spinner, since devices_ has no value yet.
  render();
  load();
}

// Exactly one of the three widgets is visible: the spinner while devices_ has no value, the empty
// text for an empty list, the rows otherwise.
void DevicesDialog::render() {
  spinner_->setVisible(!devices_);
  empty_->setVisible(devices_ && devices_->isEmpty());
  list_->setVisible(devices_ && !devices_->isEmpty());
  // The rows are also set when the list is empty, which clears those of an earlier list. The
  // current device gets no removal button here.
  if (devices_) list_->setDevices(*devices_, removing_, [](const DeviceInfo& d) { return !d.current; });
  adjustSize();
}

void DevicesDialog::load() { (void)reload(); }

// Takes the future's result inside a try block, so a failure becomes an empty list and the
// returned future is resolved on both paths.
QFuture<void> DevicesDialog::reload() {
  auto p = futures::makePromise<void>();
  QPointer<DevicesDialog> self(this);
  QFuture<api::Json> fetch = env_->client ? env_->client->devices() : noClient<api::Json>();
  futures::whenDone(fetch, [self, p](QFuture<api::Json> done) {
    // A failed fetch shows the list empty; it is no failure of what came before it.
    QList<DeviceInfo> list;
    try {
      list = devicesOf(futures::takeResult(done));
    } catch (...) {
    }
    if (self && !self->isClosed()) {
      self->devices_ = list;
      self->render();
    }
    // Resolved even when the dialog is gone, and after the new list is shown, so that a waiting
    // step runs in either case and finds devices_ up to date.
    futures::resolve(p);
  });
  return p->future();
}

void DevicesDialog::remove(qint64 id) {
  // A second request for an id whose removal is still running is dropped.
  if (removing_.contains(id)) return;
  removing_.insert(id);
  render();
  QPointer<DevicesDialog> self(this);
  QFuture<void> removal = env_->client ? env_->client->removeDevice(id) : noClient<void>();
  // Takes the id out of removing_ and redraws. It runs right after a failure, but after a success
  // only once the reload is through, so a row does not offer its button again in between.
  auto finish = [self, id] {
    if (!alive(QPointer<AccountDialog>(self.data()))) return;
    self->removing_.remove(id);
    self->render();
  };
  futures::whenDone(removal, [self, id, finish](QFuture<void> done) {
    try {
      futures::takeResult(done);
    } catch (...) {
      if (alive(QPointer<AccountDialog>(self.data())))
        showToast(self, texts::removeFailed + errMsg(std::current_exception()));
      finish();
      return;
    }
    if (!alive(QPointer<AccountDialog>(self.data()))) return;
    showToast(self, QStringLiteral("设备已删除"));
    // The removal is done whatever the reload brings: the list then shows what could
    // be read (empty when nothing), and the owner refreshes its device count.
    futures::whenDone(self->reload(), [self, finish](QFuture<void>) {
      if (self && self->onChanged_) self->onChanged_();
      finish();
    });
  });
}

// ---- DeviceLimitDialog ----

DeviceLimitDialog::DeviceLimitDialog(Env env, QString account, QString password, std::optional<api::Json> devices,
                                     std::optional<qint64> limit, QWidget* parent)
    : AccountDialog(texts::loginFailed, 480, parent),
      env_(std::move(env)),
      account_(std::move(account)),
      password_(std::move(password)),
      devices_(devicesOf(devices)),
      limit_(limit.value_or(2)) {
  setObjectName(QStringLiteral("DeviceLimitDialog"));
  count_ = label(QString(), textLook(widgets::AppTextKind::bodyStrong), this);
  body()->addWidget(count_);
  body()->addSpacing(4);
  body()->addWidget(label(QStringLiteral("要在当前设备登录请先删除旧设备"),
                          textLook(widgets::AppTextKind::body, Ink::secondary), this));
  body()->addSpacing(12);
  body()->addWidget(new FormDivider(this));
  list_ = new DeviceList(240, false, this);
  body()->addWidget(list_);
  body()->addSpacing(16);
  login_ = new PrimaryButton(texts::login, true, this);
  body()->addWidget(login_);
  connect(login_, &QPushButton::clicked, this, &DeviceLimitDialog::retryLogin);
  connect(list_, &DeviceList::removeRequested, this, &DeviceLimitDialog::remove);
  render();
}

QString DeviceLimitDialog::countLine() const {
  // Three devices with a limit of 2 read "3/2"; removing one makes it "2/2".
  return QStringLiteral("账号已登录设备 ") + QString::number(devices_.size()) + '/' + QString::number(limit_);
}

void DeviceLimitDialog::render() {
  count_->setText(countLine());
  // Each row can be removed, because the list marks no current device in this dialog.
  list_->setDevices(devices_, removing_, [](const DeviceInfo&) { return true; });
  login_->setBusy(busy_);
  adjustSize();
}

// Proves the account with the stored e-mail and password, as there is no login yet. The list is
// not fetched again; the entry is filtered out locally.
void DeviceLimitDialog::remove(qint64 id) {
  if (removing_.contains(id)) return;
  removing_.insert(id);
  render();
  QPointer<DeviceLimitDialog> self(this);
  QFuture<void> removal = env_->client ? env_->client->removeDeviceUnauth(account_, password_, id) : noClient<void>();
  futures::whenDone(removal, [self, id](QFuture<void> done) {
    if (!alive(QPointer<AccountDialog>(self.data()))) return;
    try {
      futures::takeResult(done);
      showToast(self, QStringLiteral("设备已删除，可重新登录"));
      QList<DeviceInfo> left;
      // The entry goes only after takeResult() returned without throwing, so a failed removal
      // leaves the list and the count as they were.
      for (const DeviceInfo& d : self->devices_)
        if (d.id != id) left << d;
      self->devices_ = left;
    } catch (...) {
      showToast(self, texts::removeFailed + errMsg(std::current_exception()));
    }
    // Reached after success and failure alike; otherwise the button would stay disabled.
    self->removing_.remove(id);
    self->render();
  });
}

// Works in two phases, the login attempt and then completeLogin(), with the busy state ended after
// the first and set again for the second. The number of devices left is not checked here; the
// answer to the attempt decides.
void DeviceLimitDialog::retryLogin() {
  if (busy_ || !env_->auth) return;
  busy_ = true;
  render();
  QPointer<DeviceLimitDialog> self(this);
  Env env = env_;
  futures::whenDone(env_->auth->loginAttempt(account_, password_), [self, env](QFuture<account::LoginAttempt> done) {
    if (!alive(QPointer<AccountDialog>(self.data()))) return;
    self->busy_ = false;
    self->render();
    // Declared outside the try block because the checks below still need it.
    account::LoginAttempt attempt;
    try {
      attempt = futures::takeResult(done);
    } catch (...) {
      showToast(self, shownError(std::current_exception()));
      return;
    }
    // An answer counts as accepted only with a result and no refusal. One with neither shows the
    // general login failure text.
    if (attempt.fail || !attempt.result) {
      showToast(self, attempt.fail ? locFail(*attempt.fail) : texts::loginFailed);
      return;
    }
    self->busy_ = true;
    self->render();
    // Taken while the dialog is still there, because the profile dialog opens on this window after
    // the dialog has closed. The QPointer turns null if the window goes first.
    QPointer<QWidget> window = self->window();
    futures::whenDone(completeLogin(env, *attempt.result), [self, env, window](QFuture<void> completed) {
      try {
        futures::takeResult(completed);
      } catch (...) {
        if (alive(QPointer<AccountDialog>(self.data()))) {
          self->busy_ = false;
          self->render();
          showToast(self, shownError(std::current_exception()));
        }
        return;
      }
      if (!alive(QPointer<AccountDialog>(self.data()))) return;
      // The dialog closes before the profile opens, so the two do not stack.
      self->closeWith(true);
      startBackgroundSync(env);
      if (window) (void)openProfile(window, env);
    });
  });
}

void openDeviceLimit(QWidget* context, const Env& env, const QString& account, const QString& password,
                     const account::LoginFail& fail) {
  // Without a context the dialog gets no parent. Its result is not awaited, since the dialog
  // carries on the login itself.
  QWidget* window = context ? context->window() : nullptr;
  (void)openDialog(context, new DeviceLimitDialog(env, account, password, fail.devices, fail.deviceLimit, window));
}

}  // namespace app::account_screens

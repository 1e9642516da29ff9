/*
 * Turns errors into the texts the user reads, and formats a few account values. Server errors are
 * looked up in a table by loc, which locFail and errMsg build on; cleanErrMsg skips the table and
 * keeps the raw text. asApi decides which path an exception takes. Lines for unmapped or
 * non-server errors go to a replaceable console sink.
 */
#include "app/modules/account/form/account_errors.h"

#include <QDateTime>
#include <QRegularExpression>
#include <cstdio>

#include "app/core/api/api_errors.h"
#include "app/modules/account/form/account_texts.h"

namespace app::account_form {
namespace {

std::function<void(const QString&)>& consoleSink() {
  static std::function<void(const QString&)> sink;
  return sink;
}

void print(const QString& line) {
  // An empty sink means stdout, so setting an empty function brings the normal output back.
  if (consoleSink()) {
    consoleSink()(line);
    return;
  }
  std::fprintf(stdout, "%s\n", line.toUtf8().constData());
  std::fflush(stdout);
}

struct ErrorText {
  const char* server;
  const char* message;
};

// Rows match on the whole text, case included; a server text that differs in one character falls
// through to loc's unmapped path.
constexpr ErrorText kErrorTable[] = {
    {"invalid credentials", "邮箱或密码错误"},
    {"too many attempts, retry later", "尝试次数过多，请稍后再试"},
    {"invalid request", "请求无效"},
    {"email required, password >= 6", "请填写邮箱，密码至少 6 位"},
    {"account banned", "账号已被封禁"},
    {"account pending deletion", "账号正在删除冷却期"},
    {"username or email exists", "该邮箱已注册，请直接登录"},
    {"new email exists", "该邮箱已注册，请直接登录"},
    {"device limit reached", "设备数量已达上限，请先删除旧设备"},
    {"password >= 6", "密码至少 6 位"},
    {"email not registered", "该邮箱未注册"},
    {"wrong password", "原密码错误"},
};

bool holdsChinese(const QString& text) {
  for (QChar c : text)
    if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FA5) return true;
  return false;
}

// The text form of an error that is not an ApiException.
QString plainText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("unknown error");
  }
}

// The exception is copied into the caller's `holder`, because the caught reference must not be
// used after the handler ends. The returned pointer is therefore valid only as long as `holder`.
const api::ApiException* asApi(const std::exception_ptr& error, api::ApiException& holder) {
  if (!error) return nullptr;
  try {
    std::rethrow_exception(error);
  } catch (const api::ApiException& e) {
    holder = e;
    return &holder;
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

void setConsoleForTests(std::function<void(const QString&)> console) { consoleSink() = std::move(console); }

QString loc(const QString& serverError) {
  for (const ErrorText& row : kErrorTable)
    if (serverError == QString::fromUtf8(row.server)) return QString::fromUtf8(row.message);
  print(QStringLiteral("loc unmapped: ") + serverError);
  return holdsChinese(serverError) ? serverError : texts::failed;
}

QString locFail(const account::LoginFail& fail) {
  // Tested before the table, whose row for the same text cannot name the minutes.
  if (fail.error == QLatin1String("too many attempts, retry later")) {
    const qint64 retryAfter = fail.retryAfter.value_or(0);
    // Whole minutes, rounded down but at least 1: 150 seconds give 2, while 59 seconds or no value
    // give 1.
    qint64 minutes = retryAfter > 0 ? retryAfter / 60 : 0;
    if (minutes < 1) minutes = 1;
    return QStringLiteral("尝试次数过多，请") + QString::number(minutes) + QStringLiteral("分钟后再试");
  }
  return loc(fail.error);
}

QString errMsg(const std::exception_ptr& error) {
  api::ApiException holder;
  if (const auto* api = asApi(error, holder)) return loc(api->error);
  print(QStringLiteral("errMsg non-api: ") + plainText(error));
  return texts::failed;
}

QString cleanErrMsg(const std::exception_ptr& error) {
  api::ApiException holder;
  QString text;
  if (const auto* api = asApi(error, holder)) {
    text = api->error;
  } else {
    text = plainText(error).trimmed();
    // Only one prefix goes: "Exception: Error: x" becomes "Error: x".
    for (const char* prefix : {"Exception: ", "_Exception: ", "Error: "}) {
      if (text.startsWith(QLatin1String(prefix))) {
        text = text.mid(int(qstrlen(prefix)));
        break;
      }
    }
  }
  text = text.trimmed();
  return text.isEmpty() ? QStringLiteral("操作失败，请稍后重试") : text;
}

QString shownError(const std::exception_ptr& error) {
  api::ApiException holder;
  // The holder is unused here; asApi only tells whether the table or the raw text applies.
  if (asApi(error, holder)) return errMsg(error);
  return cleanErrMsg(error);
}

bool isValidEmail(const QString& text) {
  static const QRegularExpression re(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"),
                                     QRegularExpression::UseUnicodePropertiesOption);
  return re.match(text.trimmed()).hasMatch();
}

QString fmtTime(std::optional<qint64> seconds) {
  if (!seconds || *seconds <= 0) return QStringLiteral("—");
  const QDateTime t = QDateTime::fromSecsSinceEpoch(*seconds);
  const QDate d = t.date();
  const QTime h = t.time();
  auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
  return QString::number(d.year()) + '-' + two(d.month()) + '-' + two(d.day()) + ' ' + two(h.hour()) + ':' +
         two(h.minute()) + ':' + two(h.second());
}

QString platformName(const std::optional<QString>& code) {
  if (!code || code->isEmpty()) return QStringLiteral("未知系统");
  static const std::pair<const char*, const char*> names[] = {
      {"windows", "Windows"}, {"macos", "macOS"}, {"linux", "Linux"}, {"android", "Android"}, {"ios", "iOS"}};
  for (const auto& [c, name] : names)
    if (*code == QLatin1String(c)) return QString::fromUtf8(name);
  // An unlisted code is shown unchanged, so a new platform still gets a name.
  return *code;
}

}  // namespace app::account_form

/*
 * Turns stored alarm text into values other code can use: row ids, clock arithmetic, a display
 * title for a task, and the images and plain text of rich-text documents. Clock arithmetic is
 * split over two functions that must be given the same arguments, one giving the new time of day
 * and the other the days crossed. Image references are read out as a list and written back by
 * position in that list, so both directions share one lookup.
 */
#include "app/modules/alarm/data/alarm_text.h"

#include "app/core/richdoc/delta_image_refs.h"
#include "app/core/richdoc/delta_json.h"

#include <QUuid>

namespace app::alarm {
namespace {

using vorlenta::json::Json;

constexpr char kImageKey[] = "vorlenta_image";

// A missing or unreadable part counts as 0, so "7" is taken as 07:00.
int64_t parsePart(const QStringList& parts, int i) {
  if (i >= parts.size()) return 0;
  bool ok = false;
  const qlonglong v = parts.at(i).trimmed().toLongLong(&ok, 10);
  return ok ? int64_t(v) : 0;
}

int64_t floorMod(int64_t a, int64_t m) {
  const int64_t r = a % m;
  return r < 0 ? r + m : r;
}

// Division in C++ truncates towards zero, so a negative remainder needs one less: -10 over 1440
// gives -1, not 0. This holds only for a positive m.
int64_t floorDiv(int64_t a, int64_t m) {
  const int64_t q = a / m;
  return (a % m < 0) ? q - 1 : q;
}

std::optional<Json> parseOps(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  return richdoc::parseDeltaOps(std::string_view(utf8.constData(), size_t(utf8.size())));
}

// The image reference of an operation, or nullptr.
Json* imageRefOf(Json& op) {
  auto ins = op.find("insert");
  if (ins == op.end() || !ins->is_object()) return nullptr;
  auto ref = ins->find(kImageKey);
  if (ref == ins->end() || !ref->is_string()) return nullptr;
  return &*ref;
}

}  // namespace

QString newRowId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// Wraps around midnight in both directions: "23:50" plus 20 is 1450 minutes, which leaves 10 and
// gives "00:10".
QString addMinutesToHm(const QString& hm, int64_t minutes) {
  const QStringList parts = hm.split(QLatin1Char(':'));
  const int64_t hours = parsePart(parts, 0);
  const int64_t mins = parsePart(parts, 1);
  // Reduced piece by piece so that huge values cannot overflow.
  const int64_t total =
      floorMod(floorMod(hours, 1440) * 60 + floorMod(mins, 1440) + floorMod(minutes, 1440), 1440);
  return QStringLiteral("%1:%2")
      .arg(total / 60, 2, 10, QLatin1Char('0'))
      .arg(total % 60, 2, 10, QLatin1Char('0'));
}

// Counts the midnights that addMinutesToHm wraps away: "23:50" plus 20 gives 1, while "00:05"
// minus 10 gives -1, from floorDiv(-10, 1440) with a carry of 0.
int64_t hmDayShift(const QString& hm, int64_t minutes) {
  const QStringList parts = hm.split(QLatin1Char(':'));
  const int64_t hours = parsePart(parts, 0);
  const int64_t mins = parsePart(parts, 1);
  // Whole days of each piece plus the carry of their remainders, so that huge values
  // cannot overflow.
  const int64_t rest = floorMod(hours, 24) * 60 + floorMod(mins, 1440) + floorMod(minutes, 1440);
  return floorDiv(hours, 24) + floorDiv(mins, 1440) + floorDiv(minutes, 1440) + rest / 1440;
}

QString execTaskTitle(const db::Task& task) {
  const QString title = task.title.trimmed();
  if (!title.isEmpty()) return title;
  if (task.execParams && !task.execParams->isEmpty()) {
    const QByteArray utf8 = task.execParams->toUtf8();
    const std::optional<Json> params =
        richdoc::parseJsonBounded(std::string_view(utf8.constData(), size_t(utf8.size())));
    if (params && params->is_object()) {
      auto it = params->find("displayName");
      if (it != params->end() && it->is_string()) {
        const QString name = QString::fromStdString(it->get<std::string>()).trimmed();
        if (!name.isEmpty()) return name;
      }
    }
  }
  if (!task.execPath || task.execPath->isEmpty()) return {};
  const QString& path = *task.execPath;
  // Either separator may end the folder part, so the later of the two wins; a path without one is
  // returned whole.
  const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
  return cut < 0 ? path : path.mid(cut + 1);
}

QStringList imageRefsInDelta(const QString& storedText) {
  QStringList out;
  std::optional<Json> ops = parseOps(storedText);
  if (!ops) return out;
  for (Json& op : *ops) {
    if (Json* ref = imageRefOf(op)) out << QString::fromStdString(ref->get<std::string>());
  }
  return out;
}

QString replaceImageRefsInDelta(const QString& storedText, const QStringList& newRefs) {
  std::optional<Json> ops = parseOps(storedText);
  if (!ops) return storedText;
  bool changed = false;
  int i = 0;
  for (Json& op : *ops) {
    Json* ref = imageRefOf(op);
    if (!ref) continue;
    if (i < newRefs.size() && !newRefs.at(i).isEmpty()) {
      *ref = newRefs.at(i).toStdString();
      changed = true;
    }
    // Counts images whose new reference is empty too, so positions keep matching the order of
    // imageRefsInDelta.
    ++i;
  }
  // With nothing replaced, the stored text goes back exactly as it was, not written anew from the
  // parsed form.
  if (!changed) return storedText;
  return QString::fromStdString(vorlenta::json::dump(*ops));
}

QString deltaPlainText(const std::optional<QString>& storedText) {
  if (!storedText || storedText->isEmpty()) return {};
  const QByteArray utf8 = storedText->toUtf8();
  const std::optional<richdoc::Json> ops =
      richdoc::parseDeltaOps(std::string_view(utf8.constData(), size_t(utf8.size())));
  if (!ops) return {};
  std::string text;
  for (const richdoc::Json& op : *ops) {
    auto it = op.find("insert");
    // Inserts that are not strings, such as images, add nothing to the text.
    if (it != op.end() && it->is_string()) text += it->get_ref<const std::string&>();
  }
  return QString::fromStdString(text).toLower();
}

// Gives a single line: "Milk\nEggs\n" becomes "milk eggs".
QString taskDeltaPlainText(const std::optional<QString>& storedText) {
  QString s = deltaPlainText(storedText);
  s.replace(QLatin1Char('\n'), QLatin1Char(' '));
  return s.trimmed();
}

}  // namespace app::alarm

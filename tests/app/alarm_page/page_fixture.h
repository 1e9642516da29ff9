/*
 * Small builders that turn C strings into table records, leaving the fields not mentioned at their
 * defaults. Ids are read as Latin-1 and display names as UTF-8, so Chinese text belongs only in
 * names.
 */
#pragma once
// Rows of the reminders page tests: tasks, groups and categories with just the fields
// the page reads.

#include "app/core/database/tables.h"
#include "app/modules/alarm/providers/alarm_view_types.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace page_test {

// The title repeats the id, and the repeat settings are an empty JSON object rather than an empty
// string.
inline app::db::Task task(const char* id, const char* category = "c", std::optional<QString> group = std::nullopt) {
  app::db::Task t;
  t.id = QString::fromLatin1(id);
  t.title = QString::fromLatin1(id);
  t.categoryId = QString::fromLatin1(category);
  t.groupId = std::move(group);
  t.repeatConfig = QStringLiteral("{}");
  return t;
}

// Without a name the group is called by its id, hence headers such as "[G1|G1|0]".
inline app::db::TaskGroup group(const char* id, int64_t sort, const char* name = nullptr, const char* category = "c") {
  app::db::TaskGroup g;
  g.id = QString::fromLatin1(id);
  g.name = name ? QString::fromUtf8(name) : QString::fromLatin1(id);
  g.sort = sort;
  g.categoryId = QString::fromLatin1(category);
  return g;
}

inline app::db::Category category(const char* id, const char* name, int64_t sort, bool system = false) {
  app::db::Category c;
  c.id = QString::fromLatin1(id);
  c.name = QString::fromUtf8(name);
  c.sort = sort;
  c.isSystem = system;
  return c;
}

// Reads the text as local time. It must match the pattern exactly, zero-padded, or the QDateTime
// is invalid and the seconds mean nothing.
inline int64_t at(const char* text) {
  return QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd HH:mm")).toSecsSinceEpoch();
}

}  // namespace page_test

#pragma once
// Shared pieces of the security tests: a private HOME/XDG/data root per test and a
// watcher of the lines the security code logs.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <mutex>

#include "app/core/security/secret_log.h"

namespace sectest {

// Points HOME, XDG_CONFIG_HOME and VRLNT_DATA_DIR into a fresh temporary folder.
class TempEnv {
 public:
  TempEnv() {
    qputenv("HOME", path("home").toUtf8());
    qputenv("XDG_CONFIG_HOME", path("config").toUtf8());
    qputenv("VRLNT_DATA_DIR", path("data").toUtf8());
    QDir().mkpath(path("home"));
    QDir().mkpath(path("data"));
  }
  QString path(const QString& rel) const { return dir_.path() + QLatin1Char('/') + rel; }
  QString dataRoot() const { return path("data"); }
  void useConfigHome(const QString& rel) { qputenv("XDG_CONFIG_HOME", path(rel).toUtf8()); }

 private:
  QTemporaryDir dir_;
};

// Collects every line the security code logs while it lives.
class LogWatch {
 public:
  LogWatch() {
    app::seclog::setObserver([this](const QString& line) {
      std::lock_guard<std::mutex> lock(mutex_);
      lines_ << line;
    });
  }
  ~LogWatch() { app::seclog::setObserver({}); }
  QStringList lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  bool contains(const QString& part) const {
    for (const QString& l : lines())
      if (l.contains(part, Qt::CaseInsensitive)) return true;
    return false;
  }

 private:
  mutable std::mutex mutex_;
  QStringList lines_;
};

inline QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void writeAll(const QString& path, const QByteArray& data) {
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(data);
}

}  // namespace sectest

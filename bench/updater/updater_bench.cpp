// Install of a 100 MiB package into an installation folder: sha256, unpack into staging,
// format check, swap. Reports the peak resident memory, which a bounded copy buffer
// keeps far below the package size.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <zip.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <vector>

#include "tools/updater/install.h"

namespace {

constexpr int kFiles = 50;
constexpr qsizetype kFileBytes = 2 * 1024 * 1024;  // 50 × 2 MiB = 100 MiB unpacked

// Random file contents: the archive is as large as what it unpacks to (100 MiB).
QString makePackage(const QString& path) {
  zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, nullptr);
  std::vector<QByteArray> keep;
  keep.reserve(kFiles + 2);
  auto add = [&](const QString& name, QByteArray data, mode_t mode) {
    keep.push_back(std::move(data));
    zip_source_t* src =
        zip_source_buffer(za, keep.back().constData(), static_cast<zip_uint64_t>(keep.back().size()), 0);
    const zip_int64_t idx = zip_file_add(za, name.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8);
    zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(idx), 0, ZIP_OPSYS_UNIX,
                                     static_cast<zip_uint32_t>(S_IFREG | mode) << 16);
  };
  add(QStringLiteral("vorlenta"), QByteArray("#!/bin/sh\n"), 0755);
  add(QStringLiteral("version.txt"), QByteArray("pkg_format=1\nversion=1.0.2\n"), 0644);
  for (int i = 0; i < kFiles; ++i) {
    QByteArray data(kFileBytes, Qt::Uninitialized);
    {
      QRandomGenerator gen(static_cast<quint32>(i));
      gen.fillRange(reinterpret_cast<quint32*>(data.data()), data.size() / 4);
    }
    add(QStringLiteral("data/part-%1.bin").arg(i), std::move(data), 0644);
  }
  zip_close(za);
  QFile f(path);
  f.open(QIODevice::ReadOnly);
  QCryptographicHash h(QCryptographicHash::Sha256);
  h.addData(&f);
  return QString::fromLatin1(h.result().toHex());
}

double peakRssKiB() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toDouble();
  return -1;
}

void BM_Install100MB(benchmark::State& state) {
  QTemporaryDir tmp;
  const QString pkg = tmp.filePath(QStringLiteral("pkg.zip"));
  const QString sha = makePackage(pkg);
  const QString dir = tmp.filePath(QStringLiteral("opt/vorlenta"));
  QDir().mkpath(dir);
  QFile(dir + QStringLiteral("/vorlenta")).open(QIODevice::WriteOnly);
  // Peak memory from here on: the package's making above is not counted.
  QFile clear(QStringLiteral("/proc/self/clear_refs"));
  if (clear.open(QIODevice::WriteOnly)) clear.write("5");
  clear.close();
  for (auto _ : state) {
    const updater::InstallResult r = updater::installFromZip(pkg, dir, sha);
    if (!r.error.isEmpty()) {
      state.SkipWithError(r.error.toStdString().c_str());
      break;
    }
    state.PauseTiming();
    QDir(r.oldDir).removeRecursively();
    state.ResumeTiming();
  }
  state.counters["package_MB"] = static_cast<double>(QFile(pkg).size()) / 1e6;
  state.counters["peak_rss_MB"] = peakRssKiB() / 1024.0;
  state.SetBytesProcessed(state.iterations() * kFiles * kFileBytes);
}
BENCHMARK(BM_Install100MB)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();

#pragma once
// The main of a benchmark program that needs an application object of the toolkit
// (event loop, fonts, widgets): `App` is QCoreApplication, QGuiApplication or QApplication.
#include <benchmark/benchmark.h>

template <typename App>
int runQtBenchmarks(int argc, char** argv) {
  App app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

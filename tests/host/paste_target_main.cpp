// A small paste target for the hotkey tests: one window with a text field that has
// the keyboard focus; every change of its text is written to stdout as one line.
#include <QApplication>
#include <QLineEdit>
#include <cstdio>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QLineEdit edit;
  edit.setWindowTitle(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("paste-target"));
  edit.resize(400, 40);
  QObject::connect(&edit, &QLineEdit::textChanged, [](const QString& t) {
    std::printf("%s\n", t.toUtf8().constData());
    std::fflush(stdout);
  });
  edit.show();
  edit.activateWindow();
  edit.setFocus();
  std::printf("ready\n");
  std::fflush(stdout);
  return app.exec();
}

// The fake API server as a program, for manual runs and out-of-process clients:
//
//   fake-api-server [--port N] [--https DIR] [--user EMAIL:PASSWORD]...
//
// With --https a fresh test CA and server certificate are written into DIR; clients
// must be told to trust DIR/test-ca.pem. Prints the base address and runs until killed.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>

#include "fake_api_server.h"
#include "test_pki.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("In-memory stand-in for the API server"));
  parser.addHelpOption();
  QCommandLineOption portOpt(QStringLiteral("port"), QStringLiteral("Port on 127.0.0.1 (0: any free port)."),
                             QStringLiteral("N"), QStringLiteral("0"));
  QCommandLineOption httpsOpt(QStringLiteral("https"), QStringLiteral("Serve HTTPS with a test CA written to DIR."),
                              QStringLiteral("DIR"));
  QCommandLineOption userOpt(QStringLiteral("user"), QStringLiteral("Create an account (repeatable)."),
                             QStringLiteral("EMAIL:PASSWORD"));
  parser.addOptions({portOpt, httpsOpt, userOpt});
  parser.process(app);

  fakeapi::FakeApiServer server;
  for (const QString& entry : parser.values(userOpt)) {
    const int colon = entry.indexOf(QLatin1Char(':'));
    if (colon <= 0) {
      std::fprintf(stderr, "bad --user value (EMAIL:PASSWORD expected)\n");
      return 2;
    }
    server.addUser(entry.left(colon), entry.mid(colon + 1));
  }
  const quint16 port = static_cast<quint16>(parser.value(portOpt).toUInt());
  bool listening = false;
  if (parser.isSet(httpsOpt)) {
    QString error;
    const auto pki = fakeapi::makeTestPki(parser.value(httpsOpt), &error);
    if (!pki) {
      std::fprintf(stderr, "cannot make the test certificates: %s\n", qPrintable(error));
      return 1;
    }
    listening = server.listenTls(pki->serverCertificate, pki->serverKey, port);
    if (listening) std::printf("test CA: %s\n", qPrintable(pki->caPemPath));
  } else {
    listening = server.listen(port);
  }
  if (!listening) {
    std::fprintf(stderr, "cannot listen on 127.0.0.1:%u\n", port);
    return 1;
  }
  std::printf("%s\n", qPrintable(server.baseUrl()));
  std::fflush(stdout);
  return app.exec();
}

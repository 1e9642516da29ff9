/*
 * Bakes two folder paths, which the build must define as string literals, into the program.
 */
#include "support/test_paths.h"

QString testSourceDir() { return QStringLiteral(VORLENTA_SOURCE_DIR); }
QString testBinaryDir() { return QStringLiteral(VORLENTA_BINARY_DIR); }

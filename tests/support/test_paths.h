#pragma once
// The source and build folders of this checkout. They live in one small object of
// their own so that no other test object depends on where the tree lies, and a
// compiler cache filled in one clone serves another.
#include <QString>

QString testSourceDir();
QString testBinaryDir();

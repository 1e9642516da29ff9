#pragma once

#include <QString>

class QCoreApplication;

namespace vorlenta {

// Installs the toolkit's own Chinese texts (context menus of text fields and editors, file
// dialogs, message box buttons) from the toolkit's translations folder, whatever the
// system's language: the program's own texts are Chinese. Answers false, logging nothing,
// when the catalogue is not installed; the toolkit then keeps its English texts.
// `folder` overrides the translations folder (tests).
bool installToolkitTranslations(QCoreApplication& app, const QString& folder = {});

}  // namespace vorlenta

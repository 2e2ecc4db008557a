#include "platform/window/toolkit_translations_qt.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <cstdio>

bool LoadToolkitTranslations() {
    // The labels are German whatever the desktop's language; so are the toolkit's own texts.
    static QTranslator translator;
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator.load(QLocale(QLocale::German, QLocale::Germany), QStringLiteral("qtbase"),
                         QStringLiteral("_"), folder)) {
        std::fprintf(stderr, "quorvel: no German translations of the toolkit in %s\n",
                     qPrintable(folder));
        return false;
    }
    QApplication::installTranslator(&translator);
    return true;
}

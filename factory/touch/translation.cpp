/*
 * Swaps the application's station translator for one matching a locale, holding the installed one
 * in a function-local static so that the next call can remove and delete it.
 */
#include "factory/touch/translation.h"

#include <QCoreApplication>
#include <QTranslator>

static void initTranslations()
{
    Q_INIT_RESOURCE(station_translations); // compiled into a static library: registered by hand
}

bool installStationTranslation(const QLocale &locale)
{
    static QTranslator *installed = nullptr;
    initTranslations();
    // Done before the load is tried, so a locale without a translation also ends in English.
    if (installed) {
        QCoreApplication::removeTranslator(installed);
        delete installed;
        installed = nullptr;
    }
    auto *translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(locale, QStringLiteral("kovra_station"), QStringLiteral("_"),
                          QStringLiteral(":/translations"))) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    installed = translator;
    return true;
}

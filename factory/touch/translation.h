// The window's texts in the operator's language: the translation compiled in
// for the locale (LANG, LC_ALL or LC_MESSAGES; the unit's environment file may
// set it), English where there is none. The verdict words PASS, FAIL and ERROR
// are the records' own and are never translated.
#ifndef KOVRA_FACTORY_TOUCH_TRANSLATION_H
#define KOVRA_FACTORY_TOUCH_TRANSLATION_H

#include <QLocale>

// Installs the translation for `locale` on the application (replacing one
// installed before); false when there is none for it (the texts stay English).
bool installStationTranslation(const QLocale &locale);

#endif

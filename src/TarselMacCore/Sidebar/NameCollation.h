#pragma once

#include <QCollator>
#include <QLocale>

namespace TarselMacCore {

// A case-insensitive collator for names in the user's locale, optionally ordering runs of digits by
// value ("Bot 2" before "Bot 10"). Under the C locale, which has no collation, names order as in US
// English. QCollator is not thread-safe: make one per thread.
inline QCollator nameCollator(bool numeric)
{
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator(locale);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(numeric);
    return collator;
}

} // namespace TarselMacCore

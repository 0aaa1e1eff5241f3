#include "versionnumber.h"

namespace VersionNumber {

namespace {

// toDouble alone also takes "inf", "nan", exponents and signs, and reads a
// long enough digit string as infinity.
bool decimal(const QString &text, double *value)
{
    const QString t = text.trimmed();
    int digits = 0, points = 0;
    for (const QChar c : t) {
        if (c == QLatin1Char('.'))
            ++points;
        else if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            ++digits;
        else
            return false;
    }
    if (digits == 0 || points > 1)
        return false;
    bool ok = false;
    *value = t.toDouble(&ok);
    return ok && qIsFinite(*value);
}

} // namespace

bool isNewer(const QString &candidate, const QString &current)
{
    double a = 0, b = 0;
    if (!decimal(candidate, &a) || !decimal(current, &b))
        return false;
    return a - b > 0.00001;
}

} // namespace VersionNumber

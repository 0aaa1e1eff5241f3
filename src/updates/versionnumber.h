#pragma once
#include <QString>

namespace VersionNumber {

// Whether candidate (the version document's "appver") exceeds current by
// more than 0.00001, both read as decimal numbers: digits with at most one
// point, blanks around allowed. Anything else ("1.12a", "inf", "nan",
// "1e3", "-2", "0x2") is never newer.
bool isNewer(const QString &candidate, const QString &current);

} // namespace VersionNumber

#pragma once
#include <QVector>

// The rows of `pings` fastest first, -1 (read as the largest unsigned value)
// last. Equal times come out in the order of the exchange sort this list
// has always been ordered with ("for i, for j > i: if p[i] > p[j] swap"),
// which is neither stable nor reversed; here in O(n log n).
QVector<int> pingOrder(const QVector<int> &pings);

#include "pingorder.h"

#include <algorithm>

namespace {

// Counts over positions 0..n-1: add one at a position, sum a prefix, and
// find the k-th position that holds a one.
class Fenwick
{
public:
    explicit Fenwick(int n) : tree(n + 1, 0) {}

    void add(int pos, int delta)
    {
        for (int i = pos + 1; i < tree.size(); i += i & -i)
            tree[i] += delta;
    }
    // Ones at positions below pos.
    int prefix(int pos) const
    {
        int sum = 0;
        for (int i = pos; i > 0; i -= i & -i)
            sum += tree[i];
        return sum;
    }
    // The position of the k-th one, counted from 0.
    int kth(int k) const
    {
        int pos = 0;
        int step = 1;
        while (step * 2 < tree.size())
            step *= 2;
        for (; step > 0; step /= 2) {
            if (pos + step < tree.size() && tree[pos + step] <= k) {
                pos += step;
                k -= tree[pos];
            }
        }
        return pos;
    }

private:
    QVector<int> tree;
};

} // namespace

// What the exchange sort does to the rows of one value v, seen from outside:
// walking the list left to right, a row holding v joins the back of a queue,
// and a row holding a smaller value turns the queue by one (front to back).
// The queue at the end is v's block of the result. Here the turns between
// two rows of v are counted with a Fenwick tree over the rows of smaller
// values, and the queue is rebuilt backwards: the last row to join takes
// the slot its turns leave it, counted among the slots still free.
QVector<int> pingOrder(const QVector<int> &pings)
{
    const int n = pings.size();
    QVector<int> rows(n);
    for (int i = 0; i < n; ++i)
        rows[i] = i;
    std::sort(rows.begin(), rows.end(), [&](int a, int b) {
        const quint32 pa = quint32(pings.at(a));
        const quint32 pb = quint32(pings.at(b));
        return pa != pb ? pa < pb : a < b;
    });

    QVector<int> out(n);
    Fenwick smaller(n);   // rows whose value is below the current one
    QVector<int> turns;
    for (int begin = 0; begin < n;) {
        int end = begin;
        while (end < n && pings.at(rows.at(end)) == pings.at(rows.at(begin)))
            ++end;
        const int m = end - begin;

        // turns[t]: how far the queue of t + 1 rows turns before the next row joins.
        turns.resize(m);
        for (int t = 0; t < m; ++t) {
            const int from = rows.at(begin + t) + 1;
            const int to = t + 1 < m ? rows.at(begin + t + 1) : n;
            turns[t] = (smaller.prefix(to) - smaller.prefix(from)) % (t + 1);
        }

        // Slots begin..end-1 of out, all free at first; `front` is the rank
        // (among the free slots) at which the queue of j rows starts.
        Fenwick freeSlots(m);
        for (int s = 0; s < m; ++s)
            freeSlots.add(s, 1);
        int front = 0;
        for (int j = m; j >= 1; --j) {
            const int rank = (front + j - 1 - turns.at(j - 1)) % j;
            const int slot = freeSlots.kth(rank);
            freeSlots.add(slot, -1);
            out[begin + slot] = rows.at(begin + j - 1);
            front = rank == j - 1 ? 0 : rank;
        }

        for (int k = begin; k < end; ++k)
            smaller.add(rows.at(k), 1);
        begin = end;
    }
    return out;
}

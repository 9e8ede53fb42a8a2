// What came back against what was sent, told apart: elements that never came
// back, elements that came back changed, and elements that came back that
// were never sent. The two streams are aligned again after every difference,
// so one lost byte reads as one lost byte, not as everything after it changed.
#ifndef KOVRA_FACTORY_STREAM_COMPARE_H
#define KOVRA_FACTORY_STREAM_COMPARE_H

#include <algorithm>
#include <cstddef>
#include <vector>

namespace factory {

struct StreamDiff {
    size_t missing = 0, changed = 0, unexpected = 0;
    // Where each kind first shows: an index into what was sent (missing,
    // changed; for a changed element, `changedBack` is its index in what came
    // back) or into what came back (unexpected). -1: none.
    long firstMissing = -1, firstChanged = -1, changedBack = -1, firstUnexpected = -1;
};

namespace stream_compare_detail {

// Elements that must agree after a difference for the streams to count as
// lined up again, and how far ahead a realignment is looked for. The patterns
// sent do not repeat within that distance, so eight agreeing elements are no
// accident.
constexpr size_t kAgree = 8;
constexpr size_t kReach = 1024;

template <class A, class B, class Eq>
bool agree(const std::vector<A> &sent, size_t i, const std::vector<B> &back, size_t j, Eq eq)
{
    if (i > sent.size() || j > back.size())
        return false;
    const size_t n = std::min({kAgree, sent.size() - i, back.size() - j});
    for (size_t k = 0; k < n; ++k)
        if (!eq(sent[i + k], back[j + k]))
            return false;
    // Agreement cut short by an end counts only where both streams end.
    return n == kAgree || sent.size() - i == back.size() - j;
}

inline void note(long *first, size_t at)
{
    if (*first < 0)
        *first = long(at);
}

} // namespace stream_compare_detail

template <class A, class B, class Eq>
StreamDiff compareStreams(const std::vector<A> &sent, const std::vector<B> &back, Eq eq)
{
    using namespace stream_compare_detail;
    StreamDiff d;
    size_t i = 0, j = 0;
    while (i < sent.size() && j < back.size()) {
        if (eq(sent[i], back[j])) {
            ++i, ++j;
            continue;
        }
        // The shortest explanation that lines the streams up again: one
        // element changed, some lost, or some that were never sent.
        size_t lost = 0, extra = 0;
        if (!agree(sent, i + 1, back, j + 1, eq)) {
            for (size_t k = 1; k <= kReach && !lost && !extra; ++k) {
                if (agree(sent, i + k, back, j, eq))
                    lost = k;
                else if (agree(sent, i, back, j + k, eq))
                    extra = k;
            }
        }
        if (lost) {
            note(&d.firstMissing, i);
            d.missing += lost;
            i += lost;
        } else if (extra) {
            note(&d.firstUnexpected, j);
            d.unexpected += extra;
            j += extra;
        } else {
            if (d.firstChanged < 0)
                d.changedBack = long(j);
            note(&d.firstChanged, i);
            ++d.changed;
            ++i, ++j;
        }
    }
    if (i < sent.size()) {
        note(&d.firstMissing, i);
        d.missing += sent.size() - i;
    }
    if (j < back.size()) {
        note(&d.firstUnexpected, j);
        d.unexpected += back.size() - j;
    }
    return d;
}

} // namespace factory

#endif

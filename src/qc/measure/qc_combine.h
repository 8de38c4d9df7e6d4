// The combine rules of the producers' field lists (QcCombine), and the merge they generate: one
// field of another job's record folded into the same field of this one.
#pragma once

#include <algorithm>
#include <vector>

#include "qc/measure/qc_scan.h"

namespace kxv::qc {

inline void qcCombineField(QcComponentStats &a, const QcComponentStats &b) {
    if (b.count == 0) return;
    a.min = a.count ? std::min(a.min, b.min) : b.min;
    a.max = a.count ? std::max(a.max, b.max) : b.max;
    a.count += b.count;
    a.sum += b.sum;
    a.aboveHigh += b.aboveHigh;
    a.belowLow += b.belowLow;
    a.aboveCeiling += b.aboveCeiling;
    a.belowFloor += b.belowFloor;
}

inline void qcCombineField(QcRgbStats &a, const QcRgbStats &b) {
    if (b.count == 0) return;
    a.min = a.count ? std::min(a.min, b.min) : b.min;
    a.max = a.count ? std::max(a.max, b.max) : b.max;
    a.count += b.count;
    a.sum += b.sum;
}

template <QcCombine C, typename T>
void qcCombineField(T &a, const T &b) {
    if constexpr (C == QcCombine::Block)
        qcCombineField(a, b);
    else if constexpr (C == QcCombine::Add)
        a += b;
    else if constexpr (C == QcCombine::Max)
        a = std::max(a, b);
    else
        a = std::min(a, b);
}

// Lists: an empty one takes the other's; otherwise element by element over the common length, or
// appended.
template <QcCombine C, typename T>
void qcCombineField(std::vector<T> &a, const std::vector<T> &b) {
    if (b.empty()) return;
    if constexpr (C == QcCombine::Append) {
        a.insert(a.end(), b.begin(), b.end());
    } else {
        if (a.empty()) {
            a = b;
            return;
        }
        const size_t n = std::min(a.size(), b.size());
        for (size_t i = 0; i < n; ++i) qcCombineField<C>(a[i], b[i]);
    }
}

} // namespace kxv::qc

#include "qc/events/strict_rules.h"

#include <algorithm>

#include "qc/events/events_context.h"

namespace kxv::qcev {

namespace {

constexpr uint64_t kFlashWindow = 30;
constexpr uint64_t kCadenceWindow = 12;

uint8_t orderClass(uint8_t order) {
    return order == 0 ? 1 : order;
}

// The most frequent non-zero value (the smaller one on a tie); 0 when there is none.
uint8_t usual(const std::vector<uint8_t> &values, bool countZeroAsOne) {
    std::array<uint64_t, 256> counts{};
    for (uint8_t v : values) ++counts[countZeroAsOne ? orderClass(v) : v];
    uint8_t best = 0;
    for (size_t v = 1; v < counts.size(); ++v)
        if (counts[v] > counts[best] || (best == 0 && counts[v] > 0)) best = static_cast<uint8_t>(v);
    return counts[best] > 0 ? best : 0;
}

const char *orderName(uint32_t order) {
    static const char *names[] = {"undecided", "progressive", "top field first", "bottom field first"};
    return order < 4 ? names[order] : names[0];
}

const char *cadenceName(uint32_t cadence) {
    static const char *names[] = {
        "undecided",      "progressive", "interlaced", "repeated fields", "differs from the expected cadence",
        "repeated frames"};
    return cadence < 6 ? names[cadence] : names[0];
}

} // namespace

void StrictRules::close(uint32_t kind) {
    Open &o = open_[kind];
    if (o.active && o.keep) events_.push_back({kind, o.first, o.last, o.detail});
    o = Open{};
}

void StrictRules::extend(uint32_t kind, bool on, uint64_t frame, const std::string &detail, bool keep) {
    Open &o = open_[kind];
    if (o.active && (!on || detail != o.detail || frame != o.last + 1)) close(kind);
    if (!on) return;
    if (!o.active) {
        o.active = true;
        o.first = frame;
        o.detail = detail;
        o.keep = keep;
    }
    o.last = frame;
    o.keep = o.keep || keep;
}

void StrictRules::add(const QCRECORD &r, uint64_t f) {
    expectedOrder_ = r.fieldOrder.expectedFieldOrder;
    expectedCadence_ = r.cadence.expectedCadence;
    const bool bars = r.colourBars.status == 2, black = r.blackFrame.status == 2,
               white = r.whiteFrame.status == 2;
    extend(KXQC_EVENT_BARS, bars, f, barsDescription(r.colourBars.result));
    extend(KXQC_EVENT_BLACK, black, f, "");
    extend(KXQC_EVENT_WHITE, white, f, "");
    extend(KXQC_EVENT_SCENE, r.sceneChange.status == 2, f, "");
    extend(KXQC_EVENT_PATTERN, r.flash.patternStatus == 2, f, "");
    extend(KXQC_EVENT_DROPOUT, r.lineDropouts.status == 2, f, "");
    extend(KXQC_EVENT_STUCK, r.stuckPixels.status == 2, f, "");
    extend(KXQC_EVENT_BLOCKY, r.blockiness.status == 2, f, "");
    extend(KXQC_EVENT_COMBING, r.combing.status == 2, f, "");
    extend(KXQC_EVENT_RANGE, r.lumaLegalRange.status == 2, f, "");
    const bool blank = black || white || bars;
    extend(KXQC_EVENT_BORDERS, r.activeArea.status == 2 && !blank, f, bordersDescription(r));
    extend(KXQC_EVENT_FROZEN, r.frozenFrame.status == 2 && !blank, f, "", r.frozenFrame.runVerdict == 2);

    const bool flash = r.flash.lumaFlashStatus == 2 || r.flash.redFlashStatus == 2;
    const bool verdict = r.flash.lumaFlashVerdict == 2 || r.flash.redFlashVerdict == 2;
    const uint32_t count = std::max(r.flash.lumaFlashCount, r.flash.redFlashCount);
    while (!recentFlashes_.empty() && recentFlashes_.front() + kFlashWindow <= f) recentFlashes_.pop_front();
    if (flash) recentFlashes_.push_back(f);
    if (verdict) {
        for (uint64_t fr : recentFlashes_) {
            auto it = std::lower_bound(riskFrames_.begin(), riskFrames_.end(), fr);
            const size_t at = static_cast<size_t>(it - riskFrames_.begin());
            if (it == riskFrames_.end() || *it != fr) {
                riskFrames_.insert(it, fr);
                riskPeaks_.insert(riskPeaks_.begin() + static_cast<std::ptrdiff_t>(at), 0);
            }
            riskPeaks_[at] = std::max(riskPeaks_[at], count);
        }
    }
    frames_.push_back(f);
    orders_.push_back(static_cast<uint8_t>(
        r.fieldOrder.status == 2 ? std::min<uint32_t>(r.fieldOrder.fieldOrder, 255) : 0));
    mismatches_.push_back(r.fieldOrder.mismatch == 2 ? 1 : 0);
    cadences_.push_back(static_cast<uint8_t>(std::min<uint32_t>(r.cadence.cadence, 255)));
    repeats_.push_back(static_cast<uint8_t>(r.cadence.fieldRepeat & 3));
}

std::vector<StrictEvent> StrictRules::finish() {
    for (uint32_t k = 0; k < KXQC_EVENT_KIND_COUNT; ++k) close(k);
    for (size_t i = 0; i < riskFrames_.size();) {
        size_t j = i;
        uint32_t peak = riskPeaks_[i];
        while (j + 1 < riskFrames_.size() && riskFrames_[j + 1] - riskFrames_[j] < kFlashWindow) {
            ++j;
            peak = std::max(peak, riskPeaks_[j]);
        }
        events_.push_back(
            {KXQC_EVENT_FLASH, riskFrames_[i], riskFrames_[j],
             std::to_string(j - i + 1) + " flash pictures, up to " + std::to_string(peak) + " in 30"});
        i = j + 1;
    }
    const uint8_t usualOrder = usual(orders_, true);
    for (size_t i = 0; i < frames_.size(); ++i) {
        const uint8_t o = orders_[i];
        const bool differs =
            expectedOrder_ != 0 ? mismatches_[i] != 0 : o != 0 && orderClass(o) != usualOrder;
        extend(KXQC_EVENT_FIELDORDER, differs, frames_[i], orderName(o));
    }
    close(KXQC_EVENT_FIELDORDER);
    const uint8_t usualCadence = usual(cadences_, false);
    Open &cadence = open_[KXQC_EVENT_CADENCE];
    for (size_t i = 0; i < frames_.size(); ++i) {
        const uint8_t c = cadences_[i];
        if (expectedCadence_ != 0 || c == 0 || c == 1 || c == 2) {
            const bool differs = expectedCadence_ != 0 ? c == 4 : c != 0 && c != usualCadence;
            extend(KXQC_EVENT_CADENCE, differs, frames_[i], cadenceName(c));
            continue;
        }
        if (c == usualCadence || repeats_[i] == 0) continue;
        const std::string name = cadenceName(c);
        if (cadence.active && (cadence.detail != name || frames_[i] - cadence.last >= kCadenceWindow))
            close(KXQC_EVENT_CADENCE);
        if (!cadence.active) {
            cadence.active = true;
            cadence.first = frames_[i];
            cadence.detail = name;
            cadence.keep = true;
        }
        cadence.last = frames_[i];
    }
    close(KXQC_EVENT_CADENCE);
    std::stable_sort(events_.begin(), events_.end(), [](const StrictEvent &a, const StrictEvent &b) {
        return a.first != b.first ? a.first < b.first : a.kind < b.kind;
    });
    std::vector<StrictEvent> out;
    out.swap(events_);
    return out;
}

} // namespace kxv::qcev

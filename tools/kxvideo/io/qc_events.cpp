#include "io/qc_events.h"

#include <algorithm>

#include "io/frame.h"

namespace kxtool {

namespace {

constexpr uint64_t kFlashWindow = 30;
constexpr uint64_t kCadenceWindow = 12;

constexpr std::array<QcEventKindInfo, kQcEventKinds> kKinds = {{
    {QcEventKind::ColourBars, "bars", "colour bars"},
    {QcEventKind::Black, "black", "black"},
    {QcEventKind::White, "white", "white"},
    {QcEventKind::Frozen, "frozen", "frozen"},
    {QcEventKind::SceneChange, "scene", "scene change"},
    {QcEventKind::FlashRisk, "flash", "flash risk"},
    {QcEventKind::Pattern, "pattern", "pattern"},
    {QcEventKind::Dropout, "dropout", "line dropout"},
    {QcEventKind::StuckPixels, "stuck", "stuck pixels"},
    {QcEventKind::Blockiness, "blocky", "blockiness"},
    {QcEventKind::Combing, "combing", "interlace combing"},
    {QcEventKind::FieldOrder, "fieldorder", "field order"},
    {QcEventKind::Cadence, "cadence", "cadence"},
    {QcEventKind::OutOfRange, "range", "out-of-range levels"},
    {QcEventKind::Borders, "borders", "borders"},
}};

size_t slot(QcEventKind k) {
    return static_cast<size_t>(k);
}

// Field order as judged against the stream: undecided pictures count as progressive.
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

} // namespace

const std::array<QcEventKindInfo, kQcEventKinds> &qcEventKinds() {
    return kKinds;
}

const QcEventKindInfo &qcEventKind(QcEventKind kind) {
    return kKinds[slot(kind)];
}

std::vector<QcEventKind> parseQcEventKinds(const std::string &list) {
    std::vector<QcEventKind> kinds;
    size_t pos = 0;
    while (pos <= list.size()) {
        const size_t end = std::min(list.find(',', pos), list.size());
        const std::string key = list.substr(pos, end - pos);
        pos = end + 1;
        if (key.empty()) continue;
        if (key == "all" || key == "any") {
            for (const auto &k : kKinds) kinds.push_back(k.kind);
            continue;
        }
        const auto it =
            std::find_if(kKinds.begin(), kKinds.end(), [&](const auto &k) { return key == k.key; });
        if (it == kKinds.end()) {
            std::string known;
            for (const auto &k : kKinds) known += std::string(known.empty() ? "" : ", ") + k.key;
            throw Error("unknown check '" + key + "' (known: " + known + ", all)");
        }
        kinds.push_back(it->kind);
    }
    if (kinds.empty()) throw Error("no check named in '" + list + "'");
    return kinds;
}

const char *qcFieldOrderName(uint32_t order) {
    switch (order) {
    case 1:
        return "progressive";
    case 2:
        return "top field first";
    case 3:
        return "bottom field first";
    default:
        return "undecided";
    }
}

const char *qcCadenceName(uint32_t cadence) {
    switch (cadence) {
    case 1:
        return "progressive";
    case 2:
        return "interlaced";
    case 3:
        return "repeated fields";
    case 4:
        return "differs from the expected cadence";
    case 5:
        return "repeated frames";
    default:
        return "undecided";
    }
}

QcEventBuilder::QcEventBuilder(uint32_t expectedFieldOrder, uint32_t expectedCadence)
    : expectedFieldOrder_(expectedFieldOrder), expectedCadence_(expectedCadence) {}

void QcEventBuilder::close(QcEventKind kind) {
    Open &o = open_[slot(kind)];
    if (o.active && o.keep) events_.push_back({kind, o.first, o.last, o.detail});
    o = Open{};
}

void QcEventBuilder::extend(QcEventKind kind, bool on, uint64_t frame, const std::string &detail, bool keep) {
    Open &o = open_[slot(kind)];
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

void QcEventBuilder::add(const QcObservation &ob) {
    const uint64_t f = ob.frame;
    for (QcEventKind k :
         {QcEventKind::ColourBars, QcEventKind::Black, QcEventKind::White, QcEventKind::SceneChange,
          QcEventKind::Pattern, QcEventKind::Dropout, QcEventKind::StuckPixels, QcEventKind::Blockiness,
          QcEventKind::Combing, QcEventKind::OutOfRange})
        extend(k, ob.found[slot(k)], f, ob.detail[slot(k)]);
    const bool blank = ob.found[slot(QcEventKind::Black)] || ob.found[slot(QcEventKind::White)] ||
                       ob.found[slot(QcEventKind::ColourBars)];
    extend(QcEventKind::Borders, ob.found[slot(QcEventKind::Borders)] && !blank, f,
           ob.detail[slot(QcEventKind::Borders)]);
    // A frozen run is kept once it reaches the run limit.
    extend(QcEventKind::Frozen, ob.frozen && !blank, f, "", ob.frozenRunLimit);

    // Flash risk: every flash picture of a window whose verdict fails.
    while (!recentFlashes_.empty() && recentFlashes_.front() + kFlashWindow <= f) recentFlashes_.pop_front();
    if (ob.flash) recentFlashes_.push_back(f);
    if (ob.flashVerdict) {
        for (uint64_t r : recentFlashes_) {
            auto it = std::lower_bound(riskFrames_.begin(), riskFrames_.end(), r);
            if (it == riskFrames_.end() || *it != r) {
                const size_t at = static_cast<size_t>(it - riskFrames_.begin());
                riskFrames_.insert(it, r);
                riskPeaks_.insert(riskPeaks_.begin() + static_cast<std::ptrdiff_t>(at), 0);
                it = riskFrames_.begin() + static_cast<std::ptrdiff_t>(at);
            }
            uint32_t &peak = riskPeaks_[static_cast<size_t>(it - riskFrames_.begin())];
            peak = std::max(peak, ob.flashCount);
        }
    }

    frames_.push_back(f);
    fieldOrders_.push_back(static_cast<uint8_t>(std::min<uint32_t>(ob.fieldOrder, 255)));
    orderMismatches_.push_back(ob.fieldOrderMismatch ? 1 : 0);
    cadences_.push_back(static_cast<uint8_t>(std::min<uint32_t>(ob.cadence, 255)));
    repeats_.push_back(static_cast<uint8_t>(ob.fieldRepeat & 3));
}

std::vector<QcEvent> QcEventBuilder::finish() {
    for (const auto &k : kKinds) close(k.kind);

    for (size_t i = 0; i < riskFrames_.size();) {
        size_t j = i;
        uint32_t peak = riskPeaks_[i];
        while (j + 1 < riskFrames_.size() && riskFrames_[j + 1] - riskFrames_[j] < kFlashWindow) {
            ++j;
            peak = std::max(peak, riskPeaks_[j]);
        }
        events_.push_back(
            {QcEventKind::FlashRisk, riskFrames_[i], riskFrames_[j],
             std::to_string(j - i + 1) + " flash pictures, up to " + std::to_string(peak) + " in 30"});
        i = j + 1;
    }

    // Field order: against the expected order when one is set, else against the usual one.
    const uint8_t usualOrder = usual(fieldOrders_, true);
    for (size_t i = 0; i < frames_.size(); ++i) {
        const uint8_t order = fieldOrders_[i];
        const bool differs = expectedFieldOrder_ != 0 ? orderMismatches_[i] != 0
                                                      : order != 0 && orderClass(order) != usualOrder;
        extend(QcEventKind::FieldOrder, differs, frames_[i], qcFieldOrderName(order));
    }
    close(QcEventKind::FieldOrder);
    const uint8_t usualCadence = usual(cadences_, false);
    Open &cadence = open_[slot(QcEventKind::Cadence)];
    for (size_t i = 0; i < frames_.size(); ++i) {
        const uint8_t c = cadences_[i];
        if (expectedCadence_ != 0 || c == 0 || c == 1 || c == 2) {
            const bool differs = expectedCadence_ != 0 ? c == 4 : c != 0 && c != usualCadence;
            extend(QcEventKind::Cadence, differs, frames_[i], qcCadenceName(c));
            continue;
        }
        // Repeated fields or frames: the repeating pictures, joined while less than 12 apart.
        if (c == usualCadence || repeats_[i] == 0) continue;
        const std::string name = qcCadenceName(c);
        if (cadence.active && (cadence.detail != name || frames_[i] - cadence.last >= kCadenceWindow))
            close(QcEventKind::Cadence);
        if (!cadence.active) {
            cadence.active = true;
            cadence.first = frames_[i];
            cadence.detail = name;
            cadence.keep = true;
        }
        cadence.last = frames_[i];
    }
    close(QcEventKind::Cadence);

    std::stable_sort(events_.begin(), events_.end(), [](const QcEvent &a, const QcEvent &b) {
        return a.first != b.first ? a.first < b.first : a.kind < b.kind;
    });
    std::vector<QcEvent> out;
    out.swap(events_);
    return out;
}

} // namespace kxtool

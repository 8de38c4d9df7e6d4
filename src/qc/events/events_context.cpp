#include "qc/events/events_context.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>

#include "platform/sysutil/os.h"
#include "qc/events/block_edges.h"
#include "qc/events/field_evidence.h"
#include "qc/events/gamut_area.h"
#include "qc/events/line_streaks.h"
#include "qc/events/pixels.h"
#include "qc/events/strict_rules.h"
#include "qc/events/upper_bars.h"

namespace kxv::qcev {

namespace {
// A limit in 10-bit codes as the pixel tests take it.
int codes(double v) {
    return static_cast<int>(std::lround(std::clamp(v, -4096.0, 4096.0)));
}

// The parts of a picture's work: the analyser's push, the sampled luma with what is read from it,
// the stuck-pixel search, the gamut area and the block score.
constexpr uint32_t kPixelJobs = 5;

// The analyser's share of the context's threads: its push is the longest part, and it splits
// over threads of its own.
uint32_t pseThreads(uint32_t threads) {
    return std::clamp<uint32_t>(threads / 2, 1, 4);
}
} // namespace

std::string fmt(const char *format, ...) {
    char buf[256];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    return buf;
}

std::string barsDescription(const QcBarsResult &r) {
    const uint32_t *b = r.barInfo;
    std::string s;
    auto add = [&s](const char *part) {
        if (part) s += std::string(s.empty() ? "" : " ") + part;
    };
    add(b[0] == 1 ? "75%" : b[0] == 2 ? "100%" : nullptr);
    add(b[1] == 1 ? "narrow" : b[1] == 2 ? "full-range" : nullptr);
    add(b[2] == 1 ? "BT.601" : b[2] == 2 ? "BT.709" : b[2] == 3 ? "BT.2020" : nullptr);
    add(b[3] == 1 ? "SDR" : b[3] == 2 ? "HLG" : b[3] == 3 ? "PQ" : nullptr);
    return s.empty() ? "variant not identified" : s;
}

std::string bordersDescription(const QCRECORD &r) {
    std::string s;
    const std::pair<const char *, uint32_t> sides[] = {{"top", r.borders.top},
                                                       {"bottom", r.borders.bottom},
                                                       {"left", r.borders.left},
                                                       {"right", r.borders.right}};
    for (const auto &[name, n] : sides)
        if (n) s += (s.empty() ? "" : ", ") + std::string(name) + " " + std::to_string(n);
    return s;
}

EventContext::EventContext(bool strict, double fps) : strict_(strict), fps_(fps) {
    enabled.fill(true);
    if (strict_) strictRules_ = std::make_unique<StrictRules>();
}

EventContext::~EventContext() = default;

void EventContext::setThreads(uint32_t threads) {
    threads_ = threads ? threads : std::max<uint32_t>(1, kxOSGetNumCpu(0));
    pool_.resize(std::min(threads_, kPixelJobs));
    if (pse_) kxPseSetThreads(pse_.get(), pseThreads(threads_));
}

void EventContext::pixelWork(const QCRECORD &r, const KXPixel *cur, const KXPixel *prev, bool blank,
                             bool combed, bool excursion, bool blockCheck, bool psePush, PixelWork &w) {
    const Limits &L = limits;
    const bool skip = blank || combed;
    std::function<void()> jobs[kPixelJobs];
    size_t n = 0;
    // Each part writes its own fields of `w` (the analyser and the sampled luma their own members)
    // and reads only the pictures, the record and the limits. The longest part goes first.
    if (psePush) jobs[n++] = [this] { psePushed_ = kxPsePushSurface(pse_.get(), currentDraw_) == 0; };
    if (cur)
        jobs[n++] = [&, this] {
            if (prev) sampleLuma(*prev, pushes_ - 1, lumaBefore_);
            sampleLuma(*cur, pushes_, lumaNow_);
            for (uint32_t y = 0; y < cur->height; y += lumaNow_.step) {
                const uint16_t *line = lumaNow_.line(y);
                for (size_t i = 0; i < lumaNow_.columns; ++i) ++w.histogram[line[i] >> 5];
                w.histogramSamples += static_cast<double>(lumaNow_.columns);
            }
            if (prev) w.fields = fieldEvidence(lumaNow_, lumaBefore_);
            if (prev && !skip) w.streaks = streaks(r, *cur, *prev);
        };
    // Every picture is searched: the record counts only pixels at the very code limits, and a
    // compressed stuck pixel can stay just below them for a while after it appeared.
    if (cur && prev && !skip && enabled[KXQC_EVENT_STUCK])
        jobs[n++] = [&, this] {
            w.candidates = stuckCandidates(*cur, *prev, stuckArea(r, *cur), stuckLimits());
        };
    if (excursion && cur && !blank)
        jobs[n++] = [&] { w.gamut = gamutArea(*cur, L[kGamutLow], L[kGamutHigh]); };
    // The record's block score over the whole picture counts the edges of border bars and of flat
    // patches that fall on the grid: with the surface, the score inside the borders without those
    // edges must agree.
    if (blockCheck && cur)
        jobs[n++] = [&] {
            Area a{0, 0, cur->width, cur->height};
            if (r.activeArea.status == 2 && r.activeArea.width > 0 && r.activeArea.height > 0)
                a = {r.activeArea.left, r.activeArea.top, r.activeArea.left + r.activeArea.width,
                     r.activeArea.top + r.activeArea.height};
            const OutlineLimits outline{codes(L[kBlockyFlatRange]), codes(L[kBlockyFlatStep]),
                                        codes(L[kBlockyOutlineStep])};
            w.blockScore = blockScore(*cur, a, outline);
        };
    pool_.run(jobs, n);
}

uint64_t EventContext::frames(double seconds) const {
    const double n = std::ceil(seconds * fps_ - 1e-6);
    // A limit may be set to any finite value: a duration past 2^53 pictures is taken as that.
    return n < 1 ? 1 : n < 0x1p53 ? static_cast<uint64_t>(n) : uint64_t{1} << 53;
}

void EventContext::emit(uint32_t kind, uint64_t first, uint64_t last, double value, double limit,
                        const KXQCEVENT *where, const std::string &detail) {
    if (kind >= KXQC_EVENT_KIND_COUNT || !enabled[kind]) return;
    KXQCEVENT e;
    std::memset(&e, 0, sizeof e);
    if (where) e = *where;
    e.kind = kind;
    e.severity = kinds()[kind].severity;
    e.firstFrame = first;
    e.lastFrame = last;
    e.value = value;
    e.limit = limit;
    // Cut at a character boundary: never inside a UTF-8 sequence.
    size_t n = std::min(detail.size(), sizeof e.detail - 1);
    while (n > 0 && n < detail.size() && (static_cast<unsigned char>(detail[n]) & 0xC0) == 0x80) --n;
    std::memcpy(e.detail, detail.data(), n);
    e.detail[n] = '\0';
    ready_.push_back(e);
}

void EventContext::close(uint32_t kind, double limit, uint64_t minFrames) {
    Run &run = runs_[kind];
    if (run.active && run.last - run.first + 1 >= minFrames)
        emit(kind, run.first, run.last, run.value, limit, &run.where, run.detail);
    run = Run{};
}

void EventContext::step(uint32_t kind, bool on, uint64_t frame, double value, double limit,
                        uint64_t minFrames, uint64_t gapFrames, const std::string &detail,
                        const KXQCEVENT *where, const std::string &splitKey) {
    Run &run = runs_[kind];
    runLimit_[kind] = limit;
    runMin_[kind] = minFrames;
    const bool splits = !splitKey.empty();
    if (run.active && on && splits && splitKey != run.key) close(kind, limit, minFrames);
    if (!on) {
        if (run.active && ++run.offFrames > gapFrames) close(kind, limit, minFrames);
        return;
    }
    if (!run.active) {
        run.active = true;
        run.first = frame;
        run.value = value;
        run.detail = detail;
        run.key = splitKey;
        if (where) run.where = *where;
    }
    run.last = frame;
    run.offFrames = 0;
    if (value > run.value) {
        run.value = value;
        if (!splits) run.detail = detail;
    }
    if (where && where->whereType == KXQC_WHERE_LINES && run.where.whereType == KXQC_WHERE_LINES) {
        // Lines of several frames: the union of their spans.
        const uint32_t bottom = std::max(run.where.top + run.where.height, where->top + where->height);
        const uint32_t right = std::max(run.where.left + run.where.width, where->left + where->width);
        run.where.top = std::min(run.where.top, where->top);
        run.where.left = std::min(run.where.left, where->left);
        run.where.height = bottom - run.where.top;
        run.where.width = right - run.where.left;
    }
}

int32_t EventContext::push(const QCRECORD &r, uint64_t frame, const KXDraw *cur, const KXDraw *prev) {
    if (finished_ || (any_ && frame <= lastFrame_)) return -1;
    any_ = true;
    lastFrame_ = frame;
    lastGamutShare = -1;
    psePushed_ = false;
    if (strict_) {
        strictRules_->add(r, frame);
        return 0;
    }
    currentDraw_ = cur;
    pushBroadcast(r, frame, cur, prev);
    currentDraw_ = nullptr;
    return 0;
}

void EventContext::pushBroadcast(const QCRECORD &r, uint64_t f, const KXPixel *cur, const KXPixel *prev) {
    const Limits &L = limits;
    if (!sameGeometry(cur, prev)) prev = nullptr;
    // Each picture's sampled luma is read once: the previous picture was, as a rule, the current
    // one of the push before.
    ++pushes_;
    if (cur && prev && lumaNow_.holds(*prev, pushes_ - 1)) std::swap(lumaNow_, lumaBefore_);
    // The record compared this picture with a previous one.
    const bool changeValid = r.frozenFrame.status != 0;
    const double change = r.lumaChange.meanAbsDiff;
    expectedOrder_ = r.fieldOrder.expectedFieldOrder;
    expectedCadence_ = r.cadence.expectedCadence;

    const bool black = r.blackFrame.status != 0 && r.blackFrame.ratio >= L[kBlackRatio];
    const bool white = r.whiteFrame.status != 0 && r.whiteFrame.ratio >= L[kWhiteRatio];
    // The record's recogniser measured the whole picture; a pattern with a lower part is found in
    // its upper half.
    auto identified = [&L](const QcBarsResult &b) {
        return b.status == 2 && b.barInfo[0] != 0 && b.confidence >= L[kBarsConfidence] &&
               b.fitError <= L[kBarsFitError];
    };
    QcBarsResult fit = r.colourBars.result;
    if (!r.colourBars.disable && !identified(fit)) {
        QcBarsResult upper{};
        if (upperBars(cur, upper) && identified(upper)) fit = upper;
    }
    const bool bars = identified(fit) && (!changeValid || change <= L[kBarsChange]);
    const bool blank = black || white || bars;
    const bool combed = r.combing.status == 2 || r.combing.ratio >= L[kCombingLimit];

    // The pixel searches and the analyser's push, side by side; the rules below use their results.
    const bool excursion =
        !r.rgb.disable && (std::min({r.rgb.redMin, r.rgb.greenMin, r.rgb.blueMin}) < L[kGamutLow] ||
                           std::max({r.rgb.redMax, r.rgb.greenMax, r.rgb.blueMax}) > L[kGamutHigh]);
    const bool blockCheck = !combed && !blank && r.blockiness.value >= L[kBlockyLimit];
    const bool psePush = pseReady(currentDraw_);
    PixelWork px;
    pixelWork(r, cur, prev, blank, combed, excursion, blockCheck, psePush, px);

    step(KXQC_EVENT_BLACK, black, f, r.blackFrame.ratio, L[kBlackRatio], frames(L[kBlackSeconds]), 0,
         fmt("%.1f %% of the picture near black", 100.0 * r.blackFrame.ratio));
    step(KXQC_EVENT_WHITE, white, f, r.whiteFrame.ratio, L[kWhiteRatio], frames(L[kWhiteSeconds]), 0,
         fmt("%.1f %% of the picture near white", 100.0 * r.whiteFrame.ratio));
    step(KXQC_EVENT_BARS, bars, f, fit.confidence, L[kBarsConfidence], frames(L[kBarsSeconds]), 0,
         barsDescription(fit) + fmt(", fit error %.4f", fit.fitError), nullptr, barsDescription(fit));

    // Frozen: unchanged pictures that are not black, white or bars; one changed picture inside a
    // stretch (an intra-coded refresh of the same picture) does not end it.
    const bool frozen = changeValid && !blank && change <= L[kFrozenChange];
    {
        Run &run = runs_[KXQC_EVENT_FROZEN];
        const double seconds = run.active ? static_cast<double>(f - run.first + 1) / fps_ : 0.0;
        step(KXQC_EVENT_FROZEN, frozen, f, change, L[kFrozenChange], frames(L[kFrozenSeconds]), 1,
             fmt("unchanged for %.1f s (largest change %.5f)", seconds, std::max(run.value, change)));
        if (run.active)
            run.detail = fmt("unchanged for %.1f s", static_cast<double>(run.last - run.first + 1) / fps_);
    }

    // Luma histogram of the picture (every 4th line and column, every 8th from 1280 pixels on): a
    // cut changes it, motion within a shot hardly does.
    double histogram = -1;
    if (cur) {
        std::array<double, 32> h{};
        const double n = px.histogramSamples;
        for (size_t i = 0; i < h.size(); ++i) h[i] = static_cast<double>(px.histogram[i]) / (n > 0 ? n : 1);
        if (haveHistogram_ && prev) {
            histogram = 0;
            for (size_t i = 0; i < h.size(); ++i) histogram += std::fabs(h[i] - histogram_[i]);
            histogram *= 0.5;
        }
        histogram_ = h;
        haveHistogram_ = true;
    } else {
        haveHistogram_ = false;
    }
    const double borderShare = r.activeArea.status == 2 && cur
                                   ? static_cast<double>(r.borders.top + r.borders.bottom) / cur->height +
                                         static_cast<double>(r.borders.left + r.borders.right) / cur->width
                                   : 0.0;
    sceneRule(change, changeValid, blank, f, histogram, borderShare);
    if (psePush) drainPse();
    if (!pse_) flashRule(r, f, changeValid);

    // Levels: luma outside the tolerance over more than the area limit.
    const double outside = r.luma.aboveTolerance + r.luma.belowTolerance;
    step(KXQC_EVENT_RANGE, !r.luma.disable && outside > L[kRangeArea], f, outside, L[kRangeArea],
         L[kRangeSeconds] > 0 ? frames(L[kRangeSeconds]) : 1, 0,
         fmt("luma outside the tolerance on %.2f %% of the picture", 100.0 * outside));
    gamutRule(r, f, cur, blank, px.gamut);

    stuckRule(f, cur, prev, blank || combed, px);
    dropoutRule(r, f, cur, prev, blank || combed, px);

    // The record's block score over the whole picture counts the edges of border bars and of flat
    // patches that fall on the grid: with the surface, the score inside the borders without those
    // edges must agree.
    double blockValue = r.blockiness.value;
    if (px.blockScore >= 0) blockValue = std::min(blockValue, px.blockScore);
    step(KXQC_EVENT_BLOCKY, !combed && !blank && blockValue >= L[kBlockyLimit], f, blockValue,
         L[kBlockyLimit], frames(L[kBlockySeconds]), frames(L[kBlockyGapSeconds]),
         fmt("block score %.2f", blockValue));
    const bool interlacedExpected = expectedOrder_ == 2 || expectedOrder_ == 3 || expectedCadence_ == 2;
    const double none = std::numeric_limits<double>::quiet_NaN();
    fields_ = cur && prev ? px.fields : FieldEvidence{none, none, none};
    cadenceRule(r, f, blank, frozen);
    // Combed pictures of a pulldown cadence are part of that cadence event.
    // Interlaced pictures: combed samples over the limit, or fields of slow motion that comb too
    // little but whose field order the record measured as interlaced without repeats.
    // Or the pictures' own field evidence over the last 0.5 s says interlaced (that run began
    // with the evidence window).
    const bool byEvidence = fieldEvidenceWindow();
    const bool interlacedPicture =
        r.combing.ratio >= L[kCombingLimit] || r.cadence.cadence == KX_QC_CADENCE_INTERLACED || byEvidence;
    {
        Run &run = runs_[KXQC_EVENT_COMBING];
        const bool on = !interlacedExpected && !pulldown_ && !blank && interlacedPicture;
        const bool starts = on && !run.active;
        step(KXQC_EVENT_COMBING, on, f, r.combing.ratio, L[kCombingLimit], frames(L[kCombingSeconds]),
             frames(L[kCombingGapSeconds]),
             r.combing.ratio < L[kCombingLimit] && byEvidence
                 ? std::string("interlaced fields: each follows the other field of the previous frame")
                 : fmt("%.1f %% of the samples combed", 100.0 * r.combing.ratio));
        // The first clear frame of the window that leans the same way.
        if (starts && byEvidence)
            for (const auto &[frame, e] : evidence_)
                if (std::fabs(e) >= L[kFieldOrderEvidence] && e * evidence_.back().second > 0) {
                    run.first = std::min(run.first, frame);
                    break;
                }
    }

    // Borders: letterbox or pillarbox bars of a real size.
    const uint32_t w = r.activeArea.width + r.activeArea.leftBorder + r.activeArea.rightBorder;
    const uint32_t h = r.activeArea.height + r.activeArea.topBorder + r.activeArea.bottomBorder;
    const double side = std::max(std::max(r.borders.left, r.borders.right) / std::max(1.0, double(w)),
                                 std::max(r.borders.top, r.borders.bottom) / std::max(1.0, double(h)));
    KXQCEVENT area{};
    area.whereType = KXQC_WHERE_REGION;
    area.left = r.activeArea.left;
    area.top = r.activeArea.top;
    area.width = r.activeArea.width;
    area.height = r.activeArea.height;
    step(KXQC_EVENT_BORDERS, !blank && r.activeArea.status == 2 && side >= L[kBordersFraction], f, side,
         L[kBordersFraction], frames(L[kBordersSeconds]), 0, bordersDescription(r), &area);

    step(KXQC_EVENT_PATTERN, !pse_ && !blank && r.flash.patternStatus == 2, f, r.flash.patternArea,
         r.flash.patternAreaLimit, frames(L[kPatternSeconds]), 0,
         fmt("regular pattern on %.0f %% of the picture", 100.0 * r.flash.patternArea));

    orderFrames_.push_back(f);
    orderPulldown_.push_back(pulldown_ ? 1 : 0);
    orders_.push_back(
        static_cast<uint8_t>(r.fieldOrder.status == 2 ? std::min<uint32_t>(r.fieldOrder.fieldOrder, 3) : 0));
    orderMismatch_.push_back(r.fieldOrder.mismatch == 2 ? 1 : 0);
    orderEvidence_.push_back(static_cast<float>(evidence_.empty() || evidence_.back().first != f
                                                    ? std::numeric_limits<double>::quiet_NaN()
                                                    : evidence_.back().second));
    flushStuck(false);
}

void EventContext::sceneRule(double change, bool valid, bool blank, uint64_t f, double histogram,
                             double borders) {
    changes_.push_back({f, change, valid, blank, histogram, borders});
    // The candidate is the frame before this one: its change against the larger change of the two
    // frames before it and of this frame (a repeated-frame cadence alternates large and zero).
    if (changes_.size() > 4) changes_.pop_front();
    if (changes_.size() < 2) return;
    const Change &c = changes_[changes_.size() - 2];
    if (!c.valid || c.blank) return;
    const Limits &L = limits;
    // A cut needs a picture-to-picture change before it to compare with (not the second picture).
    bool anyBefore = false;
    for (size_t i = 0; i + 2 < changes_.size(); ++i) anyBefore = anyBefore || changes_[i].valid;
    if (!anyBefore) return;
    // Borders that appear or go (a change of aspect) are a borders event, not a cut.
    if (changes_.size() >= 3 && !changes_[changes_.size() - 3].blank &&
        std::fabs(c.borders - changes_[changes_.size() - 3].borders) >= L[kSceneBordersChange])
        return;
    const Change &after = changes_.back();
    double before = 0, histAround = after.histogram;
    for (size_t i = 0; i + 2 < changes_.size(); ++i)
        if (changes_[i].valid) {
            before = std::max(before, changes_[i].change);
            histAround = std::max(histAround, changes_[i].histogram);
        }
    const double next = after.valid ? after.change : 0.0;
    const double around = std::max(before, next);
    // A cut into fast motion changes the picture after it almost as much: there the histogram,
    // which motion within a shot hardly moves, must jump at this picture alone.
    const bool intoMotion = c.histogram >= 0 && after.histogram >= 0 &&
                            c.histogram >= L[kSceneRatio] * histAround &&
                            c.change >= L[kSceneRatio] * before && c.change >= L[kSceneAfterRatio] * next;
    if (c.change >= L[kSceneChange] && (c.change >= L[kSceneRatio] * around || intoMotion) &&
        (c.histogram < 0 || c.histogram >= L[kSceneHistogram]))
        emit(KXQC_EVENT_SCENE, c.frame, c.frame, c.change, L[kSceneChange], nullptr,
             fmt("change %.1f %%, neighbours up to %.1f %%", 100.0 * c.change, 100.0 * around) +
                 (c.histogram >= 0 ? fmt(", histogram distance %.2f", c.histogram) : std::string()));
}

void EventContext::flashRule(const QCRECORD &r, uint64_t f, bool valid) {
    const Limits &L = limits;
    const uint64_t window = frames(1.0);
    const double mean = r.luma.mean;
    const bool transition = valid && !r.flash.disable &&
                            (r.flash.lumaFlashArea > L[kFlashArea] || r.flash.redFlashArea > L[kFlashArea]);
    if (transition) transitions_.push_back({f, mean >= previousMean_ ? 1 : -1});
    previousMean_ = mean;
    while (!transitions_.empty() && transitions_.front().frame + window <= f) transitions_.pop_front();
    // Flashes in the window: pairs of opposing transitions.
    uint32_t changes = 0;
    for (size_t i = 1; i < transitions_.size(); ++i)
        if (transitions_[i].sign != transitions_[i - 1].sign) ++changes;
    const uint32_t flashes = (changes + 1) / 2;
    if (transition && flashes > L[kFlashPerSecond]) {
        if (!flashOpen_) {
            flashOpen_ = true;
            flashFirst_ = transitions_.front().frame;
            flashPeak_ = 0;
        }
        flashLast_ = f;
        flashPeak_ = std::max(flashPeak_, flashes);
    }
    if (flashOpen_ && f >= flashLast_ + window) {
        emit(KXQC_EVENT_FLASH, flashFirst_, flashLast_, flashPeak_, L[kFlashPerSecond], nullptr,
             fmt("%u flashes in one second (limit %.0f)", flashPeak_, L[kFlashPerSecond]));
        flashOpen_ = false;
    }
}

bool EventContext::pseReady(const KXDraw *cur) {
    if (!cur || (!pse_ && limits[kFlashAnalyser] == 0.0)) return false;
    if (!pseTried_) {
        pseTried_ = true;
        // ITU-R BT.1702 rules; the matrix the surfaces are read with (BT.709 from 720 lines).
        KXPseCoding coding{};
        coding.transfer = KX_PSE_TRANSFER_SDR;
        coding.matrix = cur->height >= 720 ? KX_PSE_MATRIX_BT709 : KX_PSE_MATRIX_BT601;
        pse_.reset(kxPseOpen(nullptr, rateNum_, rateDen_, &coding));
        // The analyser counts its pictures from 0: its ranges are moved to the stream's frames.
        pseBase_ = lastFrame_;
        if (pse_) kxPseSetThreads(pse_.get(), pseThreads(threads_));
    }
    return pse_ != nullptr;
}

void EventContext::drainPse() {
    KXPseRange range;
    while (kxPseNextRange(pse_.get(), &range) == 1) {
        range.first += pseBase_;
        range.last += pseBase_;
        if (range.kind == KX_PSE_KIND_PATTERN) {
            if (range.severity == KX_PSE_SEVERITY_FAILURE)
                emit(KXQC_EVENT_PATTERN, range.first, range.last, range.peak, 0.0, nullptr,
                     fmt("harmful regular pattern on %.0f %% of the screen (ITU-R BT.1702)",
                         100.0 * range.peak));
            continue;
        }
        if (range.severity != KX_PSE_SEVERITY_FAILURE) continue;
        if (range.kind == KX_PSE_KIND_EXTENDED_FLASHING) {
            emit(KXQC_EVENT_FLASH, range.first, range.last, range.peak, 5.0, nullptr,
                 fmt("extended flashing for %.1f s (ITU-R BT.1702 practice: 5 s)", range.peak));
            continue;
        }
        const double flashes = range.peak / 2.0;
        emit(KXQC_EVENT_FLASH, range.first, range.last, flashes, 3.0, nullptr,
             fmt("%s: %.1f flashes in one second (ITU-R BT.1702: more than 3 fail)",
                 range.kind == KX_PSE_KIND_RED_FLASH ? "red flashes" : "luminance flashes", flashes));
    }
}

void EventContext::gamutRule(const QCRECORD &r, uint64_t f, const KXPixel *cur, bool blank,
                             const GamutArea &g) {
    const Limits &L = limits;
    if (!r.rgb.disable && cur && !blank) lastGamutShare = g.fraction;
    KXQCEVENT where{};
    where.whereType = KXQC_WHERE_REGION;
    where.left = g.left;
    where.top = g.top;
    where.width = g.right - g.left;
    where.height = g.bottom - g.top;
    step(KXQC_EVENT_GAMUT, g.fraction > L[kGamutArea], f, g.fraction, L[kGamutArea], 1, 0,
         fmt("R, G or B outside %.0f..%.0f %% on %.2f %% of the picture", 100.0 * L[kGamutLow],
             100.0 * L[kGamutHigh], 100.0 * g.fraction),
         &where);
}

StuckLimits EventContext::stuckLimits() const {
    const Limits &L = limits;
    StuckLimits sl;
    sl.nearLevel = codes(L[kStuckNearLevel]);
    sl.peak = std::max(0, codes(L[kStuckPeak]));
    sl.contrast = codes(L[kStuckContrast]);
    sl.still = codes(L[kStuckStill]);
    sl.aroundChange = L[kStuckAroundChange];
    return sl;
}

Area EventContext::stuckArea(const QCRECORD &r, const KXPixel &cur) const {
    if (r.activeArea.status == 2 && r.activeArea.width > 0 && r.activeArea.height > 0)
        return {r.activeArea.left + 2, r.activeArea.top + 2, r.activeArea.left + r.activeArea.width - 2,
                r.activeArea.top + r.activeArea.height - 2};
    return {0, 0, cur.width, cur.height};
}

void EventContext::stuckRule(uint64_t f, const KXPixel *cur, const KXPixel *prev, bool skip, PixelWork &w) {
    const Limits &L = limits;
    const StuckLimits sl = stuckLimits();
    std::vector<StuckPosition> &candidates = w.candidates;
    // The positions already followed are tested on every frame, found by the search or not.
    const uint64_t hiddenMax = frames(L[kStuckHiddenSeconds]);
    if (cur && prev && !skip)
        for (StuckTrack &t : stuck_.open()) {
            if (std::any_of(candidates.begin(), candidates.end(),
                            [&](const StuckPosition &c) { return c.x == t.x && c.y == t.y; }))
                continue;
            int value = -1;
            const int state =
                stuckAt(*cur, *prev, t.x, t.y, sl, f <= t.last + hiddenMax ? t.level : -1, &value);
            if (state == 2) candidates.push_back({t.x, t.y, true, value});
            if (state == 1) t.stillFrame = f, t.level = value;
            if (state == 3) t.hiddenFrame = f;
        }
    stuck_.add(f, candidates, frames(L[kStuckGapSeconds]), stuckDone_);
}

void EventContext::flushStuck(bool all) {
    if (all) stuck_.finish(stuckDone_);
    const uint64_t need = frames(limits[kStuckSeconds]);
    // Long enough, and seen stuck on enough frames where the picture around it changed.
    auto qualifies = [&](const StuckTrack &t) {
        const uint64_t length = t.length();
        return length >= need &&
               t.hits >= std::max(3.0, std::floor(static_cast<double>(length) * limits[kStuckChangingShare]));
    };
    std::vector<StuckTrack> done;
    for (const StuckTrack &t : stuckDone_)
        if (qualifies(t)) done.push_back(t);
    if (done.empty()) {
        stuckDone_.clear();
        return;
    }
    // Wait while a qualifying track that overlaps them is still open: one event per episode.
    uint64_t last = 0;
    for (const StuckTrack &t : done) last = std::max(last, t.last);
    for (const StuckTrack &t : stuck_.open())
        if (t.first <= last && t.length() >= need / 2) return;
    stuckDone_.clear();
    // One event per episode: tracks that overlap in time (gaps up to stuck.gapSeconds) join.
    std::sort(done.begin(), done.end(),
              [](const StuckTrack &a, const StuckTrack &b) { return a.first < b.first; });
    const uint64_t gap = frames(limits[kStuckGapSeconds]);
    for (size_t i = 0; i < done.size();) {
        size_t j = i + 1;
        uint64_t end = done[i].last;
        while (j < done.size() && done[j].first <= end + gap + 1) end = std::max(end, done[j++].last);
        emitStuck(std::vector<StuckTrack>(done.begin() + static_cast<std::ptrdiff_t>(i),
                                          done.begin() + static_cast<std::ptrdiff_t>(j)));
        i = j;
    }
}

void EventContext::emitStuck(const std::vector<StuckTrack> &done) {
    KXQCEVENT where{};
    where.whereType = KXQC_WHERE_POINTS;
    // A position is a candidate when it did not change since the previous picture: it was
    // already stuck there, so the episode begins one picture before its first candidate.
    uint64_t first = done.front().first, last = 0;
    uint32_t x0 = UINT32_MAX, y0 = UINT32_MAX, x1 = 0, y1 = 0;
    std::string list;
    for (const StuckTrack &t : done) {
        first = std::min(first, t.first);
        last = std::max(last, t.last);
        x0 = std::min(x0, t.x), y0 = std::min(y0, t.y), x1 = std::max(x1, t.x + 1),
        y1 = std::max(y1, t.y + 1);
        if (where.pointCount < KXQC_EVENT_MAX_POINTS) {
            where.points[where.pointCount++] = {t.x, t.y};
            list += fmt(" (%u,%u)", t.x, t.y);
        }
    }
    if (first > 0) --first;
    where.left = x0, where.top = y0, where.width = x1 - x0, where.height = y1 - y0;
    const double seconds = static_cast<double>(last - first + 1) / fps_;
    emit(KXQC_EVENT_STUCK, first, last, seconds, limits[kStuckSeconds], &where,
         fmt("%zu pixel%s stuck for %.1f s:", done.size(), done.size() == 1 ? "" : "s", seconds) + list);
}

std::vector<LineStreak> EventContext::streaks(const QCRECORD &r, const KXPixel &cur,
                                              const KXPixel &prev) const {
    // Away from the picture's top and bottom edges (a 48th of the height), where coding edges and
    // half lines give streaks of their own.
    const uint32_t margin = std::max(2u, cur.height / 48);
    const uint32_t top = (r.activeArea.status == 2 ? r.activeArea.top : 0) + margin;
    const uint32_t bottom =
        (r.activeArea.status == 2 ? r.activeArea.top + r.activeArea.height : cur.height) - margin;
    return lineStreaks(cur, &prev, top, bottom, limits[kDropoutWidth], limits[kDropoutStep], &lumaNow_);
}

void EventContext::dropoutRule(const QCRECORD &r, uint64_t f, const KXPixel *cur, const KXPixel *prev,
                               bool skip, const PixelWork &w) {
    const Limits &L = limits;
    KXQCEVENT where{};
    bool on = false;
    double value = 0;
    std::string detail;
    if (cur && prev && !skip) {
        const std::vector<LineStreak> &s = w.streaks;
        // Streaks two lines apart are combing or a striped object, not a dropout.
        std::vector<LineStreak> kept;
        for (const LineStreak &a : s) {
            bool striped = false;
            for (const LineStreak &b : s)
                if (&a != &b && (b.top + 2 == a.top || a.top + 2 == b.top)) striped = true;
            if (!striped) kept.push_back(a);
        }
        if (!kept.empty() && kept.size() <= 4) {
            on = true;
            where.whereType = KXQC_WHERE_LINES;
            uint32_t y0 = UINT32_MAX, y1 = 0, x0 = UINT32_MAX, x1 = 0;
            for (const LineStreak &a : kept) {
                y0 = std::min(y0, a.top), y1 = std::max(y1, a.top + a.lines);
                x0 = std::min(x0, a.left), x1 = std::max(x1, a.left + a.width);
                value = std::max(value, a.step);
            }
            where.top = y0, where.height = y1 - y0, where.left = x0, where.width = x1 - x0;
            const LineStreak &a = kept.front();
            detail = fmt("line%s %u%s, columns %u-%u, step %.0f %%", a.lines > 1 ? "s" : "", a.top,
                         a.lines > 1 ? fmt("-%u", a.top + 1).c_str() : "", a.left, a.left + a.width - 1,
                         100.0 * a.step);
            if (kept.size() > 1) detail += fmt(" (+%zu more)", kept.size() - 1);
        }
    } else if (!cur && !skip && r.lineDropouts.status == 2) {
        on = true;
        value = static_cast<double>(r.lineDropouts.count);
        detail = fmt("%u dropout lines across the picture", r.lineDropouts.count);
    }
    step(KXQC_EVENT_DROPOUT, on, f, value, cur ? L[kDropoutStep] : 0.0, 1, 0, detail, on ? &where : nullptr);
}

namespace {

// 3:2 pulldown repeats a field on 2 pictures of every 5.
constexpr uint64_t kPulldownPeriod = 5;

} // namespace

void EventContext::cadenceRule(const QCRECORD &r, uint64_t f, bool blank, bool frozen) {
    const Limits &L = limits;
    // Field-repeat codes of the last cadence.periods periods of pictures that are neither blank nor
    // frozen.
    const size_t window = kPulldownPeriod * static_cast<size_t>(std::clamp(L[kCadencePeriods], 1.0, 1000.0));
    if (!blank && !frozen && r.cadence.status != 0) {
        // A repeated frame is one that did not change (as a frozen picture); slow motion whose
        // fields stay within the record's static limit is not a repeat.
        uint8_t code = static_cast<uint8_t>(r.cadence.fieldRepeat & 3);
        if (code == 3 && r.lumaChange.meanAbsDiff > L[kFrozenChange]) code = 0;
        // With the pictures, a repeated field must show the repeat's signature: it changes by
        // coding noise only, while the other field changes clearly. Slow motion changes both
        // fields alike and never passes.
        if (code != 3 && std::isfinite(fields_.topChange)) {
            const double top = fields_.topChange, bottom = fields_.bottomChange;
            auto repeated = [&L](double still, double other) {
                return other >= L[kCadenceRepeatRatio] * still && other >= still + L[kCadenceRepeatMargin];
            };
            code = repeated(top, bottom) ? 1 : repeated(bottom, top) ? 2 : 0;
        }
        repeats_.push_back({f, code});
        while (repeats_.size() > window) repeats_.pop_front();
    }
    uint32_t fields = 0, whole = 0;
    for (const auto &[frame, c] : repeats_) fields += c == 1 || c == 2, whole += c == 3;
    const uint32_t n = static_cast<uint32_t>(repeats_.size());
    // 3:2 pulldown: field repeats on two phases of the 5-picture period, on cadence.repeatShare of
    // the pictures of those phases in the window, and nowhere else.
    bool pulldown = false;
    const double phasePictures = 2.0 * static_cast<double>(window / kPulldownPeriod);
    if (n == window && fields > 0 && fields >= L[kCadenceRepeatShare] * phasePictures) {
        std::array<uint32_t, kPulldownPeriod> phase{};
        for (const auto &[frame, c] : repeats_)
            if (c == 1 || c == 2) ++phase[frame % kPulldownPeriod];
        uint32_t used = 0;
        for (uint32_t p : phase) used += p > 0;
        pulldown = used == 2;
    }
    std::string what;
    if (expectedCadence_ != 0) {
        if (r.cadence.cadence == 4) what = "differs from the expected cadence";
    } else if (pulldown) {
        what = "3:2 pulldown (repeated fields)";
    } else if (3 * n >= 2 * window && whole >= n / 4 && whole <= 3 * n / 4) {
        what = "repeated frames";
    }
    pulldown_ = what.rfind("3:2", 0) == 0;
    const bool on = !what.empty() && !blank && !frozen;
    Run &run = runs_[KXQC_EVENT_CADENCE];
    const bool starts = on && (!run.active || run.detail != what);
    step(KXQC_EVENT_CADENCE, on, f, static_cast<double>(std::max(fields, whole)), 0.0,
         frames(L[kCadenceSeconds]), frames(L[kCadenceGapSeconds]), what, nullptr,
         what.empty() ? std::string(" ") : what);
    // The pattern shows over the window: the cadence began with its first repeat in the window
    // and lasts to its latest repeat (the window keeps seeing it for a while after it ended).
    if (run.active && on) {
        const bool fieldRepeats = what.rfind("3:2", 0) == 0;
        auto repeat = [&](uint8_t c) { return fieldRepeats ? c == 1 || c == 2 : c == 3; };
        for (const auto &[frame, c] : repeats_)
            if (repeat(c)) {
                if (starts) run.first = std::min(run.first, frame);
                break;
            }
        for (auto it = repeats_.rbegin(); it != repeats_.rend(); ++it)
            if (repeat(it->second)) {
                if (it->first >= run.first) run.last = it->first;
                break;
            }
    }
}

bool EventContext::fieldEvidenceWindow() {
    const uint64_t f = lastFrame_, recent = frames(limits[kFieldOrderEvidenceSeconds]),
                   window = frames(limits[kFieldOrderClearSeconds]);
    if (std::isfinite(fields_.order)) evidence_.push_back({f, fields_.order});
    while (!evidence_.empty() && evidence_.front().first + window <= f) evidence_.pop_front();
    // Only pictures with motion between the fields tell the order; on still content the evidence
    // is noise about 0 and says nothing either way. This frame must lean clearly one way, as most
    // of the clear frames of the last 0.5 s do, and at least 3 clear frames lie in the last second
    // (slow motion may move between the fields only every few frames).
    const double limit = limits[kFieldOrderEvidence];
    const double own = !evidence_.empty() && evidence_.back().first == f ? evidence_.back().second : 0.0;
    if (std::fabs(own) < limit) return false;
    uint32_t clear = 0, same = 0, recentClear = 0;
    for (const auto &[frame, e] : evidence_) {
        if (std::fabs(e) < limit) continue;
        ++clear;
        if (frame + recent > f) ++recentClear, same += e * own > 0;
    }
    return clear >= limits[kFieldOrderClearFrames] && same >= limits[kFieldOrderClearAgree] * recentClear;
}

void EventContext::finishFieldOrder() {
    // Where the record did not decide an interlaced order (slow motion looks progressive to it;
    // it does not judge pulldown pictures), the pictures' own field evidence over 0.5 s does.
    if (expectedOrder_ == 0) {
        const size_t n = orderEvidence_.size(), half = frames(limits[kFieldOrderEvidenceSeconds]) / 2,
                     wide = frames(limits[kFieldOrderClearSeconds]) / 2;
        for (size_t i = 0; i < n; ++i) {
            double sum = 0;
            size_t count = 0;
            for (size_t j = i > half ? i - half : 0; j <= std::min(n - 1, i + half); ++j)
                if (std::isfinite(orderEvidence_[j])) sum += orderEvidence_[j], ++count;
            if (count == 0 || count < half || (orders_[i] >= 2 && !orderPulldown_[i])) continue;
            const double mean = sum / static_cast<double>(count), limit = limits[kFieldOrderEvidence];
            // Clear frames of [from, to] leaning as `sign`: at least one besides this one, 80 %.
            auto agree = [&](size_t from, size_t to, double sign) {
                uint32_t same = 0, all = 0;
                for (size_t j = from; j <= std::min(n - 1, to); ++j)
                    if (std::fabs(orderEvidence_[j]) >= limit) ++all, same += orderEvidence_[j] * sign > 0;
                return all >= 2 && same >= limits[kFieldOrderClearAgree] * all;
            };
            const double own = orderEvidence_[i];
            int lean = 0;
            // A clear frame keeps its own lean where the frames on one side of it agree: at a
            // change of order a window around it mixes both orders.
            if (std::fabs(own) >= limit &&
                (agree(i > half ? i - half : 0, i, own) || agree(i, i + half, own)))
                lean = own > 0 ? 1 : -1;
            if (lean == 0) lean = std::fabs(mean) >= limit ? (mean > 0 ? 1 : -1) : 0;
            if (lean == 0) {
                // Motion between the fields on a few frames only: the clear frames of the
                // surrounding second vote.
                uint32_t up = 0, down = 0;
                for (size_t j = i > wide ? i - wide : 0; j <= std::min(n - 1, i + wide); ++j)
                    if (std::fabs(orderEvidence_[j]) >= limit) ++(orderEvidence_[j] > 0 ? up : down);
                if (up + down >= limits[kFieldOrderClearFrames] &&
                    std::max(up, down) >= limits[kFieldOrderClearAgree] * (up + down))
                    lean = up > down ? 1 : -1;
            }
            if (lean == 0) continue;
            orders_[i] = lean > 0 ? 3 : 2;
            orderPulldown_[i] = 0;
        }
    }
    // The usual decided order (undecided pictures count as progressive). A stream with a fair
    // share of interlaced pictures is interlaced: its usual order is the commoner interlaced one,
    // and its progressive-looking pictures (still content) do not change the order.
    std::array<uint64_t, 4> counts{};
    for (uint8_t o : orders_) ++counts[o == 0 ? 1 : o];
    uint8_t usual = 1;
    for (uint8_t o = 1; o < 4; ++o)
        if (counts[o] > counts[usual]) usual = o;
    if (usual == 1 && 4 * (counts[2] + counts[3]) >= counts[1] + counts[2] + counts[3])
        usual = counts[3] > counts[2] ? 3 : 2;
    static const char *names[4] = {"undecided", "progressive", "top field first", "bottom field first"};
    const uint64_t need = frames(limits[kFieldOrderSeconds]), gap = frames(limits[kFieldOrderGapSeconds]);
    for (size_t i = 0; i < orders_.size(); ++i) {
        const uint8_t o = orders_[i];
        // Undecided pictures and those of a pulldown cadence neither start nor end a stretch.
        if ((expectedOrder_ == 0 && o == 0) || orderPulldown_[i]) continue;
        // Against an expected interlaced order, progressive-looking pictures (still content) are
        // not a change of field order.
        const bool differs = expectedOrder_ != 0 ? orderMismatch_[i] != 0 && !(expectedOrder_ >= 2 && o == 1)
                                                 : o != usual && !(usual >= 2 && o == 1);
        step(KXQC_EVENT_FIELDORDER, differs, orderFrames_[i], 1.0, 0.0, need, gap,
             std::string(names[o]) + (expectedOrder_ ? "" : std::string(" (usual: ") + names[usual] + ")"));
    }
    close(KXQC_EVENT_FIELDORDER, 0.0, need);
}

void EventContext::closeAllRuns() {
    for (uint32_t k = 0; k < KXQC_EVENT_KIND_COUNT; ++k)
        if (k != KXQC_EVENT_FIELDORDER) close(k, runLimit_[k], runMin_[k]);
}

void EventContext::addFileEvent(uint32_t kind, uint64_t frame, const char *detail) {
    emit(kind, frame, frame, 0.0, 0.0, nullptr, detail ? detail : "");
}

void EventContext::finish() {
    if (finished_) return;
    finished_ = true;
    if (strict_) {
        for (const StrictEvent &e : strictRules_->finish())
            emit(e.kind, e.first, e.last, 0.0, 0.0, nullptr, e.detail);
    } else {
        // The last scene candidate has no successor: judge it against its predecessors.
        if (!changes_.empty()) {
            const Change last = changes_.back();
            sceneRule(0.0, false, true, last.frame + 1, -1, last.borders);
        }
        if (pse_) {
            kxPseFinish(pse_.get());
            drainPse();
        }
        if (flashOpen_)
            emit(KXQC_EVENT_FLASH, flashFirst_, flashLast_, flashPeak_, limits[kFlashPerSecond], nullptr,
                 fmt("%u flashes in one second (limit %.0f)", flashPeak_, limits[kFlashPerSecond]));
        flashOpen_ = false;
        closeAllRuns();
        flushStuck(true);
        finishFieldOrder();
    }
    std::stable_sort(ready_.begin(), ready_.end(), [](const KXQCEVENT &a, const KXQCEVENT &b) {
        return a.firstFrame != b.firstFrame ? a.firstFrame < b.firstFrame : a.kind < b.kind;
    });
}

bool EventContext::next(KXQCEVENT &out) {
    if (ready_.empty()) return false;
    out = ready_.front();
    ready_.pop_front();
    return true;
}

} // namespace kxv::qcev

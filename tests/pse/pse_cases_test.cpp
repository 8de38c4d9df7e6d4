// Synthetic sequences with answers worked out from the rule text: full-screen and partial
// flashing at several frequencies, bright and dark pairs of states, saturated red, a slow fade,
// long flashing in the 2-3 Hz band, HDR (PQ, HLG) states, and striped patterns, at every frame
// rate of the table. The expected verdict of each case comes from expectFlash/expectPattern below,
// which apply the published limits to the states' display light computed here independently.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

#include "pse_frames.h"

using namespace psetest;

namespace {

struct Rate {
    uint32_t num, den;
    const char *name;
};
const Rate kRates[] = {{25, 1, "25"},          {30000, 1001, "29_97"},  {50, 1, "50"},
                       {60000, 1001, "59_94"}, {24000, 1001, "23_976"}, {5, 1, "5"}};

// Display light of a state as the rule set sees it, computed from the standards' formulas.
struct Light {
    double luminance; // rule units: cd/m2 (ITU) or relative (WCAG)
    double r, g, b;   // display-linear, 0..1 of the display peak
};

Light lightOf(const Rgb &c, const KXPseRules &rules, const KXPseCoding &coding) {
    const Weights w = weightsOf(coding.matrix);
    auto lin = [&](double v) {
        switch (coding.transfer) {
        case KX_PSE_TRANSFER_PQ: {
            const double m1 = 0.1593017578125, m2 = 78.84375, c1 = 0.8359375, c2 = 18.8515625, c3 = 18.6875;
            const double p = std::pow(v, 1 / m2);
            return std::min(1.0,
                            10000 * std::pow(std::max(p - c1, 0.0) / (c2 - c3 * p), 1 / m1) / coding.peak);
        }
        default:
            return rules.sdrCurve == KX_PSE_CURVE_SRGB
                       ? (v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4))
                       : std::pow(v, 2.4);
        }
    };
    Light l{};
    if (coding.transfer == KX_PSE_TRANSFER_HLG) {
        // Only greys are used with HLG: the displayed luminance of the grey.
        const double cd = hlgGreyLight(c.r, coding.peak);
        l.r = l.g = l.b = cd / coding.peak;
    } else {
        l.r = lin(c.r);
        l.g = lin(c.g);
        l.b = lin(c.b);
    }
    const double rel = w.kr * l.r + (1 - w.kr - w.kb) * l.g + w.kb * l.b;
    const double peak = coding.transfer == KX_PSE_TRANSFER_SDR ? rules.sdrWhite : coding.peak;
    l.luminance = rules.relative ? rel : rel * peak;
    return l;
}

struct Expectation {
    int32_t verdict;
    std::set<uint32_t> failures, warnings;
};

// The flashing rules: a flash is a pair of opposing changes of flashDelta or more with the darker
// state below darkLimit (or a change of the red value of more than redDelta with saturated red
// in either state); flashing over more than areaLimit of the screen fails at more than maxFlashes
// per second; at extendedMinFlashes to maxFlashes per second it fails after extendedSeconds and
// warns before.
Expectation expectFlash(const Light &a, const Light &b, const KXPseRules &r, double hz, double seconds,
                        double area) {
    Expectation e{KX_PSE_PASS, {}, {}};
    const bool lum = std::fabs(a.luminance - b.luminance) >= r.flashDelta &&
                     std::min(a.luminance, b.luminance) < r.darkLimit;
    auto redValue = [&](const Light &l) { return std::max(0.0, l.r - l.g - l.b) * r.redScale; };
    auto saturated = [&](const Light &l) {
        return l.r + l.g + l.b > 0 && l.r >= r.redSaturation * (l.r + l.g + l.b);
    };
    const bool red = std::fabs(redValue(a) - redValue(b)) > r.redDelta && (saturated(a) || saturated(b));
    if (!(lum || red) || !(area > r.areaLimit)) return e;
    if (hz > r.maxFlashes) {
        if (lum) e.failures.insert(KX_PSE_KIND_LUMINANCE_FLASH);
        if (red) e.failures.insert(KX_PSE_KIND_RED_FLASH);
    } else if (hz >= r.extendedMinFlashes) {
        (seconds > r.extendedSeconds ? e.failures : e.warnings).insert(KX_PSE_KIND_EXTENDED_FLASHING);
    }
    e.verdict =
        !e.failures.empty() ? KX_PSE_FAIL : (!e.warnings.empty() ? KX_PSE_PASS_WITH_WARNING : KX_PSE_PASS);
    return e;
}

struct FlashCase {
    const char *name;
    uint32_t rules;
    uint32_t transfer;
    double peak;
    double hz, seconds, area;
    // The two states for a rule set (signals depend on the display curve of the rule set).
    std::function<void(const KXPseRules &, Rgb &, Rgb &)> states;
};

void blackWhite(const KXPseRules &, Rgb &a, Rgb &b) {
    a = grey(0);
    b = grey(1);
}
// Greys of the given display light in rule units (SDR).
auto greys(double la, double lb) {
    return [la, lb](const KXPseRules &r, Rgb &a, Rgb &b) {
        auto sig = [&](double l) {
            return r.sdrCurve == KX_PSE_CURVE_SRGB ? srgbSignal(l) : bt1886Signal(l, r.sdrWhite);
        };
        a = grey(sig(la));
        b = grey(sig(lb));
    };
}
// Red of linear value `red` against the grey of the same luminance.
auto redAgainstGrey(double red) {
    return [red](const KXPseRules &r, Rgb &a, Rgb &b) {
        auto sig = [&](double l) {
            return r.sdrCurve == KX_PSE_CURVE_SRGB ? srgbSignal(l) : std::pow(l, 1 / 2.4);
        };
        a = grey(sig(0.2126 * red));
        b = {sig(red), 0, 0};
    };
}
auto pqGreys(double cdA, double cdB) {
    return [cdA, cdB](const KXPseRules &, Rgb &a, Rgb &b) {
        a = grey(pqSignal(cdA));
        b = grey(pqSignal(cdB));
    };
}
auto signals(double sa, double sb) {
    return [sa, sb](const KXPseRules &, Rgb &a, Rgb &b) {
        a = grey(sa);
        b = grey(sb);
    };
}

const uint32_t I = KX_PSE_RULES_ITU, W = KX_PSE_RULES_WCAG;
const uint32_t SDR = KX_PSE_TRANSFER_SDR, PQ = KX_PSE_TRANSFER_PQ, HLG = KX_PSE_TRANSFER_HLG;

const FlashCase kFlashCases[] = {
    {"itu_2Hz", I, SDR, 0, 2, 3, 1, blackWhite},
    {"itu_3Hz", I, SDR, 0, 3, 3, 1, blackWhite},
    {"itu_4Hz", I, SDR, 0, 4, 3, 1, blackWhite},
    {"itu_10Hz", I, SDR, 0, 10, 3, 1, blackWhite},
    {"wcag_2Hz", W, SDR, 0, 2, 3, 1, blackWhite},
    {"wcag_3Hz", W, SDR, 0, 3, 3, 1, blackWhite},
    {"wcag_4Hz", W, SDR, 0, 4, 3, 1, blackWhite},
    {"wcag_10Hz", W, SDR, 0, 10, 3, 1, blackWhite},
    {"itu_4Hz_area20", I, SDR, 0, 4, 3, 0.2, blackWhite},
    {"itu_4Hz_area30", I, SDR, 0, 4, 3, 0.3, blackWhite},
    {"wcag_4Hz_area20", W, SDR, 0, 4, 3, 0.2, blackWhite},
    {"wcag_4Hz_area30", W, SDR, 0, 4, 3, 0.3, blackWhite},
    {"itu_4Hz_bright_170_200", I, SDR, 0, 4, 3, 1, greys(170, 200)},
    {"itu_4Hz_bright_140_200", I, SDR, 0, 4, 3, 1, greys(140, 200)},
    {"itu_4Hz_small_step_0_15", I, SDR, 0, 4, 3, 1, greys(0, 15)},
    {"wcag_4Hz_bright_085_100", W, SDR, 0, 4, 3, 1, greys(0.85, 1.0)},
    {"wcag_4Hz_bright_070_100", W, SDR, 0, 4, 3, 1, greys(0.70, 1.0)},
    {"itu_4Hz_saturated_red", I, SDR, 0, 4, 3, 1, redAgainstGrey(1.0)},
    {"wcag_4Hz_saturated_red", W, SDR, 0, 4, 3, 1, redAgainstGrey(1.0)},
    {"itu_4Hz_dark_red", I, SDR, 0, 4, 3, 1, redAgainstGrey(0.05)},
    {"itu_2_5Hz_4s", I, SDR, 0, 2.5, 4, 1, blackWhite},
    {"itu_2_5Hz_6s", I, SDR, 0, 2.5, 6, 1, blackWhite},
    {"wcag_2_5Hz_4s", W, SDR, 0, 2.5, 4, 1, blackWhite},
    {"wcag_2_5Hz_6s", W, SDR, 0, 2.5, 6, 1, blackWhite},
    {"itu_pq_0_100", I, PQ, 4000, 4, 3, 1, pqGreys(0, 100)},
    {"wcag_pq_0_100", W, PQ, 4000, 4, 3, 1, pqGreys(0, 100)},
    {"itu_pq_0_1000", I, PQ, 4000, 4, 3, 1, pqGreys(0, 1000)},
    {"wcag_pq_0_1000", W, PQ, 4000, 4, 3, 1, pqGreys(0, 1000)},
    {"itu_pq_200_1000", I, PQ, 4000, 4, 3, 1, pqGreys(200, 1000)},
    {"wcag_pq_200_1000", W, PQ, 4000, 4, 3, 1, pqGreys(200, 1000)},
    {"itu_hlg_060_075", I, HLG, 1000, 4, 3, 1, signals(0.60, 0.75)},
    {"itu_hlg_080_095", I, HLG, 1000, 4, 3, 1, signals(0.80, 0.95)},
};

constexpr uint32_t kW = 96, kH = 54;

struct Param {
    size_t caseIndex;
    size_t rateIndex;
};

std::vector<Param> flashParams() {
    std::vector<Param> out;
    for (size_t c = 0; c < std::size(kFlashCases); ++c)
        for (size_t r = 0; r < std::size(kRates); ++r) {
            const double fps = double(kRates[r].num) / kRates[r].den;
            if (2 * kFlashCases[c].hz <= fps) out.push_back({c, r}); // the flashing can be shown
        }
    return out;
}

std::string paramName(const testing::TestParamInfo<Param> &info) {
    return std::string(kFlashCases[info.param.caseIndex].name) + "_at_" + kRates[info.param.rateIndex].name;
}

class FlashCases : public testing::TestWithParam<Param> {};

TEST_P(FlashCases, VerdictFollowsTheRuleText) {
    const FlashCase &fc = kFlashCases[GetParam().caseIndex];
    const Rate &rate = kRates[GetParam().rateIndex];
    const KXPseRules rules = preset(fc.rules);
    KXPseCoding coding = sdr709();
    if (fc.transfer != SDR) coding = {fc.transfer, KX_PSE_MATRIX_BT2020, 0, 0, fc.peak};
    Rgb a, b;
    fc.states(rules, a, b);
    const Expectation want =
        expectFlash(lightOf(a, rules, coding), lightOf(b, rules, coding), rules, fc.hz, fc.seconds, fc.area);

    // State of frame i: the parity of the transitions (2 x hz per second) up to its time.
    const uint64_t transitionsPerSecond = static_cast<uint64_t>(std::lround(2 * fc.hz));
    const double fps = double(rate.num) / rate.den;
    const uint64_t flashing = static_cast<uint64_t>(std::lround(fc.seconds * fps));
    const uint64_t total = flashing + static_cast<uint64_t>(std::ceil(fps));
    const uint32_t regionWidth = static_cast<uint32_t>(std::lround(fc.area * kW));
    const RunResult got =
        runSequence(rules, rate.num, rate.den, coding, kW, kH, total, [&](uint64_t i, Picture &p) {
            const bool second = i < flashing && (i * transitionsPerSecond * rate.den / rate.num) % 2 == 1;
            p.fill(a);
            if (second) p.fillRect(0, 0, regionWidth, kH, b);
        });

    ASSERT_EQ(got.frames.size(), total);
    EXPECT_EQ(got.verdict, want.verdict);
    std::set<uint32_t> failures, warnings;
    for (const auto &r : got.failures) failures.insert(r.kind);
    for (const auto &r : got.warnings) warnings.insert(r.kind);
    EXPECT_EQ(failures, want.failures);
    EXPECT_EQ(warnings, want.warnings);
    // Failures lie within the flashing: from within its first second to its last transition.
    for (const auto &r : got.failures) {
        EXPECT_LE(r.first, r.last);
        EXPECT_LE(r.first, static_cast<uint64_t>(std::ceil(fps)));
        EXPECT_LE(r.last, flashing);
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, FlashCases, testing::ValuesIn(flashParams()), paramName);

// A fade from black to white over two seconds is one transition, never a flash.
class FadeCases : public testing::TestWithParam<size_t> {};

TEST_P(FadeCases, SlowFadeIsOneTransition) {
    const Rate &rate = kRates[GetParam()];
    const double fps = double(rate.num) / rate.den;
    const uint64_t fade = static_cast<uint64_t>(std::lround(2 * fps));
    for (uint32_t which : {I, W}) {
        const RunResult got =
            runSequence(preset(which), rate.num, rate.den, sdr709(), kW, kH, fade + uint64_t(fps),
                        [&](uint64_t i, Picture &p) { p.fill(grey(std::min(1.0, double(i) / fade))); });
        EXPECT_EQ(got.verdict, KX_PSE_PASS);
        uint32_t most = 0;
        for (const auto &f : got.frames) most = std::max(most, f.transitions);
        EXPECT_EQ(most, 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, FadeCases, testing::Range<size_t>(0, std::size(kRates)),
                         [](const testing::TestParamInfo<size_t> &i) {
                             return std::string(kRates[i.param].name);
                         });

// The area rule takes the flashes that occur concurrently: regions flashing one after another
// are not one flashing area however large they are together, regions flashing in step are.
// Each region is a fifth of the screen (under the quarter) and flashes 4 times within half a
// second at 50 fps (a transition every 3 frames).
struct ConcurrencyCase {
    const char *name;
    uint32_t regions; // fifths of the screen, from the left
    bool inStep;      // all regions flash together, else one after another
    int32_t verdict;  // from the rule text: the concurrently flashing share against the quarter
};

const ConcurrencyCase kConcurrencyCases[] = {
    {"one_region", 1, false, KX_PSE_PASS},           // 20 %: under the quarter
    {"two_regions_in_turn", 2, false, KX_PSE_PASS},  // 20 % at any time, 40 % in all
    {"four_regions_in_turn", 4, false, KX_PSE_PASS}, // 20 % at any time, 80 % in all
    {"two_regions_in_step", 2, true, KX_PSE_FAIL},   // 40 % concurrently
};

class ConcurrencyCases : public testing::TestWithParam<ConcurrencyCase> {};

TEST_P(ConcurrencyCases, AreaIsTheConcurrentFlashing) {
    const ConcurrencyCase &cc = GetParam();
    constexpr uint64_t burst = 24; // frames of one region's flashing: 8 transitions
    const uint64_t total = cc.inStep ? burst + 50 : cc.regions * burst + 50;
    for (uint32_t which : {I, W}) {
        const RunResult got =
            runSequence(preset(which), 50, 1, sdr709(), 100, 50, total, [&](uint64_t i, Picture &p) {
                p.fill(grey(0));
                for (uint32_t k = 0; k < cc.regions; ++k) {
                    const uint64_t start = cc.inStep ? 0 : k * burst;
                    if (i < start || i >= start + burst) continue;
                    if (((i - start) / 3) % 2 == 0) p.fillRect(k * 20, 0, (k + 1) * 20, 50, grey(1));
                }
            });
        EXPECT_EQ(got.verdict, cc.verdict) << (which == I ? "itu" : "wcag");
        EXPECT_EQ(got.hasFailure(KX_PSE_KIND_LUMINANCE_FLASH), cc.verdict == KX_PSE_FAIL);
    }
}

INSTANTIATE_TEST_SUITE_P(Regions, ConcurrencyCases, testing::ValuesIn(kConcurrencyCases),
                         [](const testing::TestParamInfo<ConcurrencyCase> &i) {
                             return std::string(i.param.name);
                         });

// Regular patterns (ITU rules): more than five light-dark pairs, contrast of 20 cd/m2 or more with
// the darker bars below 160 cd/m2, over more than 40 % of the screen when stationary or 25 % when
// they change direction, oscillate, flash or reverse, held 0.5 s or longer; stripes that flow
// smoothly across the screen in one direction are exempt. WCAG has no pattern criterion.
enum class Motion {
    Still,      // stationary
    Jumps,      // shifted by half a stripe every quarter second, still in between
    Flows,      // shifted by one pixel every frame, always the same way
    Oscillates, // shifted by one pixel one way and back at alternate frames
    Reverses,   // light and dark swap every quarter second
};

struct PatternCase {
    const char *name;
    uint32_t pairs;
    double darkCd, lightCd;
    double area; // share of the screen width the stripes cover
    Motion motion;
    double seconds; // how long they are shown
};

const PatternCase kPatternCases[] = {
    {"pairs5_full", 5, 0, 200, 1.0, Motion::Still, 2},
    {"pairs8_full", 8, 0, 200, 1.0, Motion::Still, 2},
    {"pairs8_low_contrast", 8, 100, 110, 1.0, Motion::Still, 2},
    {"pairs8_bright_bars", 8, 170, 200, 1.0, Motion::Still, 2},
    {"pairs8_static_30pc", 8, 0, 200, 0.3, Motion::Still, 2},
    {"pairs8_jumping_30pc", 8, 0, 200, 0.3, Motion::Jumps, 2},
    {"pairs8_oscillating_30pc", 8, 0, 200, 0.3, Motion::Oscillates, 2},
    {"pairs8_reversing_30pc", 8, 0, 200, 0.3, Motion::Reverses, 2},
    {"pairs8_flowing_30pc", 8, 0, 200, 0.3, Motion::Flows, 2},
    {"pairs8_flowing_full", 8, 0, 200, 1.0, Motion::Flows, 2},
    {"pairs8_static_50pc", 8, 0, 200, 0.5, Motion::Still, 2},
    {"pairs8_brief", 8, 0, 200, 1.0, Motion::Still, 0.3},
};

bool expectPattern(const PatternCase &pc, const KXPseRules &r) {
    if (!r.patternEnabled) return false;
    const bool harmful =
        pc.pairs > r.patternPairs && pc.lightCd - pc.darkCd >= r.patternDelta && pc.darkCd < r.patternDark;
    if (pc.motion == Motion::Flows) return false;
    const double limit = pc.motion == Motion::Still ? r.patternAreaStatic : r.patternAreaChanging;
    return harmful && pc.area > limit && pc.seconds >= r.patternSeconds;
}
struct PatternParam {
    size_t caseIndex, rateIndex;
};

class PatternCases : public testing::TestWithParam<PatternParam> {};

TEST_P(PatternCases, VerdictFollowsTheRuleText) {
    const PatternCase &pc = kPatternCases[GetParam().caseIndex];
    const Rate &rate = kRates[GetParam().rateIndex];
    const double fps = double(rate.num) / rate.den;
    const uint64_t shown = static_cast<uint64_t>(std::lround(pc.seconds * fps));
    constexpr uint32_t w = 160, h = 90;
    const uint32_t region = static_cast<uint32_t>(std::lround(pc.area * w));
    for (uint32_t which : {I, W}) {
        const KXPseRules rules = preset(which);
        // Display light in cd/m2 on the ITU display; for WCAG the same signals are used.
        const Rgb dark = grey(bt1886Signal(pc.darkCd)), light = grey(bt1886Signal(pc.lightCd));
        Picture stripes(region, h);
        const RunResult got = runSequence(
            rules, rate.num, rate.den, sdr709(), w, h, shown + uint64_t(fps), [&](uint64_t i, Picture &p) {
                p.fill(grey(0));
                if (i >= shown) return;
                const uint32_t stripe = region / (2 * pc.pairs);
                const uint32_t steps = uint32_t(i * 4 * rate.den / rate.num); // quarter seconds
                uint32_t shift = 0;
                bool swap = false;
                switch (pc.motion) {
                case Motion::Still:
                    break;
                case Motion::Jumps:
                    shift = (steps * stripe / 2) % (2 * stripe);
                    break;
                case Motion::Flows:
                    shift = uint32_t(i % (2 * stripe));
                    break;
                case Motion::Oscillates:
                    shift = uint32_t(i % 2);
                    break;
                case Motion::Reverses:
                    swap = steps % 2 == 1;
                    break;
                }
                for (uint32_t x = 0; x < region; ++x) {
                    const bool isLight = (((x + 2 * stripe - shift) / stripe) % 2 == 0) != swap;
                    p.fillRect(x, 0, x + 1, h, isLight ? light : dark);
                }
            });
        const bool want = expectPattern(pc, rules) && which == I;
        EXPECT_EQ(got.hasFailure(KX_PSE_KIND_PATTERN), want) << (which == I ? "itu" : "wcag");
        // Stripes that reverse every quarter second also flash twice a second over their area.
        int32_t flash = KX_PSE_PASS;
        if (pc.motion == Motion::Reverses)
            flash = expectFlash(lightOf(dark, rules, sdr709()), lightOf(light, rules, sdr709()), rules, 2,
                                pc.seconds, pc.area)
                        .verdict;
        EXPECT_EQ(got.verdict, want ? KX_PSE_FAIL : flash) << (which == I ? "itu" : "wcag");
    }
}

std::vector<PatternParam> patternParams() {
    std::vector<PatternParam> out;
    for (size_t c = 0; c < std::size(kPatternCases); ++c)
        for (size_t r = 0; r < std::size(kRates); ++r) out.push_back({c, r});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Rates, PatternCases, testing::ValuesIn(patternParams()),
                         [](const testing::TestParamInfo<PatternParam> &i) {
                             return std::string(kPatternCases[i.param.caseIndex].name) + "_at_" +
                                    kRates[i.param.rateIndex].name;
                         });

} // namespace

namespace {

// On a coarse grid (cells of 3 pixels, sampled every other pixel) flows of a fraction of a cell
// or more than a cell per frame are flows in one direction, exempt; the same stripes held still
// fail.
TEST(PatternFlow, FlowOnACoarseGridIsExempt) {
    constexpr uint32_t w = 1440, h = 270, stripe = 90; // 8 pairs across
    const Rgb dark = grey(0), light = grey(1);
    for (const uint32_t speed : {0u, 2u, 4u, 7u}) { // pixels per frame
        const RunResult got = runSequence(preset(I), 25, 1, sdr709(), w, h, 40, [&](uint64_t i, Picture &p) {
            const uint32_t shift = uint32_t(i * speed % (2 * stripe));
            for (uint32_t x = 0; x < w; ++x)
                p.fillRect(x, 0, x + 1, h, ((x + 2 * stripe - shift) / stripe) % 2 == 0 ? light : dark);
        });
        EXPECT_EQ(got.hasFailure(KX_PSE_KIND_PATTERN), speed == 0) << speed << " pixels per frame";
    }
}

} // namespace

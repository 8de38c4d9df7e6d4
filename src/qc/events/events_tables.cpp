#include "qc/events/events_tables.h"

#include <cstring>

namespace kxv::qcev {

namespace {

constexpr std::array<KindInfo, KXQC_EVENT_KIND_COUNT> kKinds = {{
    {"bars", "colour bars", KXQC_SEVERITY_WARNING},
    {"black", "black", KXQC_SEVERITY_FAILURE},
    {"white", "white", KXQC_SEVERITY_FAILURE},
    {"frozen", "frozen", KXQC_SEVERITY_FAILURE},
    {"scene", "scene change", KXQC_SEVERITY_WARNING},
    {"flash", "flash risk", KXQC_SEVERITY_FAILURE},
    {"pattern", "pattern", KXQC_SEVERITY_WARNING},
    {"dropout", "line dropout", KXQC_SEVERITY_FAILURE},
    {"stuck", "stuck pixels", KXQC_SEVERITY_FAILURE},
    {"blocky", "blockiness", KXQC_SEVERITY_WARNING},
    {"combing", "interlace combing", KXQC_SEVERITY_WARNING},
    {"fieldorder", "field order", KXQC_SEVERITY_WARNING},
    {"cadence", "cadence", KXQC_SEVERITY_WARNING},
    {"range", "out-of-range levels", KXQC_SEVERITY_WARNING},
    {"borders", "borders", KXQC_SEVERITY_WARNING},
    {"gamut", "out-of-gamut RGB", KXQC_SEVERITY_WARNING},
    {"metadata", "metadata", KXQC_SEVERITY_WARNING},
    {"decode-error", "decode error", KXQC_SEVERITY_FAILURE},
    {"truncated", "truncated input", KXQC_SEVERITY_FAILURE},
}};

constexpr const char *kR103 =
    "EBU R 103 (v2.0 2016, v3.0 2020): 5..246 of 8-bit, 1 % of the picture area may lie outside";
constexpr const char *kBt1702 =
    "ITU-R BT.1702 and Ofcom's guidance on flashing images: more than 3 flashes in any "
    "second, over a quarter of the screen, are harmful";

// Every default with its unit and source. Durations are seconds of the stream's frame rate.
const std::array<KXQCLIMITINFO, kLimitCount> kLimits = {{
    {"black.pictureRatio", 0.98, "fraction", "share of near-black pixels that makes a black picture",
     "ffmpeg blackdetect picture_black_ratio_th default 0.98"},
    {"black.minSeconds", 1.0, "s", "shortest black stretch reported",
     "ours: half of ffmpeg blackdetect's 2.0 s default, so a 1-second hole counts and fades through black do "
     "not"},
    {"white.pictureRatio", 0.98, "fraction", "share of near-white pixels that makes a white picture",
     "as black.pictureRatio"},
    {"white.minSeconds", 1.0, "s", "shortest white stretch reported", "as black.minSeconds"},
    {"frozen.maxChange", 0.001, "fraction of full scale",
     "largest mean absolute luma change between two pictures that still counts as frozen",
     "ffmpeg freezedetect noise default -60 dB (0.001 of full scale)"},
    {"frozen.minSeconds", 2.0, "s", "shortest frozen stretch reported",
     "ffmpeg freezedetect duration default 2 s"},
    {"bars.minConfidence", 0.4, "score", "smallest recogniser confidence of an identified bar template",
     "ours: generated 75 % bars score 0.99, EBU 100/0/75/0 bars 0.52"},
    {"bars.maxFitError", 0.08, "fraction", "largest template fit error of identified bars",
     "ours: bars fit within 0.05 (EBU 100/0/75/0 bars 0.048), natural pictures 0.145 and more"},
    {"bars.maxChange", 0.01, "fraction of full scale", "largest picture change on which bars count as static",
     "ours"},
    {"bars.minSeconds", 0.5, "s", "shortest bars stretch reported", "ours"},
    {"scene.minChange", 0.06, "fraction of full scale", "smallest mean absolute luma change of a cut",
     "ours; ffmpeg scdet's default threshold is 10 (percent)"},
    {"scene.ratio", 2.5, "ratio",
     "a cut's change against the larger change of its neighbours (camera motion changes alike)", "ours"},
    {"scene.minHistogram", 0.15, "fraction",
     "smallest distance of the luma histograms across a cut (half the L1 distance; needs evidence)", "ours"},
    {"scene.afterRatio", 1.5, "ratio",
     "a cut into fast motion: its change against the change after it, when its histogram distance is "
     "scene.ratio times its neighbours' and its change scene.ratio times the changes before it (needs "
     "evidence)",
     "ours: cuts into pans of the accuracy corpus change 2.1-2.5 times the picture after them"},
    {"scene.bordersChange", 0.02, "fraction",
     "change of the border share (height plus width) at which a picture is a change of aspect, not a cut",
     "calibrated on the accuracy corpus"},
    {"flash.areaLimit", 0.25, "fraction", "share of the screen a flash transition must cover", kBt1702},
    {"flash.maxPerSecond", 3.0, "per second", "flashes (pairs of opposing transitions) allowed in any second",
     kBt1702},
    {"flash.analyser", 1.0, "flag",
     "1: with surfaces the photosensitivity analyser (kxvideo/pse.h, ITU-R BT.1702 rules) judges flashes and "
     "patterns; 0: the record's flash rule (faster, coarser)",
     kBt1702},
    {"range.areaLimit", 0.01, "fraction", "share of the picture whose luma may lie outside the tolerance",
     kR103},
    {"range.minSeconds", 0.0, "s", "shortest level excursion reported (0: any picture)", kR103},
    {"gamut.areaLimit", 0.01, "fraction",
     "share of the picture whose R, G or B may lie outside the tolerance", kR103},
    {"gamut.low", -0.05, "fraction of the RGB range", "lowest tolerated R, G or B (-5 %)", kR103},
    {"gamut.high", 1.05, "fraction of the RGB range", "highest tolerated R, G or B (105 %)", kR103},
    {"stuck.minSeconds", 1.0, "s",
     "shortest time a pixel must stay stuck while the picture around it changes", "ours"},
    {"stuck.aroundChange", 0.01, "fraction of full scale",
     "mean change around a candidate that counts as a changing picture",
     "ours (the scan's motion limit, 1 %)"},
    {"stuck.gapSeconds", 0.25, "s", "longest gap in a stuck run (frames where it was not seen)", "ours"},
    {"stuck.changingShare", 0.1, "fraction",
     "share of a stuck run's pictures (at least 3) on which the picture around it must change",
     "calibrated on the accuracy corpus (a stuck pixel on a still shot is not told from detail)"},
    {"stuck.hiddenSeconds", 10.0, "s",
     "longest stretch a stuck pixel is followed while it lies unchanged on surroundings of its own level",
     "calibrated on the accuracy corpus (stuck pixels crossing bright sky and dark shadow)"},
    {"stuck.contrast", 153.0, "10-bit codes",
     "smallest difference of a candidate from the mean of the 16-pixel ring of its 5 x 5 surroundings",
     "the record's stuck-pixel scan contrast, 15 % of full scale"},
    {"stuck.peak", 61.0, "10-bit codes", "smallest difference of a candidate from each of its 8 neighbours",
     "calibrated on the accuracy corpus (6 % of full scale: clipped highlights have bright neighbours)"},
    {"stuck.nearLevel", 70.0, "10-bit codes",
     "largest distance of a candidate from video black (64) or white (940), and of a hidden one from its "
     "level",
     "calibrated on the accuracy corpus (compressed stuck pixels of the corpus stay within 7 % of full "
     "scale)"},
    {"stuck.still", 31.0, "10-bit codes", "largest change of a candidate since the previous picture",
     "calibrated on the accuracy corpus (3 % of full scale: coding noise of a compressed stuck pixel)"},
    {"dropout.minWidth", 0.12, "fraction", "shortest streak, as a share of the picture width",
     "ours: a few hundred pixels of an HD line"},
    {"dropout.minStep", 0.08, "fraction of full scale",
     "smallest difference of a streak from the lines above and below", "ours"},
    {"blocky.limit", 0.9, "score", "smallest block score of a heavily blocky picture",
     "ours: normal encodes of real footage stay below it on all but single pictures, starved MPEG-2 reaches "
     "1.0"},
    {"blocky.minSeconds", 1.0, "s", "shortest heavily blocky stretch reported (gaps up to 0.25 s joined)",
     "ours"},
    {"blocky.gapSeconds", 0.25, "s", "longest gap joined inside a heavily blocky stretch",
     "calibrated on the accuracy corpus (intra pictures between blocky ones)"},
    {"blocky.flatRange", 40.0, "10-bit codes",
     "largest luma span of a flat 8 x 8 block, for leaving the outlines of flat areas out of the block score",
     "calibrated on the accuracy corpus (4 % of full scale)"},
    {"blocky.flatStep", 16.0, "10-bit codes",
     "largest difference of the means of two flat blocks side by side that make one flat area wider than a "
     "block",
     "calibrated on the accuracy corpus (1.5 % of full scale)"},
    {"blocky.outlineStep", 100.0, "10-bit codes",
     "smallest difference of a flat block from the flat area beside it that makes their edge an outline, "
     "not blocking",
     "calibrated on the accuracy corpus (10 % of full scale, far above the DC steps of coarse "
     "quantisation)"},
    {"combing.limit", 0.006, "fraction", "share of combed samples of a combed picture",
     "ours: progressive footage stays below 0.002, interlaced motion above 0.01"},
    {"combing.minSeconds", 0.5, "s", "shortest combed stretch reported on a progressive stream", "ours"},
    {"combing.gapSeconds", 0.5, "s", "longest gap joined inside a combed stretch",
     "calibrated on the accuracy corpus (still pictures inside interlaced motion)"},
    {"borders.minFraction", 0.01, "fraction", "smallest border, as a share of the height or width", "ours"},
    {"borders.minSeconds", 2.0, "s", "shortest bordered stretch reported", "ours"},
    {"pattern.minSeconds", 0.5, "s", "shortest regular-pattern stretch reported",
     "Ofcom's guidance on regular patterns"},
    {"fieldorder.minSeconds", 0.5, "s", "shortest stretch of a changed field order reported", "ours"},
    {"fieldorder.gapSeconds", 0.5, "s", "longest gap joined inside a stretch of a changed field order",
     "calibrated on the accuracy corpus"},
    {"fieldorder.evidence", 0.08, "log ratio",
     "field order from the pictures: mean over 0.5 s of log(top-field / bottom-field difference from the "
     "previous frame's other field) at which a frame counts as bottom (positive) or top (negative) field "
     "first",
     "ours: progressive clips of the accuracy corpus stay within 0.04, interlaced ones reach 0.12 to 0.9"},
    {"fieldorder.clearFrames", 3.0, "pictures",
     "fewest clear pictures (|evidence| >= fieldorder.evidence) in a second for the field evidence to "
     "decide; "
     "a count of observations, not a duration",
     "calibrated on the accuracy corpus (slow motion moves between the fields only every few pictures)"},
    {"fieldorder.clearAgree", 0.8, "fraction", "share of those clear pictures that must lean the same way",
     "calibrated on the accuracy corpus"},
    {"fieldorder.evidenceSeconds", 0.5, "s",
     "window of the field evidence: its mean decides, and a clear picture is judged against the clear "
     "pictures of this window (of half of it on one side)",
     "calibrated on the accuracy corpus"},
    {"fieldorder.clearSeconds", 1.0, "s",
     "window in which fieldorder.clearFrames clear pictures must lie, and over which they vote",
     "calibrated on the accuracy corpus (slow motion moves between the fields only every few pictures)"},
    {"cadence.minSeconds", 0.5, "s", "shortest stretch of a pulldown or repeated-frame cadence reported",
     "ours"},
    {"cadence.gapSeconds", 0.5, "s", "longest gap joined inside a cadence stretch", "ours"},
    {"cadence.repeatRatio", 4.0, "ratio",
     "with evidence, a repeated field: the other field changed since the previous picture at least this many "
     "times as much",
     "calibrated on the accuracy corpus (slow motion changes both fields alike)"},
    {"cadence.repeatMargin", 8.0, "10-bit codes",
     "with evidence, a repeated field: the other field changed by at least this much more",
     "calibrated on the accuracy corpus (coding noise of a repeated field)"},
    {"cadence.periods", 3.0, "periods of 5 pictures",
     "3:2 pulldown window: this many 5-picture periods; a count of pictures, as the pulldown pattern is one "
     "at every rate",
     "3:2 pulldown (24 film frames to 30 video frames) repeats a field on 2 pictures of every 5"},
    {"cadence.repeatShare", 0.8, "fraction",
     "share of the pictures of the two repeating phases of the window that must show a repeated field",
     "calibrated on the accuracy corpus (5 of 6 pictures: one repeat may hide in coding noise)"},
}};

} // namespace

const std::array<KindInfo, KXQC_EVENT_KIND_COUNT> &kinds() {
    return kKinds;
}

const std::array<KXQCLIMITINFO, kLimitCount> &limitTable() {
    return kLimits;
}

int32_t limitByName(const char *name) {
    if (!name) return -1;
    for (uint32_t i = 0; i < kLimitCount; ++i)
        if (std::strcmp(kLimits[i].name, name) == 0) return static_cast<int32_t>(i);
    return -1;
}

Limits::Limits() {
    for (uint32_t i = 0; i < kLimitCount; ++i) value[i] = kLimits[i].defaultValue;
}

} // namespace kxv::qcev

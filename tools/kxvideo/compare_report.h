// `kxvideo compare --report FILE`: the comparison's figures as a self-contained HTML report.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "io/media.h"

namespace kxtool {

struct CompareReportInput {
    std::string reference, test;
    RawOptions raw;
    uint32_t width = 0, height = 0;
    std::string layout, window;
    TimecodeBase timecode{{25, 1}, 0, false};
    // Frames of each input before the compared ones (--offset).
    uint64_t skipReference = 0, skipTest = 0;
    // Per measured metric: its title and key, per compared frame its Y, Cb, Cr, and the
    // sequence figures.
    struct Metric {
        std::string title, key;
        std::array<std::vector<double>, 3> perFrame;
        std::array<double, 3> pooled{}, mean{};
    };
    std::vector<Metric> metrics;
};

// Writes the report; the worst frames are read again from the inputs (not from standard input).
void writeCompareHtml(const std::string &path, const CompareReportInput &in);

} // namespace kxtool

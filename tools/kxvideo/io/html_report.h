// Self-contained HTML reports of `kxvideo qc` and `kxvideo compare`: one file holding its
// scripts (the vendored charting library), styles, data and pictures, so that it opens without
// network access.
//
// The data model is plain: the commands fill it from what they already computed (the same JSON
// values they print), and the writer only lays it out. Per-frame series longer than
// kReportPoints frames are reduced to kReportPoints buckets holding each bucket's minimum and
// maximum (non-finite values are left out of a bucket; a bucket of none is empty), so that a
// two-hour file draws as fast as a short one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "io/media.h"
#include "io/png_bytes.h"
#include "io/report.h"

namespace kxtool {

constexpr size_t kReportPoints = 4000;

struct ReportPicture {
    std::string caption;
    int64_t frame = -1; // -1: not a frame of the sequence
    std::vector<uint8_t> png;
    std::vector<uint8_t> zoom; // a magnified crop of the spot, where the picture alone hides it
};

struct ReportSeries {
    std::string name;           // legend name, and the key of the JSON value it shows
    std::vector<double> values; // one per frame, NaN where there is none
};

struct ReportLimit {
    std::string label;
    double value = 0;
};

struct ReportGraph {
    std::string title;
    std::vector<ReportSeries> series;
    std::vector<ReportLimit> limits; // drawn as horizontal lines
    bool steps = false;              // codes (field order, cadence): drawn as steps
};

struct ReportEvent {
    std::string key, label;
    std::string severity = "warning"; // "warning" or "failure"
    uint64_t first = 0, last = 0;
    std::string firstTimecode, lastTimecode;
    std::string detail;
    Json value, limit, where; // null where the event has none
    int evidence = -1;        // index into QcReport::evidence
};

// A row of the delivery-profile table.
struct ReportCheck {
    std::string field, expected, actual;
    bool pass = true;
};

struct QcReport {
    std::string input;
    std::vector<std::pair<std::string, std::string>> header; // label, value
    std::vector<ReportCheck> checks;
    bool haveChecks = false;
    std::string rules;
    std::string verdict; // "pass", "warnings", "fail"
    TimecodeBase timecode{{25, 1}, 0, false};
    uint64_t firstFrame = 0, frameCount = 0;
    std::vector<ReportEvent> events;
    std::vector<ReportGraph> graphs;
    std::vector<ReportPicture> strip, evidence, scopes;
    std::vector<ReportPicture> cursor; // small pictures at regular intervals, shown under the cursor
};

struct CompareReport {
    std::string reference, test;
    std::vector<std::pair<std::string, std::string>> header;
    TimecodeBase timecode{{25, 1}, 0, false};
    uint64_t frameCount = 0;
    // Pooled and worst-frame figures: metric title and key, plane, pooled and mean values, the
    // worst value and its frame.
    uint64_t firstFrame = 0; // number of the first compared frame
    struct Figure {
        std::string metric, key, plane;
        double pooled = 0, mean = 0, worst = 0;
        uint64_t worstFrame = 0;
    };
    std::vector<Figure> figures;
    std::vector<ReportGraph> graphs;
    // Worst frames: reference, test and amplified difference, three pictures a row.
    struct WorstRow {
        uint64_t frame = 0;
        std::string why;
        ReportPicture reference, test, difference;
    };
    std::vector<WorstRow> worst;
};

// The page's data as the page reads it (also used by tests).
Json qcReportData(const QcReport &report);
Json compareReportData(const CompareReport &report);
// Series reduction: {"x": [...], "series": [[...], ...]} for short series, else
// {"x": [bucket first frames], "min": [[...]...], "max": [[...]...], "bucket": frames}.
Json reduceSeries(const std::vector<ReportSeries> &series, uint64_t firstFrame,
                  size_t points = kReportPoints);

void writeQcReport(const std::string &path, const QcReport &report);
void writeCompareReport(const std::string &path, const CompareReport &report);

// An amplified difference picture: |a - b| x gain, per channel, clipped.
RgbImage differencePicture(const RgbImage &a, const RgbImage &b, int gain);
// A cropW x cropH crop of `image` centred on (cx, cy) (moved inside the picture), each pixel
// drawn as a gain x gain block, with a red outline around the pixels x0..x1, y0..y1 (inclusive).
RgbImage zoomPicture(const RgbImage &image, uint32_t cx, uint32_t cy, uint32_t cropW, uint32_t cropH,
                     uint32_t gain, int x0, int y0, int x1, int y1);

} // namespace kxtool

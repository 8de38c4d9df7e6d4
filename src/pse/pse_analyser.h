// The photosensitivity analyser behind the KXPse context: cell grid, per-cell light and its
// transitions, counts over the last second, patterns, ranges.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "kxvideo/pse.h"
#include "pse/pse_dsp.h"
#include "pse/pse_pattern.h"
#include "pse/pse_ranges.h"
#include "pse/pse_read.h"
#include "pse/pse_threads.h"

namespace kxv::pse {

constexpr uint32_t kGridColumns = 480; // at most this many cells across
constexpr uint32_t kGridRows = 270;    // and down
constexpr uint32_t kBandRows = 4;      // cell rows per job (fixed, so results do not depend on threads)
constexpr uint32_t kMaxWindowFrames = 1200;

class Analyser {
  public:
    // False for a rule set, rate or coding that cannot be analysed.
    bool open(const KXPseRules &rules, uint32_t rateNum, uint32_t rateDen, const KXPseCoding &coding);
    void setThreads(uint32_t threads) { threads_ = threads; }
    // False when the frame is refused (size differs from the first frame, finished).
    bool push(const PictureSource &src);
    bool lastFrame(KXPseFrame &f) const;
    bool next(KXPseRange &r) { return ranges_.next(r); }
    void finish();
    int32_t verdict() const { return ranges_.verdict(); }
    bool openSince(uint64_t &first) const { return ranges_.openSince(first); }

    // Geometry, for tests.
    uint32_t cellWidth() const { return cw_; }
    uint32_t cellHeight() const { return ch_; }
    uint32_t windowFrames() const { return window_; }

  private:
    struct Band {
        std::vector<uint16_t> y, cb, cr;
        std::vector<float> r, g, b;             // display-linear samples of one line
        std::vector<float> sumR, sumG, sumB;    // per cell of the current cell row
        std::vector<float> red;                 // and its red values
        std::vector<uint8_t> sat;               // and whether each is saturated red
        std::vector<int64_t> lumHist, redHist;  // changes to the count histograms
        uint64_t lumWeight = 0, redWeight = 0;  // pixels of cells with a transition
        std::vector<uint32_t> lumHits, redHits; // cells with a (coherent) transition at this frame
        double lightSum = 0, redSum = 0;
        std::vector<uint32_t> edges8; // edge positions of eight lines of the pattern scan
        uint32_t rowPairs = 0, colPairs = 0;
        uint64_t covered = 0, changeCells = 0; // pattern cells and their change from the frame before
        double change = 0;
        double rowShift[kShifts] = {}, colShift[kShifts] = {}; // addShiftDifferences along rows, columns
        uint64_t rowTerms[kShifts] = {}, colTerms[kShifts] = {};
    };

    void setGeometry(uint32_t width, uint32_t height);
    void processBand(uint32_t band, const PictureSource &src);
    void countBand(uint32_t band);
    void creditBand(uint32_t band, bool lum, bool red);
    void countRow(const std::vector<int8_t> &step, uint32_t cy, std::vector<uint32_t> &hits,
                  uint64_t &weight);
    void patternJob(uint32_t job);
    void patternAreaJob(uint32_t job);
    void patternShiftJob(uint32_t job, const std::vector<int> &rowKs, const std::vector<int> &colKs);
    void matchShifts();
    PatternMotion patternMotion(int &sx, int &sy) const;
    bool patternFails(uint32_t pairs, double area, double change, uint64_t changeCells);
    void expireRow(uint32_t cy, uint64_t *bits, std::vector<uint16_t> &count, std::vector<int64_t> &hist);
    static uint32_t transitionsOver(const std::vector<int64_t> &hist, double threshold);

    KXPseRules rules_{};
    LightTables light_;
    PseDsp dsp_;
    CellConstants cellConstants_;
    CellState cellState_{}; // the hysteresis arrays below, from the first cell
    PatternLimits patternLimits_;
    uint32_t window_ = 25;
    double fps_ = 25;
    uint32_t threads_ = 0;
    WorkerPool pool_;
    bool finished_ = false, haveGeometry_ = false;

    uint32_t width_ = 0, height_ = 0, cw_ = 1, ch_ = 1, ncx_ = 0, ncy_ = 0, wordsPerRow_ = 0;
    uint64_t totalPixels_ = 0;
    uint32_t xStep_ = 1;
    std::vector<uint32_t> weight_;
    std::vector<float> columnInverse_; // 1 / sampled pixels across each cell column
    std::vector<float> light_now_, light_prev_;
    std::vector<float> lumExt_, lumAux_, redExt_, redAux_;
    std::vector<int8_t> lumDir_, redDir_;
    std::vector<uint8_t> redExtSat_, redAuxSat_;
    std::vector<uint16_t> lumCount_, redCount_;
    std::vector<int8_t> lumStep_, redStep_;   // transition of each cell at this frame: +1 rise, -1 fall
    std::vector<int8_t> noSteps_;             // a row without transitions, beyond the grid's edges
    std::vector<uint64_t> lumBits_, redBits_; // window_ slots of ncy_ x wordsPerRow_ words
    std::vector<int64_t> lumHist_, redHist_;
    std::vector<uint8_t> rowMask_; // cells covered by stripes along rows (row-major)
    std::vector<uint8_t> colMask_; // and along columns (row-major too)
    std::vector<Band> bands_;
    uint32_t patternJobs_ = 0;
    uint64_t lastIrregular_ = 0, lastShift_ = 0;
    bool irregular_ = false;
    uint32_t patternPairsBefore_ = 0, flowFrames_ = 0; // pairs at the frame before; consecutive shifts
    int shiftX_ = 0, shiftY_ = 0; // direction of the last shift of the pattern (-1, 0, 1)

    uint64_t frame_ = 0; // frames analysed
    KXPseFrame last_{};
    RangeTracker ranges_;
};

} // namespace kxv::pse

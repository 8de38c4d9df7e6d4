// One frame: every band of cell rows reads its picture lines, turns them into per-cell display
// light and red value, steps each cell's hysteresis, and keeps the counts of transitions over the
// last second (a bitmap per frame of the window says which cells to decrement when that frame
// leaves the window). Then, on the calling thread: the count histograms give the transitions the
// area limit reaches, the pattern scan runs over the rows and columns of the grid, and the range
// tracker turns the frame's measures into ranges.
#include "pse/pse_analyser.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/textdraw/textdraw.h"
#include "pse/pse_rules.h"

namespace kxv::pse {

bool Analyser::open(const KXPseRules &rules, uint32_t rateNum, uint32_t rateDen, const KXPseCoding &coding) {
    if (rateNum == 0 || rateDen == 0 || !rulesValid(rules)) return false;
    if (coding.reserved != 0 || coding.fullRange > 1 || !(coding.peak >= 0) || coding.peak > 10000)
        return false;
    if (!buildLightTables(rules, coding, light_)) return false;
    fps_ = static_cast<double>(rateNum) / rateDen;
    // Frames whose time is less than windowSeconds before the current one (the current included).
    const double span = rules.windowSeconds * fps_;
    const double frames = std::ceil(span - 1e-9);
    if (frames > kMaxWindowFrames) return false;
    window_ = std::max(1u, static_cast<uint32_t>(frames));
    rules_ = rules;
    patternLimits_.delta = static_cast<float>(rules.patternDelta);
    patternLimits_.dark = static_cast<float>(rules.patternDark);
    patternLimits_.pairs = rules.patternPairs;
    ranges_.configure(rules, window_, fps_);
    CellConstants &k = cellConstants_;
    k.wR = light_.wR;
    k.wG = light_.wG;
    k.wB = light_.wB;
    k.unit = light_.relative ? 1.0f : static_cast<float>(light_.peak);
    k.redScale = static_cast<float>(rules.redScale);
    k.redSaturation = static_cast<float>(rules.redSaturation);
    k.flashDelta = static_cast<float>(rules.flashDelta);
    k.dark = static_cast<float>(rules.darkLimit);
    k.redDelta = static_cast<float>(rules.redDelta);
    return true;
}

void Analyser::setGeometry(uint32_t width, uint32_t height) {
    width_ = width;
    height_ = height;
    cw_ = (width + kGridColumns - 1) / kGridColumns;
    ch_ = (height + kGridRows - 1) / kGridRows;
    ncx_ = (width + cw_ - 1) / cw_;
    ncy_ = (height + ch_ - 1) / ch_;
    wordsPerRow_ = (ncx_ + 63) / 64;
    // Cells of two pixels or more across are sampled on every other pixel.
    xStep_ = cw_ >= 2 ? 2 : 1;
    columnInverse_.assign(ncx_, 0.0f);
    for (uint32_t cx = 0; cx < ncx_; ++cx) {
        const uint32_t x0 = cx * cw_, x1 = std::min(width, x0 + cw_);
        columnInverse_[cx] =
            1.0f / static_cast<float>((x1 + xStep_ - 1) / xStep_ - (x0 + xStep_ - 1) / xStep_);
    }
    totalPixels_ = static_cast<uint64_t>(width) * height;
    const size_t cells = static_cast<size_t>(ncx_) * ncy_;
    weight_.resize(cells);
    for (uint32_t cy = 0; cy < ncy_; ++cy)
        for (uint32_t cx = 0; cx < ncx_; ++cx)
            weight_[static_cast<size_t>(cy) * ncx_ + cx] =
                std::min(cw_, width - cx * cw_) * std::min(ch_, height - cy * ch_);
    light_now_.assign(cells, 0.0f);
    light_prev_.assign(cells, 0.0f);
    lumExt_.assign(cells, 0.0f);
    lumAux_.assign(cells, 0.0f);
    redExt_.assign(cells, 0.0f);
    redAux_.assign(cells, 0.0f);
    lumDir_.assign(cells, 0);
    redDir_.assign(cells, 0);
    redExtSat_.assign(cells, 0);
    redAuxSat_.assign(cells, 0);
    lumCount_.assign(cells, 0);
    lumStep_.assign(cells, 0);
    redStep_.assign(cells, 0);
    redCount_.assign(cells, 0);
    cellState_ = {lumDir_.data(), lumExt_.data(),    lumAux_.data(),    redDir_.data(),  redExt_.data(),
                  redAux_.data(), redExtSat_.data(), redAuxSat_.data(), lumStep_.data(), redStep_.data()};
    const size_t words = static_cast<size_t>(window_) * ncy_ * wordsPerRow_;
    lumBits_.assign(words, 0);
    redBits_.assign(words, 0);
    lumHist_.assign(window_ + 2, 0);
    redHist_.assign(window_ + 2, 0);
    lumHist_[0] = redHist_[0] = static_cast<int64_t>(totalPixels_);
    noSteps_.assign(ncx_, 0);
    rowMask_.assign(cells, 0);
    colMask_.assign(cells, 0);
    const uint32_t bandCount = (ncy_ + kBandRows - 1) / kBandRows;
    bands_.resize(bandCount);
    for (Band &b : bands_) {
        b.y.assign(width, 0);
        b.cb.assign(width, 0);
        b.cr.assign(width, 0);
        b.r.assign(width, 0.0f);
        b.g.assign(width, 0.0f);
        b.b.assign(width, 0.0f);
        b.sumR.assign(ncx_, 0.0f);
        b.sumG.assign(ncx_, 0.0f);
        b.sumB.assign(ncx_, 0.0f);
        b.red.assign(ncx_, 0.0f);
        b.sat.assign(ncx_, 0);
        b.lumHist.assign(window_ + 2, 0);
        b.redHist.assign(window_ + 2, 0);
        b.edges8.assign(8 * static_cast<size_t>(std::max(ncx_, ncy_)), 0);
    }
    patternJobs_ = bandCount;
    haveGeometry_ = true;
}

void Analyser::expireRow(uint32_t cy, uint64_t *bits, std::vector<uint16_t> &count,
                         std::vector<int64_t> &hist) {
    for (uint32_t w = 0; w < wordsPerRow_; ++w) {
        uint64_t word = bits[w];
        bits[w] = 0;
        while (word) {
            const uint32_t bit = static_cast<uint32_t>(__builtin_ctzll(word));
            word &= word - 1;
            const size_t i = static_cast<size_t>(cy) * ncx_ + w * 64 + bit;
            const int64_t wt = weight_[i];
            const uint16_t c = count[i]--;
            hist[c] -= wt;
            hist[c - 1] += wt;
        }
    }
}

void Analyser::processBand(uint32_t band, const PictureSource &src) {
    Band &b = bands_[band];
    std::fill(b.lumHist.begin(), b.lumHist.end(), 0);
    std::fill(b.redHist.begin(), b.redHist.end(), 0);
    b.lumWeight = b.redWeight = 0;
    const bool first = frame_ == 0;
    const size_t slot = static_cast<size_t>(frame_ % window_) * ncy_ * wordsPerRow_;
    const CellConstants &cells = cellConstants_;
    double lightSum = 0, redSum = 0;
    const uint32_t cyEnd = std::min(ncy_, (band + 1) * kBandRows);
    const uint32_t samples = (width_ + xStep_ - 1) / xStep_;
    // Cells of 4 pixels sampled on every other pixel take whole blocks of 16 samples (8 cells)
    // through the pair kernels; the rest of a line goes the general way.
    const uint32_t pairs = cw_ == 4 && xStep_ == 2 ? samples / 16 * 16 : 0;
    // UYVY and v210 lines are read by the pair kernels themselves.
    const PackedPairCellsFn direct = src.kind == PictureSource::Kind::Uyvy   ? dsp_.uyvyPairCells
                                     : src.kind == PictureSource::Kind::V210 ? dsp_.v210PairCells
                                                                             : nullptr;
    // Cells of 2 pixels sampled on every other pixel take one sample each.
    const bool singles = cw_ == 2 && xStep_ == 2 && direct;

    for (uint32_t cy = band * kBandRows; cy < cyEnd; ++cy) {
        uint64_t *lumBits = lumBits_.data() + slot + static_cast<size_t>(cy) * wordsPerRow_;
        uint64_t *redBits = redBits_.data() + slot + static_cast<size_t>(cy) * wordsPerRow_;
        if (!first) {
            expireRow(cy, lumBits, lumCount_, b.lumHist);
            expireRow(cy, redBits, redCount_, b.redHist);
        }
        std::fill(b.sumR.begin(), b.sumR.end(), 0.0f);
        std::fill(b.sumG.begin(), b.sumG.end(), 0.0f);
        std::fill(b.sumB.begin(), b.sumB.end(), 0.0f);
        // Cells of two lines or more are sampled on every other line (the reduced grid).
        const uint32_t yEnd = std::min(height_, (cy + 1) * ch_);
        const uint32_t step = ch_ >= 2 ? 2 : 1;
        const uint32_t lines = (yEnd - cy * ch_ + step - 1) / step;
        const float lineInverse = 1.0f / static_cast<float>(lines);
        for (uint32_t y = cy * ch_; y < yEnd; y += step) {
            if (singles) {
                (src.kind == PictureSource::Kind::Uyvy ? uyvySingleCells : v210SingleCells)(
                    light_, dsp_.linear, src.surface->row(y), samples, b.sumR.data(), b.sumG.data(),
                    b.sumB.data());
                continue;
            }
            if (pairs > 0 && direct) {
                // Straight from the line: no sample arrays.
                direct(light_, src.surface->row(y), pairs, b.sumR.data(), b.sumG.data(), b.sumB.data());
                if (pairs == samples) continue;
                src.readRow(y, xStep_, b.y.data(), b.cb.data(), b.cr.data());
            } else {
                src.readRow(y, xStep_, b.y.data(), b.cb.data(), b.cr.data());
                if (pairs > 0)
                    dsp_.pairCells(light_, b.y.data(), b.cb.data(), b.cr.data(), pairs, b.sumR.data(),
                                   b.sumG.data(), b.sumB.data());
                if (pairs == samples) continue;
            }
            // The samples after the whole pair blocks (all of them on other grids).
            const uint32_t rest = samples - pairs;
            dsp_.linear(light_, b.y.data() + pairs, b.cb.data() + pairs, b.cr.data() + pairs, rest,
                        b.r.data(), b.g.data(), b.b.data());
            const uint32_t x0 = pairs * xStep_;
            addToCells(b.r.data(), b.g.data(), b.b.data(), width_ - x0, xStep_, cw_, b.sumR.data() + x0 / cw_,
                       b.sumG.data() + x0 / cw_, b.sumB.data() + x0 / cw_);
        }
        // Light of the row's cells, their sums over the band (in cell order: the double sums
        // depend on it), then each cell's hysteresis.
        const size_t row = static_cast<size_t>(cy) * ncx_;
        float *v = light_now_.data() + row;
        const CellRow sums{b.sumR.data(),         b.sumG.data(), b.sumB.data(),
                           columnInverse_.data(), lineInverse,   weight_.data() + row};
        dsp_.cellLight(cells, sums, ncx_, v, b.red.data(), b.sat.data(), lightSum, redSum);
        const CellState state = cellsFrom(cellState_, static_cast<uint32_t>(row));
        if (first)
            cellStart(v, b.red.data(), b.sat.data(), ncx_, state);
        else
            dsp_.cellSteps(cells, v, b.red.data(), b.sat.data(), ncx_, state);
    }
    b.lightSum = lightSum;
    b.redSum = redSum;
}

void Analyser::countRow(const std::vector<int8_t> &step, uint32_t cy, std::vector<uint32_t> &hits,
                        uint64_t &weight) {
    const size_t row = static_cast<size_t>(cy) * ncx_;
    const int8_t *mid = step.data() + row;
    // A cell's transition is coherent when more than half of the cells of its 3 x 3 neighbourhood
    // (as far as it lies on the screen) made the same one. Rows beyond the grid read as rows
    // without transitions; columns beyond it are left out.
    const int8_t *up = cy > 0 ? mid - ncx_ : noSteps_.data();
    const int8_t *down = cy + 1 < ncy_ ? mid + ncx_ : noSteps_.data();
    const uint32_t rows = 1 + (cy > 0) + (cy + 1 < ncy_);
    auto column = [&](uint32_t i, int8_t s) {
        return static_cast<uint32_t>(up[i] == s) + (mid[i] == s) + (down[i] == s);
    };
    for (uint32_t x = 0; x < ncx_; ++x) {
        if (x + 8 <= ncx_) {
            // Most cells make no transition: eight of them at a time are passed over.
            uint64_t w;
            std::memcpy(&w, mid + x, 8);
            if (!w) {
                x += 7;
                continue;
            }
        }
        const int8_t s = mid[x];
        if (!s) continue;
        const uint32_t left = x > 0, right = x + 1 < ncx_;
        const uint32_t n = column(x, s) + (left ? column(x - 1, s) : 0u) + (right ? column(x + 1, s) : 0u);
        if (2 * n > rows * (1 + left + right)) {
            hits.push_back(static_cast<uint32_t>(row + x));
            weight += weight_[row + x];
        }
    }
}

void Analyser::countBand(uint32_t band) {
    // The cells whose transition is part of a flashing patch; they are counted (creditBand) only
    // when the frame's transitions together cover more than the area limit.
    Band &b = bands_[band];
    b.lumHits.clear();
    b.redHits.clear();
    const uint32_t cyEnd = std::min(ncy_, (band + 1) * kBandRows);
    for (uint32_t cy = band * kBandRows; cy < cyEnd; ++cy) {
        countRow(lumStep_, cy, b.lumHits, b.lumWeight);
        countRow(redStep_, cy, b.redHits, b.redWeight);
    }
}

void Analyser::creditBand(uint32_t band, bool lum, bool red) {
    Band &b = bands_[band];
    const size_t slot = static_cast<size_t>(frame_ % window_) * ncy_ * wordsPerRow_;
    auto credit = [&](const std::vector<uint32_t> &hits, std::vector<uint16_t> &count,
                      std::vector<uint64_t> &bits, std::vector<int64_t> &hist) {
        for (const uint32_t i : hits) {
            const uint32_t cy = i / ncx_, cx = i - cy * ncx_;
            const int64_t wt = weight_[i];
            const uint16_t c = count[i]++;
            hist[c] -= wt;
            hist[c + 1] += wt;
            bits[slot + static_cast<size_t>(cy) * wordsPerRow_ + (cx >> 6)] |= uint64_t{1} << (cx & 63);
        }
    };
    if (lum) credit(b.lumHits, lumCount_, lumBits_, b.lumHist);
    if (red) credit(b.redHits, redCount_, redBits_, b.redHist);
}

void Analyser::patternJob(uint32_t job) {
    // Rows and columns in groups of eight lines, the edges of a group found at once; the groups
    // are shared out among the jobs (the masks start clear, each line's mask is its group's).
    Band &b = bands_[job];
    b.rowPairs = b.colPairs = 0;
    uint32_t counts[8];
    const float *light = light_now_.data();
    auto share = [&](uint32_t lines, uint32_t &from, uint32_t &to) {
        const uint32_t groups = (lines + 7) / 8, perJob = (groups + patternJobs_ - 1) / patternJobs_;
        from = std::min(lines, job * perJob * 8);
        to = std::min(lines, (job + 1) * perJob * 8);
    };
    uint32_t from, to;
    share(ncy_, from, to);
    for (uint32_t cy = from; cy < to; cy += 8) {
        const size_t i = static_cast<size_t>(cy) * ncx_;
        if (cy + 8 <= ncy_) {
            dsp_.findEdges8(light + i, ncx_, 1, ncx_, patternLimits_, b.edges8.data(), ncx_, counts);
            for (uint32_t k = 0; k < 8; ++k)
                b.rowPairs =
                    std::max(b.rowPairs, markPatterns(b.edges8.data() + k * ncx_, counts[k], ncx_,
                                                      patternLimits_, rowMask_.data() + i + k * ncx_, 1));
            continue;
        }
        for (uint32_t y = cy; y < ncy_; ++y) {
            const size_t r = static_cast<size_t>(y) * ncx_;
            const uint32_t m = findEdges(light + r, 1, ncx_, patternLimits_, b.edges8.data());
            b.rowPairs = std::max(
                b.rowPairs, markPatterns(b.edges8.data(), m, ncx_, patternLimits_, rowMask_.data() + r, 1));
        }
    }
    share(ncx_, from, to);
    for (uint32_t cx = from; cx < to; cx += 8) {
        if (cx + 8 <= ncx_) {
            dsp_.findEdges8(light + cx, 1, ncx_, ncy_, patternLimits_, b.edges8.data(), ncy_, counts);
            for (uint32_t k = 0; k < 8; ++k)
                b.colPairs =
                    std::max(b.colPairs, markPatterns(b.edges8.data() + k * ncy_, counts[k], ncy_,
                                                      patternLimits_, colMask_.data() + cx + k, ncx_));
            continue;
        }
        for (uint32_t x = cx; x < ncx_; ++x) {
            const uint32_t m = findEdges(light + x, ncx_, ncy_, patternLimits_, b.edges8.data());
            b.colPairs = std::max(b.colPairs, markPatterns(b.edges8.data(), m, ncy_, patternLimits_,
                                                           colMask_.data() + x, ncx_));
        }
    }
}

void Analyser::patternAreaJob(uint32_t job) {
    Band &b = bands_[job];
    b.covered = b.changeCells = 0;
    b.change = 0;
    const size_t from = static_cast<size_t>(job) * kBandRows * ncx_;
    const size_t to = std::min(weight_.size(), from + static_cast<size_t>(kBandRows) * ncx_);
    const uint8_t *rows = rowMask_.data(), *cols = colMask_.data();
    for (size_t i = from; i < to; ++i) {
        if (i + 8 <= to) {
            // Most cells lie outside any pattern: eight of them at a time are passed over.
            uint64_t r, c;
            std::memcpy(&r, rows + i, 8);
            std::memcpy(&c, cols + i, 8);
            if ((r | c) == 0) {
                i += 7;
                continue;
            }
        }
        if (!(rows[i] | cols[i])) continue;
        b.covered += weight_[i];
        b.change += std::fabs(light_now_[i] - light_prev_[i]);
        ++b.changeCells;
    }
}

void Analyser::patternShiftJob(uint32_t job, const std::vector<int> &rowKs, const std::vector<int> &colKs) {
    Band &b = bands_[job];
    const int nr = static_cast<int>(rowKs.size()), nc = static_cast<int>(colKs.size());
    const uint32_t cyEnd = std::min(ncy_, (job + 1) * kBandRows);
    for (uint32_t cy = job * kBandRows; cy < cyEnd; ++cy) {
        if (cy % kShiftLineStep) continue;
        const size_t i = static_cast<size_t>(cy) * ncx_;
        dsp_.shiftDifferences(light_now_.data() + i, light_prev_.data() + i, 1, rowMask_.data() + i, 1, ncx_,
                              rowKs.data(), nr, b.rowShift, b.rowTerms);
    }
    const uint32_t perJob = (ncx_ + patternJobs_ - 1) / patternJobs_;
    const uint32_t cxEnd = std::min(ncx_, (job + 1) * perJob);
    for (uint32_t cx = job * perJob; cx < cxEnd; ++cx) {
        if (cx % kShiftLineStep) continue;
        addShiftDifferences(light_now_.data() + cx, light_prev_.data() + cx, ncx_, colMask_.data() + cx, ncx_,
                            ncy_, colKs.data(), nc, b.colShift, b.colTerms);
    }
}

void Analyser::matchShifts() {
    // Whole cells first, then quarter cells around the best whole shift and its opposite.
    for (Band &b : bands_) {
        std::fill(std::begin(b.rowShift), std::end(b.rowShift), 0.0);
        std::fill(std::begin(b.colShift), std::end(b.colShift), 0.0);
        std::fill(std::begin(b.rowTerms), std::end(b.rowTerms), 0);
        std::fill(std::begin(b.colTerms), std::end(b.colTerms), 0);
    }
    std::vector<int> whole;
    for (int k = -kShiftRange; k <= kShiftRange; k += kShiftSteps) whole.push_back(k);
    const uint32_t jobs = static_cast<uint32_t>(bands_.size());
    pool_.run(jobs, [&](uint32_t band) { patternShiftJob(band, whole, whole); });
    auto refine = [&](bool rows) {
        double sum[kShifts] = {};
        uint64_t terms[kShifts] = {};
        for (const Band &b : bands_)
            for (int s = 0; s < kShifts; ++s) {
                sum[s] += rows ? b.rowShift[s] : b.colShift[s];
                terms[s] += rows ? b.rowTerms[s] : b.colTerms[s];
            }
        int best = 0;
        double bestMean = 1e300;
        for (const int k : whole) {
            const int s = k + kShiftRange;
            if (k != 0 && terms[s] && sum[s] / static_cast<double>(terms[s]) < bestMean) {
                bestMean = sum[s] / static_cast<double>(terms[s]);
                best = k;
            }
        }
        std::vector<int> ks;
        for (const int centre : {best, -best})
            for (int d = -(kShiftSteps - 1); d < kShiftSteps; ++d) {
                const int k = centre + d;
                if (d != 0 && k >= -kShiftRange && k <= kShiftRange &&
                    std::find(ks.begin(), ks.end(), k) == ks.end())
                    ks.push_back(k);
            }
        return ks;
    };
    const std::vector<int> rowKs = refine(true), colKs = refine(false);
    pool_.run(jobs, [&](uint32_t band) { patternShiftJob(band, rowKs, colKs); });
}

PatternMotion Analyser::patternMotion(int &sx, int &sy) const {
    double rows[kShifts] = {}, cols[kShifts] = {};
    uint64_t rowTerms[kShifts] = {}, colTerms[kShifts] = {};
    for (const Band &b : bands_)
        for (int s = 0; s < kShifts; ++s) {
            rows[s] += b.rowShift[s];
            cols[s] += b.colShift[s];
            rowTerms[s] += b.rowTerms[s];
            colTerms[s] += b.colTerms[s];
        }
    const float delta = patternLimits_.delta;
    // Stripes found along rows move along x, those found along columns along y; an axis without
    // stripes has no terms and counts as still.
    const PatternMotion x =
        rowTerms[kShiftRange] ? classifyMotion(rows, rowTerms, delta, sx) : PatternMotion::Still;
    const PatternMotion y =
        colTerms[kShiftRange] ? classifyMotion(cols, colTerms, delta, sy) : PatternMotion::Still;
    if (x == PatternMotion::Still) sx = 0;
    if (y == PatternMotion::Still) sy = 0;
    if (x == PatternMotion::Other || y == PatternMotion::Other) return PatternMotion::Other;
    if (x == PatternMotion::Shift || y == PatternMotion::Shift) return PatternMotion::Shift;
    return PatternMotion::Still;
}

bool Analyser::patternFails(uint32_t pairs, double area, double change, uint64_t changeCells) {
    // Stripes that change direction, oscillate, flash or reverse have the changing limit for
    // patternSeconds after; stripes that flow smoothly in one direction (shifted the same way at
    // consecutive frames) are exempt; other stripes have the stationary limit. The first frame of
    // a pattern (after a cut, say) has no motion.
    const double recent = std::max(1.0, rules_.patternSeconds * fps_);
    const bool hadPattern = patternPairsBefore_ > 0;
    patternPairsBefore_ = pairs;
    // Changes under a twentieth of the pattern limit on average are noise, not motion. Motion
    // matters only for a pattern over the smaller area limit.
    const double smaller = std::min(rules_.patternAreaChanging, rules_.patternAreaStatic);
    if (hadPattern && area > smaller && changeCells > 0 &&
        change / changeCells > rules_.patternDelta / 20.0) {
        matchShifts();
        int sx = 0, sy = 0;
        const PatternMotion m = patternMotion(sx, sy);
        bool irregular = m == PatternMotion::Other;
        if (m == PatternMotion::Shift) {
            const int dx = (sx > 0) - (sx < 0), dy = (sy > 0) - (sy < 0);
            const bool continuing = flowFrames_ > 0 && static_cast<double>(frame_ - lastShift_) < recent;
            if (continuing && (dx != shiftX_ || dy != shiftY_ || frame_ - lastShift_ > 1)) {
                irregular = true; // a turn, or a jerk (a still frame between two shifts)
                flowFrames_ = 1;
            } else {
                flowFrames_ = continuing ? flowFrames_ + 1 : 1;
            }
            shiftX_ = dx;
            shiftY_ = dy;
            lastShift_ = frame_;
        } else if (irregular) {
            flowFrames_ = 0;
        } else if (flowFrames_ > 0 && frame_ - lastShift_ == 1) {
            // A small change no shift explains (the grid does not follow every sub-cell step
            // exactly) bridges a flow; only a frame without change is a pause.
            lastShift_ = frame_;
        }
        if (irregular) {
            lastIrregular_ = frame_;
            irregular_ = true;
        }
    }
    const bool changing = irregular_ && static_cast<double>(frame_ - lastIrregular_) < recent;
    // A flow is two shifts or more at consecutive frames; a lone jump is no flow.
    const bool flowing = !changing && flowFrames_ >= 2 && static_cast<double>(frame_ - lastShift_) < recent;
    if (pairs == 0 || flowing) return false;
    return area > (changing ? rules_.patternAreaChanging : rules_.patternAreaStatic);
}

uint32_t Analyser::transitionsOver(const std::vector<int64_t> &hist, double threshold) {
    int64_t above = 0;
    for (size_t c = hist.size() - 1; c >= 1; --c) {
        above += hist[c];
        if (static_cast<double>(above) > threshold) return static_cast<uint32_t>(c);
    }
    return 0;
}

bool Analyser::push(const PictureSource &src) {
    if (finished_) return false;
    if (haveGeometry_ && (src.width != width_ || src.height != height_)) return false;
    if (!haveGeometry_) setGeometry(src.width, src.height);
    const uint32_t threads = threads_ ? threads_ : WorkerPool::defaultThreads();
    pool_.resize(std::min<uint32_t>(threads, static_cast<uint32_t>(bands_.size())));

    dsp_ = choosePseDsp(); // the CPU-feature word is read for every frame
    std::swap(light_now_, light_prev_);
    const uint32_t bandCount = static_cast<uint32_t>(bands_.size());
    pool_.run(bandCount, [&](uint32_t band) { processBand(band, src); });
    // Counting needs every band's transitions (the neighbourhoods cross bands); the pattern scan
    // needs every band's light: both run after the first pass, in one second pass.
    const bool patterns = rules_.patternEnabled != 0;
    if (patterns) {
        std::fill(rowMask_.begin(), rowMask_.end(), 0);
        std::fill(colMask_.begin(), colMask_.end(), 0);
    }
    pool_.run(bandCount, [&](uint32_t band) {
        countBand(band);
        if (patterns) patternJob(band);
    });

    // Transitions count only when they occur concurrently over more than the area limit: the
    // patches that change at this frame together form the flash area.
    uint64_t lumWeight = 0, redWeight = 0;
    for (const Band &b : bands_) {
        lumWeight += b.lumWeight;
        redWeight += b.redWeight;
    }
    const double total = static_cast<double>(totalPixels_);
    const double areaPixels = rules_.areaLimit * total;
    const bool lumCounts = static_cast<double>(lumWeight) > areaPixels;
    const bool redCounts = static_cast<double>(redWeight) > areaPixels;
    if (lumCounts || redCounts)
        pool_.run(bandCount, [&](uint32_t band) { creditBand(band, lumCounts, redCounts); });

    double lightSum = 0, redSum = 0;
    for (const Band &b : bands_) {
        for (size_t c = 0; c < lumHist_.size(); ++c) {
            lumHist_[c] += b.lumHist[c];
            redHist_[c] += b.redHist[c];
        }
        lightSum += b.lightSum;
        redSum += b.redSum;
    }
    FrameFacts facts;
    facts.frame = frame_;
    facts.lumTransitions = transitionsOver(lumHist_, areaPixels);
    facts.redTransitions = transitionsOver(redHist_, areaPixels);
    facts.lumArea = static_cast<double>(lumWeight) / total;
    facts.redArea = static_cast<double>(redWeight) / total;
    facts.lumCounted = lumCounts;
    facts.redCounted = redCounts;

    uint32_t pairs = 0;
    if (rules_.patternEnabled) {
        for (const Band &b : bands_) pairs = std::max({pairs, b.rowPairs, b.colPairs});
        uint64_t covered = 0, changeCells = 0;
        double change = 0;
        if (pairs > 0) {
            pool_.run(bandCount, [&](uint32_t band) { patternAreaJob(band); });
            for (const Band &b : bands_) {
                covered += b.covered;
                change += b.change;
                changeCells += b.changeCells;
            }
        }
        facts.patternArea = static_cast<double>(covered) / total;
        facts.pattern = patternFails(pairs, facts.patternArea, change, changeCells);
    }

    last_ = KXPseFrame{};
    last_.frame = frame_;
    last_.averageLight = lightSum / total;
    last_.flashArea = facts.lumArea;
    last_.redArea = facts.redArea;
    last_.redMeasure = redSum / total;
    last_.patternArea = facts.patternArea;
    last_.transitions = facts.lumTransitions;
    last_.redTransitions = facts.redTransitions;
    last_.patternPairs = pairs;
    last_.flags = ranges_.update(facts);
    ++frame_;
    return true;
}

bool Analyser::lastFrame(KXPseFrame &f) const {
    if (frame_ == 0) return false;
    f = last_;
    return true;
}

void Analyser::finish() {
    if (finished_) return;
    finished_ = true;
    ranges_.finish();
}

} // namespace kxv::pse

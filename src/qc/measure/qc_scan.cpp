// The frame scan: first-order statistics of every sampled pixel and the local detectors
// (ringing, change from the previous frame, gradient and block grids, texture and colour edges,
// impulses, colour spots, combing, stuck and dark pixels, display light). This is the scalar
// reference: every faster variant must give exactly these counts.
#include "qc/measure/qc_scan.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace kxv::qc {

namespace {

inline int32_t absDiff(uint32_t a, uint32_t b) { return a > b ? static_cast<int32_t>(a - b) : static_cast<int32_t>(b - a); }
// Of two signed differences, the one with the larger magnitude (the second on a tie).
inline int32_t larger(int32_t a, int32_t b) { return std::abs(a) > std::abs(b) ? a : b; }

inline void addComponent(QcComponentStats &s, int32_t v, int32_t high, int32_t low, int32_t ceiling, int32_t floor) {
    ++s.count;
    s.sum += static_cast<uint32_t>(v);
    if (v < s.min) s.min = v;
    if (v > s.max) s.max = v;
    s.aboveHigh += v > high;
    s.belowLow += v < low;
    s.aboveCeiling += v > ceiling;
    s.belowFloor += v < floor;
}

inline void addRgb(QcRgbStats &s, int32_t v) {
    ++s.count;
    s.sum += v;
    if (v < s.min) s.min = v;
    if (v > s.max) s.max = v;
}

// The lookup tables a job may use. A table is taken only when it covers every code the frame's
// layout can deliver, so a job whose code range does not match its frame cannot read past one.
struct Tables {
    const double *light = nullptr;
    const uint16_t *saturation = nullptr;
    const double *hue = nullptr;
    uint32_t stride = 0;
    const int32_t *rgb[5] = {};
    bool rgbTables = false;

    explicit Tables(const QcScanJob &job) {
        const uint32_t layoutMax = job.frame && job.frame->format == KX_SURFACE_V210 ? 1023u : 255u;
        const bool covers = job.maxCode >= static_cast<int32_t>(layoutMax);
        if (!covers) return;
        light = job.lightTable;
        if (job.tableStride > layoutMax) {
            saturation = job.saturationTable;
            hue = job.hueTable;
            stride = job.tableStride;
        }
        rgbTables = true;
        for (int i = 0; i < 5; ++i) {
            rgb[i] = job.rgbTables[i];
            rgbTables = rgbTables && rgb[i];
        }
    }
};

inline int32_t fixed20(double v) { return static_cast<int32_t>(std::round(v * 1048576.0)); }

inline void addRgbPixel(const QcScanJob &job, const Tables &tb, QcScanTotals &t, uint32_t Y, uint32_t Cb, uint32_t Cr) {
    int32_t r, g, b;
    if (tb.rgbTables) {
        const int32_t ly = tb.rgb[0][Y];
        r = ly + tb.rgb[3][Cr];
        g = ly + tb.rgb[2][Cb] + tb.rgb[4][Cr];
        b = ly + tb.rgb[1][Cb];
    } else {
        const double *k = job.colour;
        const double ly = Y * k[0] + k[1];
        const double c = (Cb - k[2]) * k[3];
        const double rr = (Cr - k[2]) * k[3];
        r = fixed20(ly + rr * k[4]);
        g = fixed20(ly - c * k[6] - rr * k[7]);
        b = fixed20(ly + c * k[5]);
    }
    if (job.rgbStatsOn) {
        addRgb(t.red, r);
        addRgb(t.green, g);
        addRgb(t.blue, b);
    }
    if (job.rgbAllOn) {
        addRgb(t.rgbAll, r);
        addRgb(t.rgbAll, g);
        addRgb(t.rgbAll, b);
    }
}

// First-order work of one pixel that needs neither its line nor its neighbours: luma, RGB,
// chroma with saturation and hue (even x), out of range, near black/white, outside legal.
inline void addFirstOrder(const QcScanJob &job, const Tables &tb, QcScanTotals &t, uint32_t Y, uint32_t Cb,
                          uint32_t Cr, bool even) {
    const int32_t y = static_cast<int32_t>(Y), cb = static_cast<int32_t>(Cb), cr = static_cast<int32_t>(Cr);
    addComponent(t.luma, y, job.high90, job.low10, job.lumaCeiling, job.lumaFloor);
    if (job.rgbStatsOn || job.rgbAllOn) addRgbPixel(job, tb, t, Y, Cb, Cr);
    if (job.chromaStatsOn && even) {
        addComponent(t.cb, cb, job.high90, job.low10, job.chromaCeiling, job.chromaFloor);
        addComponent(t.cr, cr, job.high90, job.low10, job.chromaCeiling, job.chromaFloor);
        if (job.saturationOn) {
            int32_t s;
            if (tb.saturation) {
                s = tb.saturation[Cb * tb.stride + Cr];
            } else {
                const double h = job.maxCode / 2; // 127 or 511
                const double db = cb - h, dr = cr - h;
                s = static_cast<int32_t>(std::round(std::sqrt(dr * dr + db * db)));
            }
            addComponent(t.saturation, s, job.high90, job.low10, job.maxCode, 0);
        }
        if (job.hueOn) {
            double h;
            if (tb.hue) {
                h = tb.hue[Cb * tb.stride + Cr];
            } else {
                const double half = job.maxCode / 2.0; // 127.5 or 511.5
                h = std::atan2(cr - half, cb - half) * 57.29577951308232;
                if (h < 0.0) h += 360.0;
            }
            t.hueSum += h;
            ++t.hueCount;
        }
    }
    if (job.outOfRangeOn) {
        const bool inRange = y >= job.lumaFloor && y <= job.lumaCeiling && cb >= job.chromaFloor &&
                             cb <= job.chromaCeiling && cr >= job.chromaFloor && cr <= job.chromaCeiling;
        t.outOfRange += !inRange;
    }
    if (job.nearBlackOn && Y <= job.nearBlack) ++t.nearBlackCount;
    if (job.nearWhiteOn && Y >= job.nearWhite) ++t.nearWhiteCount;
    if (job.outsideLegalOn && (y < job.black || y > job.white)) ++t.outsideLegal;
}

// One line in component form.
struct Line {
    std::vector<uint32_t> y, cb, cr;
};

inline void readLine(const KXPixel *s, uint32_t line, uint32_t count, Line &out) {
    qcReadComponentRow(s, line, count, out.y, out.cb, out.cr);
}

// Ringing after a strong step at x: the five samples after the step oscillate around the level
// that follows. Needs x - 3 .. x + 7 on the line.
inline void ringing(const QcScanJob &job, QcScanTotals &t, const uint32_t *Y, uint32_t x) {
    const int32_t s = absDiff(Y[x], Y[x - 1]);
    if (s < job.ringStep) return;
    const int32_t pre = larger(static_cast<int32_t>(Y[x - 1]) - static_cast<int32_t>(Y[x - 2]),
                               static_cast<int32_t>(Y[x - 2]) - static_cast<int32_t>(Y[x - 3]));
    const int32_t ref = static_cast<int32_t>((Y[x + 5] + Y[x + 6] + Y[x + 7]) / 3);
    const int32_t tol = std::max(s / 5, job.ringDeviation);
    const int32_t swing = std::max(2 * tol / 3, job.ringSwing);
    int32_t sum = 0, largest = 0, lastSign = 0, swings = 0;
    for (uint32_t k = 2; k <= 6; ++k) {
        const int32_t d = static_cast<int32_t>(Y[x + k]) - ref;
        const int32_t a = std::abs(d);
        sum += a;
        largest = std::max(largest, a);
        if (a >= swing) {
            const int32_t sign = d > 0 ? 1 : -1;
            if (lastSign != 0 && sign != lastSign) ++swings;
            lastSign = sign;
        }
    }
    ++t.ringEdges;
    if (std::abs(pre) <= s / 3 && largest >= tol && sum >= 2 * tol && swings > 0) ++t.ringHits;
}

// The full rule set, for every layout and every combination of flags.
void generalScan(const QcScanJob &job, QcScanTotals &t) {
    const KXPixel *frame = job.frame;
    const KXPixel *prevFrame = job.previousOn ? job.previous : nullptr;
    const Tables tb(job);
    const uint32_t step = std::max(job.step, 1u);
    const uint32_t W = frame->width;
    const uint32_t xEnd = std::min({job.x1, job.width, W});
    const uint32_t yEnd = std::min({job.y1, job.height, frame->height});
    auto frameLine = [&](uint64_t i) { return i * step + job.y0; };
    if (frameLine(job.firstRow) >= yEnd) return;

    const bool prevOn = prevFrame != nullptr;
    const bool keepAbove = job.gradientOn || job.stuckPixelsOn || job.darkSpotsOn || job.textureOn ||
                           job.impulsesOn || job.chromaSpotsOn || job.combingOn;
    const bool keepAbove2 = job.combingOn && step == 1;
    const bool keepPrevAbove = prevOn && job.motionOn && step == 1;
    const bool stuckOrDark = job.stuckPixelsOn || job.darkSpotsOn;

    Line cur, above, above2, prev, prevAbove;
    bool haveAbove = false, haveAbove2 = false, havePrevAbove = false;
    if (keepAbove && job.firstRow > 0) {
        readLine(frame, static_cast<uint32_t>(frameLine(job.firstRow - 1)), W, above);
        haveAbove = true;
    }
    if (keepAbove2 && job.firstRow > 1) {
        readLine(frame, static_cast<uint32_t>(frameLine(job.firstRow - 2)), W, above2);
        haveAbove2 = true;
    }
    if (keepPrevAbove && job.firstRow > 0) {
        readLine(prevFrame, static_cast<uint32_t>(frameLine(job.firstRow - 1)), W, prevAbove);
        havePrevAbove = true;
    }
    if (job.rowHashOn) t.rowHashes.reserve(std::min<uint64_t>(job.endRow - job.firstRow, job.height));

    const uint32_t x0 = job.x0;
    for (uint64_t i = job.firstRow; i < job.endRow; ++i) {
        const uint64_t L64 = frameLine(i);
        if (L64 >= yEnd) break;
        const uint32_t L = static_cast<uint32_t>(L64);
        readLine(frame, L, W, cur);
        if (prevOn) readLine(prevFrame, L, W, prev);
        const uint32_t *Y = cur.y.data(), *CB = cur.cb.data(), *CR = cur.cr.data();
        const uint32_t *A = haveAbove ? above.y.data() : nullptr;
        const uint32_t *AB = haveAbove ? above.cb.data() : nullptr;
        const uint32_t *AR = haveAbove ? above.cr.data() : nullptr;
        const uint32_t *A2 = haveAbove2 ? above2.y.data() : nullptr;
        const uint32_t *P = prevOn ? prev.y.data() : nullptr;
        const uint32_t *PB = prevOn ? prev.cb.data() : nullptr;
        const uint32_t *PR = prevOn ? prev.cr.data() : nullptr;
        const uint32_t *PA = havePrevAbove ? prevAbove.y.data() : nullptr;
        const size_t chromaEntries = cur.cb.size();
        const bool gridLine = L % 8 == 0;

        uint64_t hash = kQcRowHashSeed;
        uint32_t lumaSamples = 0, chromaSamples = 0, visited = 0;
        for (uint32_t x = x0; x < xEnd; x += step) {
            ++visited;
            const uint32_t Yv = Y[x], p = x / 2, Cb = CB[p], Cr = CR[p];
            const bool even = (x & 1) == 0;
            const int32_t y = static_cast<int32_t>(Yv);

            addFirstOrder(job, tb, t, Yv, Cb, Cr, even);
            if (job.nearBlackOn && job.borderProfileOn && Yv <= job.nearBlack) {
                ++t.rowNearBlack[L];
                ++t.columnNearBlack[x];
            }
            if (job.rowProfileOn) {
                t.rowLumaSum[L] += Yv;
                t.rowLumaSq[L] += static_cast<uint64_t>(Yv) * Yv;
                ++lumaSamples;
                if (job.columnProfileOn) {
                    t.columnLumaSum[x] += Yv;
                    ++t.columnCount[x];
                }
                if (even) {
                    t.rowCbSum[L] += Cb;
                    t.rowCrSum[L] += Cr;
                    t.rowCbSq[L] += static_cast<uint64_t>(Cb) * Cb;
                    t.rowCrSq[L] += static_cast<uint64_t>(Cr) * Cr;
                    ++chromaSamples;
                    t.rowCbMin[L] = std::min(t.rowCbMin[L], Cb);
                    t.rowCbMax[L] = std::max(t.rowCbMax[L], Cb);
                    t.rowCrMin[L] = std::min(t.rowCrMin[L], Cr);
                    t.rowCrMax[L] = std::max(t.rowCrMax[L], Cr);
                }
                if (Yv <= job.nearBlack) ++t.rowDark[L];
                if (Yv >= job.nearWhite) ++t.rowBright[L];
                t.rowLumaMin[L] = std::min(t.rowLumaMin[L], Yv);
                t.rowLumaMax[L] = std::max(t.rowLumaMax[L], Yv);
            }
            if (job.borderProfileOn) {
                ++t.rowSamples[L];
                ++t.columnSamples[x];
            }
            if (job.ringingOn && x >= x0 + 3 && x + 8 < xEnd) ringing(job, t, Y, x);
            if (job.rowHashOn) hash = (hash ^ static_cast<uint32_t>(Yv + 0x9E3779B9u)) * 0x100000001B3ull;

            // Change from the previous frame.
            if (prevOn) {
                if (job.frameDifferenceOn) {
                    const int32_t d = y - static_cast<int32_t>(P[x]);
                    t.diffLumaSum += static_cast<uint32_t>(std::abs(d));
                    t.diffLumaSq += static_cast<double>(d) * d;
                    ++t.diffLumaCount;
                }
                if (job.motionOn) {
                    int32_t m = absDiff(Yv, P[x]);
                    if (x > x0) m = std::min(m, absDiff(Yv, P[x - 1]));
                    if (x + 1 < xEnd) m = std::min(m, absDiff(Yv, P[x + 1]));
                    if (PA) m = std::min(m, absDiff(Yv, PA[x]));
                    t.motionSum += static_cast<uint32_t>(m);
                    ++t.motionCount;
                }
                if (job.chromaDifferenceOn && even) {
                    const int32_t b = static_cast<int32_t>(Cb) - static_cast<int32_t>(PB[p]);
                    const int32_t r = static_cast<int32_t>(Cr) - static_cast<int32_t>(PR[p]);
                    t.diffCbSum += static_cast<uint32_t>(std::abs(b));
                    t.diffCrSum += static_cast<uint32_t>(std::abs(r));
                    t.diffCbSq += static_cast<double>(b) * b;
                    t.diffCrSq += static_cast<double>(r) * r;
                    ++t.diffChromaCount;
                }
            }

            if (A) {
                const int32_t v = absDiff(Yv, A[x]);
                // The neighbour that differs most from the pixel, left or above (colour edges, spots).
                auto flatNeighbour = [&]() { return absDiff(Y[x - 1], Yv) > v ? Y[x - 1] : A[x]; };
                if (x > x0) {
                    const int32_t h = absDiff(Yv, Y[x - 1]);
                    if (job.gradientOn) {
                        const uint32_t g = static_cast<uint32_t>(h + v);
                        t.gradientSum += g;
                        ++t.gradientCount;
                        t.gradientOver += static_cast<int32_t>(g) > job.gradientLimit;
                        if (x % 8 != 0 && !gridLine) {
                            t.interiorSum += g;
                            ++t.interiorCount;
                        } else {
                            t.gridSum += g;
                            ++t.gridCount;
                        }
                        t.verticalSum += static_cast<uint32_t>(v);
                        ++t.verticalCount;
                        if (job.gridEdgesOn && x0 + 1 < x && x + 1 < xEnd) {
                            const int32_t m = larger(static_cast<int32_t>(Y[x - 1]) - static_cast<int32_t>(Y[x - 2]),
                                                     static_cast<int32_t>(Y[x + 1]) - y);
                            const bool edge = h >= job.blockEdgeStep && std::abs(m) <= h / 2 &&
                                              std::abs(m) <= job.blockEdgeStep / 2;
                            const uint32_t phase = x % 16;
                            if (phase == 0) {
                                ++t.gridPositions;
                                t.gridEdgeHits += edge;
                            } else if (phase >= 2 && phase <= 14) {
                                ++t.offGridPositions;
                                t.offGridEdgeHits += edge;
                            }
                        }
                    }
                    if (job.textureOn) {
                        ++t.textureCount;
                        if (h + v >= job.textureSum && std::min(h, v) >= job.textureMin) ++t.textureHits;
                        if (std::max(h, v) <= job.flatLimit) {
                            ++t.fineCount;
                            if (h + v >= job.fineSum) ++t.fineHits;
                        }
                    }
                }
                if (job.textureOn && even && p > 0) {
                    const int32_t cb = static_cast<int32_t>(Cb), cr = static_cast<int32_t>(Cr);
                    const int32_t ch = std::abs(larger(cb - static_cast<int32_t>(CB[p - 1]), cr - static_cast<int32_t>(CR[p - 1])));
                    const int32_t cv = std::abs(larger(cb - static_cast<int32_t>(AB[p]), cr - static_cast<int32_t>(AR[p])));
                    ++t.chromaEdgeCount;
                    if (ch + cv >= job.chromaEdgeSum && std::min(ch, cv) >= job.chromaEdgeMin) ++t.chromaEdgeHits;
                    if (absDiff(flatNeighbour(), Yv) <= job.flatLimit) {
                        t.chromaOnFlatSum += static_cast<uint32_t>(ch + cv);
                        ++t.chromaOnFlatCount;
                    }
                }
                const bool inner = x > x0 && x + 1 < xEnd;
                int32_t mean5 = 0, range5 = 0;
                if (inner && (job.impulsesOn || stuckOrDark)) {
                    const uint32_t n[5] = {Y[x - 1], Y[x + 1], A[x], A[x - 1], A[x + 1]};
                    const uint32_t lo = std::min({n[0], n[1], n[2], n[3], n[4]});
                    const uint32_t hi = std::max({n[0], n[1], n[2], n[3], n[4]});
                    mean5 = static_cast<int32_t>((n[0] + n[1] + n[2] + n[3] + n[4]) / 5);
                    range5 = static_cast<int32_t>(hi - lo);
                }
                if (job.impulsesOn && inner) {
                    ++t.impulseCount;
                    if (std::abs(mean5 - y) >= job.impulseDeviation && range5 <= job.impulseRange &&
                        (!prevOn || absDiff(Yv, P[x]) >= job.impulseMotion))
                        ++t.impulseHits;
                }
                if (job.chromaSpotsOn && even && p > 0 && p + 1 < chromaEntries) {
                    const int32_t cb = static_cast<int32_t>(Cb), cr = static_cast<int32_t>(Cr);
                    const int32_t b0 = static_cast<int32_t>(CB[p - 1]), b1 = static_cast<int32_t>(CB[p + 1]),
                                  b2 = static_cast<int32_t>(AB[p]);
                    const int32_t r0 = static_cast<int32_t>(CR[p - 1]), r1 = static_cast<int32_t>(CR[p + 1]),
                                  r2 = static_cast<int32_t>(AR[p]);
                    const int32_t mb = (b0 + b1 + b2) / 3, mr = (r0 + r1 + r2) / 3;
                    const int32_t spreadB = std::max({b0, b1, b2}) - std::min({b0, b1, b2});
                    const int32_t spreadR = std::max({r0, r1, r2}) - std::min({r0, r1, r2});
                    const int32_t dev = std::abs(larger(cb - mb, cr - mr));
                    const int32_t lumaStep = absDiff(flatNeighbour(), Yv);
                    const bool isNew = !prevOn || std::abs(larger(cb - static_cast<int32_t>(PB[p]),
                                                                  cr - static_cast<int32_t>(PR[p]))) >= job.spotMotion;
                    ++t.spotCount;
                    if (dev >= job.spotDeviation && lumaStep <= job.spotLuma && spreadB <= job.spotSpread &&
                        spreadR <= job.spotSpread && isNew)
                        ++t.spotHits;
                }
                if (job.combingOn && A2) {
                    const int32_t c1 = v, c2 = absDiff(Yv, A2[x]);
                    ++t.combCount;
                    if (c1 >= job.combLine && c2 <= job.combField && c1 >= 2 * c2) ++t.combHits;
                }
                if (stuckOrDark && inner) {
                    if (job.stuckPixelsOn) {
                        const bool still = !prevOn || absDiff(Yv, P[x]) <= job.stuckMotion;
                        const bool blackStuck = Yv <= job.stuckBlack && mean5 >= job.black + job.stuckContrast;
                        const bool whiteStuck = Yv >= job.stuckWhite && mean5 <= job.white - job.stuckContrast;
                        if (still && range5 <= job.spotRange && (blackStuck || whiteStuck)) ++t.stuckHits;
                    }
                    if (job.darkSpotsOn) {
                        const bool still = !prevOn || absDiff(Yv, P[x]) <= job.darkMotion;
                        const bool dip = y + job.darkDip < mean5 &&
                                         mean5 > static_cast<int32_t>(job.nearBlack) + job.darkLift &&
                                         std::abs(mean5 - y) < job.darkMaxDip;
                        if (still && range5 <= job.spotRange && dip) ++t.darkHits;
                    }
                }
            }

            if (job.lightLevelOn) {
                const double light = tb.light ? tb.light[Yv] : 0.0;
                t.lightMax = std::max(t.lightMax, light);
                if (Yv > job.nearBlack) {
                    t.lightSum += light;
                    ++t.lightCount;
                }
            }
        }

        if (job.rowHashOn) t.rowHashes.push_back(hash);
        if (job.rowProfileOn) {
            t.rowLumaCount[L] += lumaSamples;
            t.rowChromaCount[L] += chromaSamples;
        }
        if (keepAbove2) {
            std::swap(above2, above);
            haveAbove2 = haveAbove;
        }
        if (keepAbove) {
            std::swap(above, cur);
            haveAbove = true;
        }
        if (keepPrevAbove) {
            std::swap(prevAbove, prev);
            havePrevAbove = true;
        }
        if (t.rowsDone == 0) t.firstRowSamples = visited;
        ++t.rowsDone;
    }
}

// Layout 11 with first-order work only: pixels straight from the frame bytes.
void basicScanUyvy(const QcScanJob &job, QcScanTotals &t) {
    const KXPixel *frame = job.frame;
    const Tables tb(job);
    const uint32_t step = std::max(job.step, 1u);
    const uint32_t xEnd = std::min({job.x1, job.width, frame->width});
    const uint32_t yEnd = std::min({job.y1, job.height, frame->height});
    for (uint64_t i = job.firstRow; i < job.endRow; ++i) {
        const uint64_t L = i * step + job.y0;
        if (L >= yEnd) break;
        const uint8_t *row = frame->row(static_cast<uint32_t>(L));
        uint32_t visited = 0;
        uint32_t x = job.x0;
        if (step == 1) {
            if (x < xEnd && (x & 1)) { // lone first pixel: the second of its pair
                const uint8_t *q = row + (x - 1) * 2;
                addFirstOrder(job, tb, t, q[3], q[0], q[2], false);
                ++visited;
                ++x;
            }
            for (; x + 1 < xEnd; x += 2) {
                const uint8_t *q = row + x * 2;
                addFirstOrder(job, tb, t, q[1], q[0], q[2], true);
                addFirstOrder(job, tb, t, q[3], q[0], q[2], false);
                visited += 2;
            }
            if (x < xEnd) { // lone last pixel: the first of its pair
                const uint8_t *q = row + x * 2;
                addFirstOrder(job, tb, t, q[1], q[0], q[2], true);
                ++visited;
            }
        } else {
            for (; x < xEnd; x += step) {
                const uint8_t *q = row + (x & ~1u) * 2;
                addFirstOrder(job, tb, t, q[(x & 1) ? 3 : 1], q[0], q[2], (x & 1) == 0);
                ++visited;
            }
        }
        if (t.rowsDone == 0) t.firstRowSamples = visited;
        ++t.rowsDone;
    }
}

// Layout 14 with first-order work only: each sampled pixel's six-pixel group unpacked in place.
void basicScanV210(const QcScanJob &job, QcScanTotals &t) {
    const KXPixel *frame = job.frame;
    const Tables tb(job);
    const uint32_t step = std::max(job.step, 1u);
    const uint32_t xEnd = std::min({job.x1, job.width, frame->width});
    const uint32_t yEnd = std::min({job.y1, job.height, frame->height});
    for (uint64_t i = job.firstRow; i < job.endRow; ++i) {
        const uint64_t L = i * step + job.y0;
        if (L >= yEnd) break;
        const uint8_t *row = frame->row(static_cast<uint32_t>(L));
        uint32_t visited = 0;
        uint32_t group = UINT32_MAX;
        uint32_t ys[6] = {}, cbs[3] = {}, crs[3] = {};
        for (uint32_t x = job.x0; x < xEnd; x += step) {
            if (x / 6 != group) {
                group = x / 6;
                uint32_t w[4];
                std::memcpy(w, row + static_cast<size_t>(group) * 16, 16);
                cbs[0] = w[0] & 0x3FF;
                ys[0] = (w[0] >> 10) & 0x3FF;
                crs[0] = (w[0] >> 20) & 0x3FF;
                ys[1] = w[1] & 0x3FF;
                cbs[1] = (w[1] >> 10) & 0x3FF;
                ys[2] = (w[1] >> 20) & 0x3FF;
                crs[1] = w[2] & 0x3FF;
                ys[3] = (w[2] >> 10) & 0x3FF;
                cbs[2] = (w[2] >> 20) & 0x3FF;
                ys[4] = w[3] & 0x3FF;
                crs[2] = (w[3] >> 10) & 0x3FF;
                ys[5] = (w[3] >> 20) & 0x3FF;
            }
            const uint32_t k = x % 6;
            addFirstOrder(job, tb, t, ys[k], cbs[k / 2], crs[k / 2], (x & 1) == 0);
            ++visited;
        }
        if (t.rowsDone == 0) t.firstRowSamples = visited;
        ++t.rowsDone;
    }
}

} // namespace

bool qcBasicOnly(const QcScanJob &job) {
    return !(job.previousOn || job.gradientOn || job.rowHashOn || job.hueOn || job.saturationOn || job.lightLevelOn ||
             job.borderProfileOn || job.rowProfileOn || job.columnProfileOn || job.stuckPixelsOn || job.darkSpotsOn ||
             job.textureOn || job.ringingOn || job.impulsesOn || job.chromaSpotsOn || job.combingOn || job.patternOn ||
             job.fieldParityOn);
}

void qcResetTotals(QcScanTotals &totals, const QcScanJob &job) {
    totals = QcScanTotals{};
    const int32_t M = job.maxCode;
    for (QcComponentStats *c : {&totals.luma, &totals.cb, &totals.cr, &totals.saturation}) {
        c->min = M;
        c->max = 0;
    }
    for (QcRgbStats *c : {&totals.red, &totals.green, &totals.blue, &totals.rgbAll}) {
        c->min = INT32_MAX;
        c->max = INT32_MIN;
    }
    const size_t h = job.height, w = job.width;
    const uint32_t m = static_cast<uint32_t>(std::max(M, 0));
    if (job.rowHashOn && job.endRow > job.firstRow) totals.rowHashes.reserve(std::min<size_t>(job.endRow - job.firstRow, h));
    if (job.borderProfileOn) {
        totals.rowNearBlack.assign(h, 0);
        totals.rowSamples.assign(h, 0);
        totals.columnNearBlack.assign(w, 0);
        totals.columnSamples.assign(w, 0);
    }
    if (job.rowProfileOn) {
        for (auto *v : {&totals.rowLumaSum, &totals.rowLumaSq, &totals.rowCbSum, &totals.rowCrSum, &totals.rowCbSq,
                        &totals.rowCrSq})
            v->assign(h, 0);
        for (auto *v : {&totals.rowDark, &totals.rowBright, &totals.rowLumaCount, &totals.rowChromaCount,
                        &totals.rowCbMax, &totals.rowCrMax, &totals.rowLumaMax})
            v->assign(h, 0);
        for (auto *v : {&totals.rowCbMin, &totals.rowCrMin, &totals.rowLumaMin}) v->assign(h, m);
    }
    if (job.columnProfileOn) {
        totals.columnLumaSum.assign(w, 0);
        totals.columnCount.assign(w, 0);
    }
}

void qcAddPixel(const QcScanJob &job, QcScanTotals &totals, uint32_t Y, uint32_t Cb, uint32_t Cr, uint32_t x) {
    addFirstOrder(job, Tables(job), totals, Y, Cb, Cr, (x & 1) == 0);
}

void qcAddPixelRgb(const QcScanJob &job, QcScanTotals &totals, uint32_t Y, uint32_t Cb, uint32_t Cr) {
    addRgbPixel(job, Tables(job), totals, Y, Cb, Cr);
}

void qcScanRows(const QcScanJob &job, QcScanTotals &totals) {
    qcResetTotals(totals, job);
    if (!job.frame || job.firstRow >= job.endRow) return;
    if (job.frame->format == KX_SURFACE_UYVY && qcBasicOnly(job))
        basicScanUyvy(job, totals);
    else if (job.frame->format == KX_SURFACE_V210 && qcBasicOnly(job))
        basicScanV210(job, totals);
    else
        generalScan(job, totals);
}

} // namespace kxv::qc

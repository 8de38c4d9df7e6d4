// AVX2 row functions of the general scan at step 1: gradient with the block grids, texture,
// combing, colour edges and spots, impulses, stuck and dark pixels, the change from the previous
// frame, and the line, column and border profiles. Eight 32-bit code values per lane group; every
// comparison is the portable rule's, lane by lane, and the columns outside the groups go to the
// portable entry.
#include <immintrin.h>

#include "qc/measure/qc_scan_dsp.h"

namespace kxv::qc::avx2 {

namespace {

inline __m256i load(const uint32_t *p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}
inline __m256i all(int32_t v) {
    return _mm256_set1_epi32(v);
}
inline __m256i absDiff(__m256i a, __m256i b) {
    return _mm256_abs_epi32(_mm256_sub_epi32(a, b));
}
// Lane masks of signed comparisons.
inline __m256i gt(__m256i a, __m256i b) {
    return _mm256_cmpgt_epi32(a, b);
}
inline __m256i notMask(__m256i m) {
    return _mm256_xor_si256(m, _mm256_set1_epi32(-1));
}
inline __m256i ge(__m256i a, __m256i b) {
    return notMask(gt(b, a));
}
inline __m256i le(__m256i a, __m256i b) {
    return notMask(gt(a, b));
}
inline __m256i both(__m256i a, __m256i b) {
    return _mm256_and_si256(a, b);
}

inline uint64_t sum64(__m256i v) {
    __m128i s = _mm_add_epi64(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    s = _mm_add_epi64(s, _mm_unpackhi_epi64(s, s));
    return static_cast<uint64_t>(_mm_cvtsi128_si64(s));
}
inline uint64_t sumU32(__m256i v) {
    return sum64(_mm256_add_epi64(_mm256_cvtepu32_epi64(_mm256_castsi256_si128(v)),
                                  _mm256_cvtepu32_epi64(_mm256_extracti128_si256(v, 1))));
}
// Unsigned 32-bit lanes added into four 64-bit lanes.
inline __m256i widenAdd(__m256i acc, __m256i v) {
    return _mm256_add_epi64(acc, _mm256_add_epi64(_mm256_cvtepu32_epi64(_mm256_castsi256_si128(v)),
                                                  _mm256_cvtepu32_epi64(_mm256_extracti128_si256(v, 1))));
}
// Squares of unsigned 32-bit lanes added into four 64-bit lanes.
inline __m256i squareAdd(__m256i acc, __m256i v) {
    const __m256i odd = _mm256_srli_epi64(v, 32);
    return _mm256_add_epi64(acc, _mm256_add_epi64(_mm256_mul_epu32(v, v), _mm256_mul_epu32(odd, odd)));
}
// Lane counters hold minus the number of hits (masks are -1); the sum is the count.
inline uint64_t hits(__m256i v) {
    return sumU32(_mm256_sub_epi32(_mm256_setzero_si256(), v));
}

inline int32_t clampI32(int64_t v) {
    return v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v));
}
inline uint32_t minU(uint32_t a, uint32_t b) {
    return a < b ? a : b;
}
inline uint32_t maxU(uint32_t a, uint32_t b) {
    return a > b ? a : b;
}

// Groups of eight columns from `start` that end by `end`.
inline uint32_t groupsOfEight(uint32_t start, uint32_t end) {
    return end > start ? (end - start) / 8 : 0;
}
// The columns lo .. start and done .. hi go to the portable rule (all of them when the vector
// part start .. done is empty; lo <= start).
template <typename Sums>
inline void portableOutside(void (*rule)(const QcScanLine &, uint32_t, uint32_t, Sums &), const QcScanLine &l,
                            uint32_t lo, uint32_t hi, uint32_t start, uint32_t done, Sums &out) {
    if (done <= start) {
        rule(l, lo, hi, out);
        return;
    }
    rule(l, lo, start, out);
    rule(l, done, hi, out);
}

// Lanes whose column x + i is a multiple of `period`, and for period 16 the lanes with x + i mod
// 16 in 2..14.
inline __m256i phaseMask(uint32_t x, uint32_t period, bool offGrid) {
    alignas(32) int32_t m[8];
    for (uint32_t i = 0; i < 8; ++i) {
        const uint32_t phase = (x + i) % period;
        m[i] = (offGrid ? (phase >= 2 && phase <= 14) : phase == 0) ? -1 : 0;
    }
    return _mm256_load_si256(reinterpret_cast<const __m256i *>(m));
}

// Blocks of groups small enough for 32-bit lane sums (at most 2046 per group and lane).
constexpr uint32_t kBlockGroups = 1u << 20;

} // namespace

// Groups from x0 + 2 (two left neighbours in the region) whose right neighbour lies in it.
void neighbourhood(const QcScanLine &l, uint32_t lo, uint32_t hi, QcDetectorSums &out) {
    const QcScanJob &job = *l.job;
    const uint32_t x0 = l.x0 + 2 > lo ? l.x0 + 2 : lo;
    const uint32_t groups = l.step == 1 ? groupsOfEight(x0, minU(hi, l.xEnd - 1)) : 0;
    portableOutside(portable::neighbourhood, l, lo, hi, x0, x0 + 8 * groups, out);
    if (groups == 0) return;
    const uint32_t lo8 = x0;
    const bool gradient = job.gradientOn, edges = job.gradientOn && job.gridEdgesOn, texture = job.textureOn;
    const uint32_t *A2 = job.combingOn ? l.A2 : nullptr;
    const bool gridLine = l.line % 8 == 0;
    const __m256i gridColumns = gridLine ? all(-1) : phaseMask(lo8, 8, false);
    const __m256i onGrid[2] = {phaseMask(lo8, 16, false), phaseMask(lo8 + 8, 16, false)};
    const __m256i offGrid[2] = {phaseMask(lo8, 16, true), phaseMask(lo8 + 8, 16, true)};
    const __m256i gradientLimit = all(job.gradientLimit), edgeStep = all(job.blockEdgeStep),
                  halfEdgeStep = all(job.blockEdgeStep / 2);
    const __m256i textureSum = all(job.textureSum), textureMin = all(job.textureMin),
                  flatLimit = all(job.flatLimit), fineSum = all(job.fineSum);
    const __m256i combLine = all(job.combLine), combField = all(job.combField);

    for (uint32_t first = 0; first < groups; first += kBlockGroups) {
        const uint32_t end = minU(groups, first + kBlockGroups);
        __m256i gSum = _mm256_setzero_si256(), gOver = gSum, gGrid = gSum, gVert = gSum, eGrid = gSum,
                eOff = gSum;
        __m256i tHits = gSum, fHits = gSum, fCount = gSum, cHits = gSum;
        for (uint32_t k = first; k < end; ++k) {
            const uint32_t x = lo8 + 8 * k;
            const __m256i y = load(l.Y + x), left = load(l.Y + x - 1), a = load(l.A + x);
            const __m256i h = absDiff(y, left), v = absDiff(y, a), g = _mm256_add_epi32(h, v);
            if (gradient) {
                gSum = _mm256_add_epi32(gSum, g);
                gOver = _mm256_add_epi32(gOver, gt(g, gradientLimit));
                gGrid = _mm256_add_epi32(gGrid, _mm256_and_si256(g, gridColumns));
                gVert = _mm256_add_epi32(gVert, v);
                if (edges) {
                    // Of the steps either side, the larger in size; an edge is a step that
                    // stands alone.
                    const __m256i m =
                        _mm256_max_epi32(absDiff(left, load(l.Y + x - 2)), absDiff(load(l.Y + x + 1), y));
                    const __m256i edge =
                        both(ge(h, edgeStep), both(le(m, _mm256_srli_epi32(h, 1)), le(m, halfEdgeStep)));
                    eGrid = _mm256_add_epi32(eGrid, _mm256_and_si256(edge, onGrid[k & 1]));
                    eOff = _mm256_add_epi32(eOff, _mm256_and_si256(edge, offGrid[k & 1]));
                }
            }
            if (texture) {
                tHits =
                    _mm256_add_epi32(tHits, both(ge(g, textureSum), ge(_mm256_min_epi32(h, v), textureMin)));
                const __m256i flat = le(_mm256_max_epi32(h, v), flatLimit);
                fCount = _mm256_add_epi32(fCount, flat);
                fHits = _mm256_add_epi32(fHits, both(flat, ge(g, fineSum)));
            }
            if (A2) {
                const __m256i c2 = absDiff(y, load(A2 + x));
                cHits = _mm256_add_epi32(
                    cHits, both(both(ge(v, combLine), le(c2, combField)), ge(v, _mm256_slli_epi32(c2, 1))));
            }
        }
        out.gradientSum += sumU32(gSum);
        out.gradientOver += hits(gOver);
        out.gridSum += sumU32(gGrid);
        out.verticalSum += sumU32(gVert);
        out.gridEdgeHits += hits(eGrid);
        out.offGridEdgeHits += hits(eOff);
        out.textureHits += hits(tHits);
        out.fineHits += hits(fHits);
        out.fineCount += hits(fCount);
        out.combHits += hits(cHits);
    }
}

// Groups of eight chroma entries from entry 1 with the entry after the group inside the line.
void chroma(const QcScanLine &l, uint32_t lo, uint32_t hi, QcDetectorSums &out) {
    const QcScanJob &job = *l.job;
    const uint32_t first = maxU(1, (lo + 1) / 2);
    uint32_t groups = 0;
    if (l.step == 1 && hi > lo && l.chromaEntries >= 9) {
        const uint32_t last = minU((hi - 1) / 2, l.chromaEntries - 2); // last entry a group may hold
        groups = last >= first + 7 ? (last - first + 1) / 8 : 0;
    }
    portableOutside(portable::chroma, l, lo, hi, 2 * first, 2 * (first + 8 * groups), out);
    if (groups == 0) return;
    const bool edges = job.textureOn, spots = job.chromaSpotsOn;
    const bool previous = spots && l.P != nullptr;
    const __m256i evenOdd = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    const __m256i flatLimit = all(job.flatLimit), edgeSum = all(job.chromaEdgeSum),
                  edgeMin = all(job.chromaEdgeMin);
    const __m256i spotDeviation = all(job.spotDeviation), spotLuma = all(job.spotLuma),
                  spotSpread = all(job.spotSpread), spotMotion = all(job.spotMotion);
    const __m256i third = all(43691); // (s * 43691) >> 17 is s / 3 for s < 65536

    __m256i eHits = _mm256_setzero_si256(), flatSum = eHits, flatCount = eHits, sHits = eHits;
    for (uint32_t k = 0; k < groups; ++k) {
        const uint32_t p = first + 8 * k, x = 2 * p;
        // Luma at the eight even columns x .. x + 14 and their left neighbours, and the line above.
        const __m256i y0 = _mm256_permutevar8x32_epi32(load(l.Y + x - 1), evenOdd);
        const __m256i y1 = _mm256_permutevar8x32_epi32(load(l.Y + x + 7), evenOdd);
        const __m256i a0 = _mm256_permutevar8x32_epi32(load(l.A + x - 1), evenOdd);
        const __m256i a1 = _mm256_permutevar8x32_epi32(load(l.A + x + 7), evenOdd);
        const __m256i yEven = _mm256_permute2x128_si256(y0, y1, 0x31),
                      yOdd = _mm256_permute2x128_si256(y0, y1, 0x20);
        const __m256i aEven = _mm256_permute2x128_si256(a0, a1, 0x31);
        // The step to the neighbour (left or above) that differs most.
        const __m256i lumaStep = _mm256_max_epi32(absDiff(yEven, yOdd), absDiff(yEven, aEven));
        const __m256i cb = load(l.Cb + p), cr = load(l.Cr + p);
        const __m256i cbLeft = load(l.Cb + p - 1), crLeft = load(l.Cr + p - 1);
        const __m256i ab = load(l.Ab + p), ar = load(l.Ar + p);
        if (edges) {
            const __m256i ch = _mm256_max_epi32(absDiff(cb, cbLeft), absDiff(cr, crLeft));
            const __m256i cv = _mm256_max_epi32(absDiff(cb, ab), absDiff(cr, ar));
            const __m256i s = _mm256_add_epi32(ch, cv);
            eHits = _mm256_add_epi32(eHits, both(ge(s, edgeSum), ge(_mm256_min_epi32(ch, cv), edgeMin)));
            const __m256i flat = le(lumaStep, flatLimit);
            flatSum = widenAdd(flatSum, _mm256_and_si256(s, flat));
            flatCount = _mm256_add_epi32(flatCount, flat);
        }
        if (spots) {
            const __m256i cbRight = load(l.Cb + p + 1), crRight = load(l.Cr + p + 1);
            const __m256i mb = _mm256_srli_epi32(
                _mm256_mullo_epi32(_mm256_add_epi32(_mm256_add_epi32(cbLeft, cbRight), ab), third), 17);
            const __m256i mr = _mm256_srli_epi32(
                _mm256_mullo_epi32(_mm256_add_epi32(_mm256_add_epi32(crLeft, crRight), ar), third), 17);
            const __m256i spreadB = _mm256_sub_epi32(_mm256_max_epi32(_mm256_max_epi32(cbLeft, cbRight), ab),
                                                     _mm256_min_epi32(_mm256_min_epi32(cbLeft, cbRight), ab));
            const __m256i spreadR = _mm256_sub_epi32(_mm256_max_epi32(_mm256_max_epi32(crLeft, crRight), ar),
                                                     _mm256_min_epi32(_mm256_min_epi32(crLeft, crRight), ar));
            const __m256i deviation = _mm256_max_epi32(absDiff(cb, mb), absDiff(cr, mr));
            __m256i hit = both(both(ge(deviation, spotDeviation), le(lumaStep, spotLuma)),
                               both(le(spreadB, spotSpread), le(spreadR, spotSpread)));
            if (previous) {
                const __m256i change =
                    _mm256_max_epi32(absDiff(cb, load(l.Pb + p)), absDiff(cr, load(l.Pr + p)));
                hit = both(hit, ge(change, spotMotion));
            }
            sHits = _mm256_add_epi32(sHits, hit);
        }
    }
    out.chromaEdgeHits += hits(eHits);
    out.chromaOnFlatSum += sum64(flatSum);
    out.chromaOnFlatCount += hits(flatCount);
    out.spotHits += hits(sHits);
}

// Groups with both neighbours of every column in the region.
void inner(const QcScanLine &l, uint32_t lo, uint32_t hi, QcDetectorSums &out) {
    const QcScanJob &job = *l.job;
    const uint32_t x0 = l.x0 + 1 > lo ? l.x0 + 1 : lo;
    const uint32_t groups = l.step == 1 ? groupsOfEight(x0, minU(hi, l.xEnd - 1)) : 0;
    portableOutside(portable::inner, l, lo, hi, x0, x0 + 8 * groups, out);
    if (groups == 0) return;
    const bool impulses = job.impulsesOn, stuck = job.stuckPixelsOn, dark = job.darkSpotsOn;
    const uint32_t *P = l.P;
    const __m256i fifth = all(52429); // (s * 52429) >> 18 is s / 5 for s < 65536
    const __m256i impulseDeviation = all(job.impulseDeviation), impulseRange = all(job.impulseRange),
                  impulseMotion = all(job.impulseMotion);
    const __m256i spotRange = all(job.spotRange);
    const __m256i stuckMotion = all(job.stuckMotion), darkMotion = all(job.darkMotion);
    const __m256i stuckBlack = all(clampI32(job.stuckBlack)), stuckWhite = all(clampI32(job.stuckWhite));
    const __m256i blackMean = all(clampI32(int64_t{job.black} + job.stuckContrast));
    const __m256i whiteMean = all(clampI32(int64_t{job.white} - job.stuckContrast));
    const __m256i darkDip = all(job.darkDip), darkMaxDip = all(job.darkMaxDip);
    const __m256i darkMean = all(clampI32(int64_t{static_cast<int32_t>(job.nearBlack)} + job.darkLift));
    const __m256i always = all(-1);

    __m256i iHits = _mm256_setzero_si256(), sHits = iHits, dHits = iHits;
    for (uint32_t k = 0; k < groups; ++k) {
        const uint32_t x = x0 + 8 * k;
        const __m256i y = load(l.Y + x);
        const __m256i n0 = load(l.Y + x - 1), n1 = load(l.Y + x + 1), n2 = load(l.A + x),
                      n3 = load(l.A + x - 1), n4 = load(l.A + x + 1);
        const __m256i sum =
            _mm256_add_epi32(_mm256_add_epi32(_mm256_add_epi32(n0, n1), _mm256_add_epi32(n2, n3)), n4);
        const __m256i mean = _mm256_srli_epi32(_mm256_mullo_epi32(sum, fifth), 18);
        const __m256i range = _mm256_sub_epi32(
            _mm256_max_epi32(_mm256_max_epi32(_mm256_max_epi32(n0, n1), _mm256_max_epi32(n2, n3)), n4),
            _mm256_min_epi32(_mm256_min_epi32(_mm256_min_epi32(n0, n1), _mm256_min_epi32(n2, n3)), n4));
        const __m256i deviation = absDiff(mean, y);
        const __m256i motion = P ? absDiff(y, load(P + x)) : _mm256_setzero_si256();
        if (impulses) {
            const __m256i moved = P ? ge(motion, impulseMotion) : always;
            iHits = _mm256_add_epi32(
                iHits, both(both(ge(deviation, impulseDeviation), le(range, impulseRange)), moved));
        }
        const __m256i quiet = le(range, spotRange);
        if (stuck) {
            const __m256i still = P ? le(motion, stuckMotion) : always;
            const __m256i blackStuck = both(le(y, stuckBlack), ge(mean, blackMean));
            const __m256i whiteStuck = both(ge(y, stuckWhite), le(mean, whiteMean));
            sHits =
                _mm256_add_epi32(sHits, both(both(still, quiet), _mm256_or_si256(blackStuck, whiteStuck)));
        }
        if (dark) {
            const __m256i still = P ? le(motion, darkMotion) : always;
            const __m256i dip = both(gt(mean, _mm256_add_epi32(y, darkDip)),
                                     both(gt(mean, darkMean), gt(darkMaxDip, deviation)));
            dHits = _mm256_add_epi32(dHits, both(both(still, quiet), dip));
        }
    }
    out.impulseHits += hits(iHits);
    out.stuckHits += hits(sHits);
    out.darkHits += hits(dHits);
}

// Blocks of sixteen columns from lo: their luma in two groups, the chroma of their eight even
// columns in one.
void profile(const QcScanLine &l, uint32_t lo, uint32_t hi, QcLineProfile &out) {
    const uint32_t blocks = l.step == 1 && hi > lo ? (hi - lo) / 16 : 0;
    portableOutside(portable::profile, l, lo, hi, lo, lo + 16 * blocks, out);
    if (blocks == 0) return;
    const QcScanJob &job = *l.job;
    const uint32_t *Y = l.Y, *Cb = l.Cb, *Cr = l.Cr;
    const __m256i nearBlack = all(clampI32(job.nearBlack)), nearWhite = all(clampI32(job.nearWhite));
    __m256i sum = _mm256_setzero_si256(), sq = sum, dark = sum, bright = sum, mx = sum;
    __m256i mn = all(-1);
    __m256i bSum = _mm256_setzero_si256(), rSum = bSum, bSq = bSum, rSq = bSum, bMax = bSum, rMax = bSum;
    __m256i bMin = all(-1), rMin = bMin;
    const uint32_t p0 = (lo + 1) / 2;
    for (uint32_t k = 0; k < blocks; ++k) {
        for (uint32_t x = lo + 16 * k; x < lo + 16 * k + 16; x += 8) {
            const __m256i y = load(Y + x);
            sum = widenAdd(sum, y);
            sq = squareAdd(sq, y);
            dark = _mm256_add_epi32(dark, le(y, nearBlack));
            bright = _mm256_add_epi32(bright, ge(y, nearWhite));
            mn = _mm256_min_epu32(mn, y);
            mx = _mm256_max_epu32(mx, y);
        }
        const uint32_t p = p0 + 8 * k;
        const __m256i b = load(Cb + p), c = load(Cr + p);
        bSum = widenAdd(bSum, b);
        rSum = widenAdd(rSum, c);
        bSq = squareAdd(bSq, b);
        rSq = squareAdd(rSq, c);
        bMin = _mm256_min_epu32(bMin, b);
        bMax = _mm256_max_epu32(bMax, b);
        rMin = _mm256_min_epu32(rMin, c);
        rMax = _mm256_max_epu32(rMax, c);
    }
    out.lumaSum += sum64(sum);
    out.lumaSq += sum64(sq);
    out.dark += static_cast<uint32_t>(hits(dark));
    out.bright += static_cast<uint32_t>(hits(bright));
    out.cbSum += sum64(bSum);
    out.crSum += sum64(rSum);
    out.cbSq += sum64(bSq);
    out.crSq += sum64(rSq);
    alignas(32) uint32_t v[6][8];
    const __m256i extremes[6] = {mn, mx, bMin, bMax, rMin, rMax};
    for (int j = 0; j < 6; ++j) _mm256_store_si256(reinterpret_cast<__m256i *>(v[j]), extremes[j]);
    for (int i = 0; i < 8; ++i) {
        out.lumaMin = minU(out.lumaMin, v[0][i]);
        out.lumaMax = maxU(out.lumaMax, v[1][i]);
        out.cbMin = minU(out.cbMin, v[2][i]);
        out.cbMax = maxU(out.cbMax, v[3][i]);
        out.crMin = minU(out.crMin, v[4][i]);
        out.crMax = maxU(out.crMax, v[5][i]);
    }
}

// Blocks of sixteen columns from x0 + 1 whose right neighbour lies in the region (motion looks at
// both neighbours): luma in two groups, the chroma of the eight even columns in one.
void previous(const QcScanLine &l, uint32_t lo, uint32_t hi, QcPreviousSums &out) {
    const uint32_t start = l.x0 + 1 > lo ? l.x0 + 1 : lo;
    const uint32_t end = minU(hi, l.xEnd - 1);
    const uint32_t blocks = l.step == 1 && end > start ? (end - start) / 16 : 0;
    portableOutside(portable::previous, l, lo, hi, start, start + 16 * blocks, out);
    if (blocks == 0) return;
    const QcScanJob &job = *l.job;
    const uint32_t *Y = l.Y, *P = l.P, *PA = l.PA;
    const bool frameDifference = job.frameDifferenceOn, motion = job.motionOn,
               chroma = job.chromaDifferenceOn;
    __m256i dSum = _mm256_setzero_si256(), dSq = dSum, mSum = dSum;
    __m256i bSum = dSum, rSum = dSum, bSq = dSum, rSq = dSum;
    const uint32_t p0 = (start + 1) / 2;
    for (uint32_t k = 0; k < blocks; ++k) {
        for (uint32_t x = start + 16 * k; x < start + 16 * k + 16; x += 8) {
            const __m256i y = load(Y + x), py = load(P + x);
            const __m256i d = absDiff(y, py);
            if (frameDifference) {
                dSum = widenAdd(dSum, d);
                dSq = squareAdd(dSq, d);
            }
            if (motion) {
                // The smallest difference to the previous frame's pixel, its two neighbours and
                // the pixel above.
                __m256i m = _mm256_min_epu32(
                    d, _mm256_min_epu32(absDiff(y, load(P + x - 1)), absDiff(y, load(P + x + 1))));
                if (PA) m = _mm256_min_epu32(m, absDiff(y, load(PA + x)));
                mSum = widenAdd(mSum, m);
            }
        }
        if (chroma) {
            const uint32_t p = p0 + 8 * k;
            const __m256i b = absDiff(load(l.Cb + p), load(l.Pb + p)),
                          r = absDiff(load(l.Cr + p), load(l.Pr + p));
            bSum = widenAdd(bSum, b);
            rSum = widenAdd(rSum, r);
            bSq = squareAdd(bSq, b);
            rSq = squareAdd(rSq, r);
        }
    }
    out.lumaSum += sum64(dSum);
    out.lumaSq += sum64(dSq);
    out.motionSum += sum64(mSum);
    out.cbSum += sum64(bSum);
    out.crSum += sum64(rSum);
    out.cbSq += sum64(bSq);
    out.crSq += sum64(rSq);
}

// Strong steps are rare: the groups find them eight columns at a time and hand each one to the
// portable rule, which reads the samples around it.
void ringing(const QcScanLine &l, uint32_t lo, uint32_t hi, QcDetectorSums &out) {
    const uint32_t start = l.x0 + 3 > lo ? l.x0 + 3 : lo;
    const uint32_t end = l.xEnd > 8 ? minU(hi, l.xEnd - 8) : 0;
    const uint32_t groups = l.step == 1 ? groupsOfEight(start, end) : 0;
    portableOutside(portable::ringing, l, lo, hi, start, start + 8 * groups, out);
    if (groups == 0) return;
    const __m256i ringStep = all(l.job->ringStep);
    const uint32_t *Y = l.Y;
    for (uint32_t x = start; x < start + 8 * groups; x += 8) {
        uint32_t strong = static_cast<uint32_t>(
            _mm256_movemask_ps(_mm256_castsi256_ps(ge(absDiff(load(Y + x), load(Y + x - 1)), ringStep))));
        for (; strong; strong &= strong - 1) {
            const uint32_t at = x + static_cast<uint32_t>(__builtin_ctz(strong));
            portable::ringing(l, at, at + 1, out);
        }
    }
}

uint32_t border(const QcScanLine &l, uint32_t lo, uint32_t hi, uint32_t *columnNearBlack) {
    const uint32_t groups = l.step == 1 ? groupsOfEight(lo, hi) : 0;
    const uint32_t done = lo + 8 * groups;
    if (groups == 0) return portable::border(l, lo, hi, columnNearBlack);
    const __m256i nearBlack = all(clampI32(l.job->nearBlack));
    __m256i count = _mm256_setzero_si256();
    for (uint32_t x = lo; x < done; x += 8) {
        const __m256i dark = le(load(l.Y + x), nearBlack);
        __m256i *column = reinterpret_cast<__m256i *>(columnNearBlack + x);
        _mm256_storeu_si256(column, _mm256_sub_epi32(_mm256_loadu_si256(column), dark));
        count = _mm256_add_epi32(count, dark);
    }
    return static_cast<uint32_t>(hits(count)) + portable::border(l, done, hi, columnNearBlack);
}

void columns(const QcScanLine &l, uint32_t lo, uint32_t hi, uint64_t *columnLumaSum) {
    const uint32_t groups = l.step == 1 ? groupsOfEight(lo, hi) : 0;
    const uint32_t done = lo + 8 * groups;
    if (groups == 0) return portable::columns(l, lo, hi, columnLumaSum);
    for (uint32_t x = lo; x < done; x += 8) {
        const __m256i y = load(l.Y + x);
        __m256i *low = reinterpret_cast<__m256i *>(columnLumaSum + x), *high = low + 1;
        _mm256_storeu_si256(
            low, _mm256_add_epi64(_mm256_loadu_si256(low), _mm256_cvtepu32_epi64(_mm256_castsi256_si128(y))));
        _mm256_storeu_si256(high, _mm256_add_epi64(_mm256_loadu_si256(high),
                                                   _mm256_cvtepu32_epi64(_mm256_extracti128_si256(y, 1))));
    }
    portable::columns(l, done, hi, columnLumaSum);
}

} // namespace kxv::qc::avx2

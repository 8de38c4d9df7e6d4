// Kernels of the standard metrics and their table. The portable entries are complete rules;
// each vector entry forms whole groups of eight (AVX2) or sixteen (AVX-512) outputs and finishes
// the tail with a narrower entry and at last the same per-position rules (std_rules.h), with the
// same IEEE operations in the same order (no fused multiply-adds anywhere), so the results are
// bit-identical whichever entry runs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kxv::metrics::std_ {

constexpr int kTaps = 11;    // Gaussian window side
constexpr int kRadius = 5;   // taps either side of the centre
constexpr int kPartials = 8; // partial sums of the SSIM map, by position modulo 8
constexpr int kStats = 4;    // window statistics: mean a, mean b, mean a^2 + b^2, mean ab

// The 11 window weights exp(-k^2 / (2 x 1.5^2)), normalised to sum 1 in double, in single
// precision; gaussianTaps()[kRadius + k] for k = -5..5.
const float *gaussianTaps();

// Constants of one plane's SSIM map on samples centred at `offset`.
struct MapConstants {
    float offset; // added back to the centred means for the luminance term
    float C1, C2; // (K1 L)^2, (K2 L)^2
};

// Sums of the SSIM map and of its contrast-structure map, kPartials partial sums each.
struct MapSums {
    double ssim[kPartials] = {};
    double cs[kPartials] = {};
};

// Row window sums of one input row, as rowWindows writes them: statistic s (mean a, mean b,
// mean a^2 + b^2, mean ab) of output x at [s * kStrip + x].
constexpr int kStrip = 128; // most outputs of one rowWindows call

// Which maps columnTerms sums: the SSIM map, the contrast-structure map (MS-SSIM), or both.
constexpr int kTermSsim = 1;
constexpr int kTermCs = 2;

struct StdDsp {
    // The 11-tap window along a row: from n + 10 centred samples of a and of b, the row sums of
    // a, b, a^2 + b^2 and ab for outputs x = 0..n-1 (n <= kStrip), each the centre tap plus the
    // mirrored pairs from the nearest out, each pair added before it is weighted.
    void (*rowWindows)(const float *a, const float *b, int n, float *out);
    // The same from n + 10 samples of a and of b, centred as centre8 / centre16 centre them.
    void (*rowWindows8)(const uint8_t *a, const uint8_t *b, float offset, int n, float *out);
    void (*rowWindows16)(const uint16_t *a, const uint16_t *b, float offset, int n, float *out);
    // The same window down 11 rows of row sums gives the window statistics of n positions;
    // their SSIM terms (terms & kTermSsim) and contrast-structure terms (terms & kTermCs) are
    // added to the partial sums of position modulo 8. Only the sum of the two variances
    // enters SSIM, so their squares are filtered together.
    void (*columnTerms)(const float *const rows[kTaps], int n, const MapConstants &k, int terms,
                        MapSums &sums);
    // Two output rows at once from 12 rows of row sums (rows 0..10 and 1..11), which reads each
    // row once for both; their terms are added position by position, the upper row first.
    void (*columnTerms2)(const float *const rows[kTaps + 1], int n, const MapConstants &k, int terms,
                         MapSums &sums);
    // out[x] = s[x] - offset as floats, for n samples.
    void (*centre8)(const uint8_t *s, int n, float offset, float *out);
    void (*centre16)(const uint16_t *s, int n, float offset, float *out);
    // Sums of `blocks` 4 x 4 blocks of 8-bit samples starting at a and b (rows strideA / strideB
    // apart): sum a, sum b, sum a^2 + b^2, sum ab.
    void (*blockSums8)(const uint8_t *a, size_t strideA, const uint8_t *b, size_t strideB, uint32_t blocks,
                       int32_t *s1, int32_t *s2, int32_t *ss, int32_t *s12);
    // Exact sums of squared differences of one row.
    uint64_t (*sse8)(const uint8_t *a, const uint8_t *b, uint32_t n);
    uint64_t (*sse16)(const uint16_t *a, const uint16_t *b, uint32_t n);
};

// Portable entries.
void rowWindows_c(const float *a, const float *b, int n, float *out);
void rowWindows8_c(const uint8_t *a, const uint8_t *b, float offset, int n, float *out);
void rowWindows16_c(const uint16_t *a, const uint16_t *b, float offset, int n, float *out);
void columnTerms_c(const float *const rows[kTaps], int n, const MapConstants &k, int terms, MapSums &sums);
void columnTerms2_c(const float *const rows[kTaps + 1], int n, const MapConstants &k, int terms,
                    MapSums &sums);
void centre8_c(const uint8_t *s, int n, float offset, float *out);
void centre16_c(const uint16_t *s, int n, float offset, float *out);
void blockSums8_c(const uint8_t *a, size_t strideA, const uint8_t *b, size_t strideB, uint32_t blocks,
                  int32_t *s1, int32_t *s2, int32_t *ss, int32_t *s12);
uint64_t sse8_c(const uint8_t *a, const uint8_t *b, uint32_t n);
uint64_t sse16_c(const uint16_t *a, const uint16_t *b, uint32_t n);

// AVX2 entries (call only where the processor has AVX2).
void rowWindows_avx2(const float *a, const float *b, int n, float *out);
void rowWindows8_avx2(const uint8_t *a, const uint8_t *b, float offset, int n, float *out);
void rowWindows16_avx2(const uint16_t *a, const uint16_t *b, float offset, int n, float *out);
void columnTerms_avx2(const float *const rows[kTaps], int n, const MapConstants &k, int terms, MapSums &sums);
void columnTerms2_avx2(const float *const rows[kTaps + 1], int n, const MapConstants &k, int terms,
                       MapSums &sums);
void centre8_avx2(const uint8_t *s, int n, float offset, float *out);
void centre16_avx2(const uint16_t *s, int n, float offset, float *out);
void blockSums8_avx2(const uint8_t *a, size_t strideA, const uint8_t *b, size_t strideB, uint32_t blocks,
                     int32_t *s1, int32_t *s2, int32_t *ss, int32_t *s12);
uint64_t sse8_avx2(const uint8_t *a, const uint8_t *b, uint32_t n);
uint64_t sse16_avx2(const uint16_t *a, const uint16_t *b, uint32_t n);

// AVX-512 entries of the Gaussian window passes (call only where the processor has AVX-512).
void rowWindows_avx512(const float *a, const float *b, int n, float *out);
void rowWindows8_avx512(const uint8_t *a, const uint8_t *b, float offset, int n, float *out);
void rowWindows16_avx512(const uint16_t *a, const uint16_t *b, float offset, int n, float *out);
void columnTerms2_avx512(const float *const rows[kTaps + 1], int n, const MapConstants &k, int terms,
                         MapSums &sums);

// The portable table, and the table for a CPU-feature word (AVX2 entries where bit 23 is set,
// and AVX-512 window passes where bit 24 is set as well).
const StdDsp &portableDsp();
StdDsp dspFor(uint32_t cpuFlags);
// The table for the current feature word (read on every call).
StdDsp currentDsp();

} // namespace kxv::metrics::std_

// Display light of Y'CbCr pixels: tables that take 10-bit Y', Cb, Cr through the matrix and the
// transfer curve to display-linear R, G, B (normalised to the display peak), and the row kernel
// that sums them per cell.
#pragma once

#include <cstdint>
#include <vector>

#include "kxvideo/pse.h"

namespace kxv::pse {

constexpr int kCurveSize = 4096; // entries of the transfer curve over R' (or G', B') in 0..1
constexpr int kOotfSize = 65536; // entries of the HLG system factor over scene luminance 0..1

struct LightTables {
    // Contributions to the curve index of R', G', B' in 1/16 of an index step (index = value x
    // (kCurveSize - 1)); yTerm carries the rounding offset.
    int32_t yTerm[1024];
    int32_t crR[1024], cbG[1024], crG[1024], cbB[1024];
    float curve[kCurveSize]; // display-linear value (0..1 of the peak); HLG: scene-linear
    bool hlg = false;
    std::vector<float> ootf;      // HLG: Ys^(gamma - 1)
    float wR = 0, wG = 0, wB = 0; // luminance weights of the matrix
    double peak = 0;              // cd/m2 of normalised 1.0
    bool relative = false;        // rule units: relative luminance (else cd/m2)
    // 8-bit codes (v x 4 of the 10-bit tables) with the sums folded in: curve values of R' by
    // (Y', Cr) and of B' by (Y', Cb), and the Cb + Cr contribution to G' by (Cb, Cr); index
    // first code x 256 + second code. Fewer look-ups per sample, the same values.
    std::vector<float> red8, blue8;
    std::vector<int32_t> green8;
    int32_t yTerm8[256];
    // The curve widened over every index the terms can reach (the sums of their extremes), with
    // the end values beyond 0 and kCurveSize - 1: curveWide[i] = curve[clamp(i - wideOffset)].
    // yTermWide and yTermWide8 hold the terms plus wideOffset steps, so that the index is never
    // negative and needs no clamping.
    std::vector<float> curveWide;
    int32_t wideOffset = 0;
    int32_t yTermWide[1024];
    int32_t yTermWide8[256];
};

// Builds the tables for a rule set and a coding; false for an unknown transfer or matrix.
bool buildLightTables(const KXPseRules &rules, const KXPseCoding &coding, LightTables &t);

// Display-linear R, G, B (0..1 of the peak) of n samples of 10-bit Y, Cb, Cr. The portable and
// the AVX2 forms give bit-identical results; linearSamples picks one from the CPU-feature word.
void linearSamples_c(const LightTables &t, const uint16_t *y, const uint16_t *cb, const uint16_t *cr,
                     uint32_t n, float *r, float *g, float *b);
void linearSamples_avx2(const LightTables &t, const uint16_t *y, const uint16_t *cb, const uint16_t *cr,
                        uint32_t n, float *r, float *g, float *b);
using LinearSamplesFn = void (*)(const LightTables &, const uint16_t *, const uint16_t *, const uint16_t *,
                                 uint32_t, float *, float *, float *);
LinearSamplesFn chooseLinearSamples();

// Light of samples added to cells of two samples each (cells 4 pixels wide, sampled on every
// other pixel, as the grid of 1080-line pictures): sums[k] += r[2k] + r[2k + 1], in the order
// addToCells keeps. n (samples) is a multiple of 16. pairCells converts Y, Cb, Cr arrays;
// uyvyPairCells the first pixel of each pair of a UYVY line (n pairs) straight from memory.
void pairCells_c(const LightTables &t, const uint16_t *y, const uint16_t *cb, const uint16_t *cr, uint32_t n,
                 float *sumR, float *sumG, float *sumB);
void pairCells_avx2(const LightTables &t, const uint16_t *y, const uint16_t *cb, const uint16_t *cr,
                    uint32_t n, float *sumR, float *sumG, float *sumB);
void uyvyPairCells_c(const LightTables &t, const uint8_t *row, uint32_t n, float *sumR, float *sumG,
                     float *sumB);
void uyvyPairCells_avx2(const LightTables &t, const uint8_t *row, uint32_t n, float *sumR, float *sumG,
                        float *sumB);
// The same for the first pixel of each pair of pixels of a v210 line (pixels 0, 2 and 4 of every
// group of six): n samples, even; the groups read are those of pixels 0 .. 2n - 1.
void v210PairCells_c(const LightTables &t, const uint8_t *row, uint32_t n, float *sumR, float *sumG,
                     float *sumB);
void v210PairCells_avx2(const LightTables &t, const uint8_t *row, uint32_t n, float *sumR, float *sumG,
                        float *sumB);
// Light of the first pixel of each pair of a UYVY line, or of pixels 0, 2 and 4 of each v210
// group, added to a cell of its own (cells 2 pixels wide sampled on every other pixel, as the grid
// of pictures up to 960 pixels wide): sums[j] += r[j], n samples. `linear` converts samples where
// the tables alone do not (HLG).
void uyvySingleCells(const LightTables &t, LinearSamplesFn linear, const uint8_t *row, uint32_t n,
                     float *sumR, float *sumG, float *sumB);
void v210SingleCells(const LightTables &t, LinearSamplesFn linear, const uint8_t *row, uint32_t n,
                     float *sumR, float *sumG, float *sumB);
using PairCellsFn = void (*)(const LightTables &, const uint16_t *, const uint16_t *, const uint16_t *,
                             uint32_t, float *, float *, float *);
using PackedPairCellsFn = void (*)(const LightTables &, const uint8_t *, uint32_t, float *, float *, float *);

// Adds samples j = 0 .. of pixels j x step of a line `width` pixels wide to the sums of their
// cells: pixel x goes to cell x / cellWidth.
void addToCells(const float *r, const float *g, const float *b, uint32_t width, uint32_t step,
                uint32_t cellWidth, float *sumR, float *sumG, float *sumB);

// Reference transfer functions (double precision), also used to build the tables.
double eotfBt1886(double v, double white, double black); // cd/m2
double eotfSrgb(double v);                               // 0..1
double eotfPq(double v);                                 // cd/m2, 0..10000
double hlgInverseOetf(double v);                         // scene-linear 0..1
double hlgGamma(double nominalPeak);                     // 1.2 + 0.42 log10(Lw / 1000)

} // namespace kxv::pse

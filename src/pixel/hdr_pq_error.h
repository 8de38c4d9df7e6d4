// How far the formula's single-precision PQ value can lie from the exact curve, and the margins
// of the fast path that follow from it. Units: u = 2^-24, relative to the exact value.
//
// The formula computes, in floats, p = powf(n, m1), q = (c1 + c2 p) / (1 + c3 p) (two products,
// two sums and a quotient, each rounded) and F = powf(q, m2). Write Q(p) for the exact quotient.
//  1. For every float p in [0, 1], |q / Q(p) - 1| <= kPqQuotientError. Above 2^-7 this is checked
//     exhaustively (every float, tests/pixel/hdr_pq_error_test.cpp; the largest is 3.43 u, at
//     p = 0.805). Below 2^-7 it follows from the rounding of each step: c2 p < 0.15 adds at
//     most 0.18 u through the sum c1 + c2 p >= 0.83, c3 p < 0.15 at most 0.15 u through
//     1 + c3 p; that sum, in [1, 2), adds u; the sum c1 + c2 p lies in [0.83, 1) and the
//     quotient in [0.83, 0.86], where half a unit in the last place is at most 0.6 u of the
//     value: 2.6 u in all.
//  2. powf is within one unit in the last place of the exact power (glibc documents 0.82), at
//     most kPowError = 2 u of the value. The error of p moves Q(p) by at most kPqQuotientSlope
//     times as much (the largest of p Q'(p) / Q(p) on [0, 1], 0.04695).
//  3. Raising to m2 multiplies a relative error by m2, so
//       |F / F_exact - 1| <= m2 (kPqQuotientError + kPqQuotientSlope kPowError) + kPowError
//     which is 285.4 u (the largest seen over floats n is 271 u).
// The fast path's own value differs from the exact curve at its own input by the table's error
// (1.94 u at most over the floats checked, 2 u allowed), and its input n differs from the formula's
// by the x^2.4 table (2 u from 2^-20 up; a light below 2^-48 moves the output by less than 1e-4
// codes, inside the margins' floor) against powf (2 u) and by the roundings of the same steps on
// different operands (u per step on each side: 16 u up to n), 20 u in all, which the curve moves by
// at most 0.59 times (its log-slope d ln F / d ln n is at most m1 m2 kPqQuotientSlope): 11.8 u. The
// weighted sums that follow (y', then B' - y' and its product) round on each side too, at most 10 u
// of B' + y'. kPqFastError bounds the sum, 285.4 + 2 + 11.8 + 10 = 309.2 u, with 6 % to spare.
//
// Luma y' = 0.2627 R' + 0.678 G' + 0.0593 B' is a sum of positive weights of the three curve
// values, so its error is at most kPqFastError y'; Cb = 0.5315 (B' - y') errs by at most
// 0.5315 kPqFastError (B' + y'), Cr alike with 0.678 and R'. In output codes those are the
// slopes below (8-bit codes; four times as much at 10 bits).
#pragma once

namespace kxv::pixel {

inline constexpr float kPqU = 1.0f / 16777216.0f;
inline constexpr float kPqQuotientError = 3.5f * kPqU;
inline constexpr float kPqQuotientSlope = 0.047f;
inline constexpr float kPowError = 2.0f * kPqU;
inline constexpr float kPqFormulaError =
    78.84375f * (kPqQuotientError + kPqQuotientSlope * kPowError) + kPowError;
inline constexpr float kPqFastError = 328.0f * kPqU;

inline constexpr float kPqLumaSlope8 = kPqFastError * 219.0f;
inline constexpr float kPqCbSlope8 = kPqFastError * 0.53151906f * 224.0f;
inline constexpr float kPqCrSlope8 = kPqFastError * 0.67815f * 224.0f;

static_assert(kPqFormulaError < 285.5f * kPqU && kPqFastError > 1.06f * 309.2f * kPqU);

} // namespace kxv::pixel

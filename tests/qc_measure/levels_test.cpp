// Code levels and colour factors of a job, for 8-bit and 10-bit frames.
#include <gtest/gtest.h>

#include "qc/measure/qc_scan.h"

namespace kxv::qc {
namespace {

struct LevelCase {
    const char *name;
    int32_t QcScanJob::*field;
    int32_t eight, ten;
};

TEST(QcJobLevels, SignedLevelsFollowTheCodeRange) {
    // Values from the published level table and from round(M x factor) worked out by hand.
    const LevelCase cases[] = {
        {"maxCode", &QcScanJob::maxCode, 255, 1023},
        {"high90", &QcScanJob::high90, 230, 921},
        {"low10", &QcScanJob::low10, 26, 102},
        {"lumaFloor", &QcScanJob::lumaFloor, 5, 20},
        {"lumaCeiling", &QcScanJob::lumaCeiling, 247, 991},
        {"chromaFloor", &QcScanJob::chromaFloor, 5, 20},
        {"chromaCeiling", &QcScanJob::chromaCeiling, 252, 1011},
        {"black", &QcScanJob::black, 16, 64},
        {"white", &QcScanJob::white, 235, 940},
        {"flashDelta", &QcScanJob::flashDelta, 26, 102},
        {"flashDark", &QcScanJob::flashDark, 204, 818},
        {"redCr", &QcScanJob::redCr, 179, 717},
        {"redCb", &QcScanJob::redCb, 154, 614},
        {"redDelta", &QcScanJob::redDelta, 51, 205},
        {"ringStep", &QcScanJob::ringStep, 64, 256},
        {"ringDeviation", &QcScanJob::ringDeviation, 14, 56},
        {"ringSwing", &QcScanJob::ringSwing, 8, 32},
        {"impulseDeviation", &QcScanJob::impulseDeviation, 82, 327},
        {"impulseMotion", &QcScanJob::impulseMotion, 46, 184},
        {"stuckContrast", &QcScanJob::stuckContrast, 38, 153},
        {"combLine", &QcScanJob::combLine, 31, 123},
        {"combField", &QcScanJob::combField, 13, 51},
        {"blockEdgeStep", &QcScanJob::blockEdgeStep, 20, 80},
        {"spotRange", &QcScanJob::spotRange, 79, 317},
        {"darkMaxDip", &QcScanJob::darkMaxDip, 115, 460},
        {"strongEdge", &QcScanJob::strongEdge, 115, 460},
    };
    for (bool tenBit : {false, true}) {
        QcScanJob job;
        qcDeriveJobLevels(job, tenBit, 0.1);
        for (const LevelCase &c : cases)
            EXPECT_EQ(job.*(c.field), tenBit ? c.ten : c.eight) << c.name << " ten=" << tenBit;
    }
}

TEST(QcJobLevels, UnsignedLevelsComeFromBlackAndWhite) {
    struct Case {
        bool tenBit;
        uint32_t nearBlack, nearWhite, stuckBlack, stuckWhite, stride;
    } const cases[] = {{false, 38, 224, 20, 231, 256}, {true, 152, 896, 82, 922, 1024}};
    for (const Case &c : cases) {
        QcScanJob job;
        qcDeriveJobLevels(job, c.tenBit, 0.1);
        EXPECT_EQ(job.nearBlack, c.nearBlack);
        EXPECT_EQ(job.nearWhite, c.nearWhite);
        EXPECT_EQ(job.stuckBlack, c.stuckBlack);
        EXPECT_EQ(job.stuckWhite, c.stuckWhite);
        EXPECT_EQ(job.tableStride, c.stride);
    }
}

TEST(QcJobLevels, FlashDeltaFollowsTheFlashStep) {
    QcScanJob job;
    qcDeriveJobLevels(job, false, 0.2);
    EXPECT_EQ(job.flashDelta, 51);
    qcDeriveJobLevels(job, true, 0.05);
    EXPECT_EQ(job.flashDelta, 51); // 51.15
}

TEST(QcColourFactors, MatrixChosenByEitherDimension) {
    struct Case {
        uint32_t width, height;
        double kr, kb;
    } const cases[] = {
        {720, 576, 0.299, 0.114},    {1280, 720, 0.2126, 0.0722}, {720, 720, 0.2126, 0.0722},
        {1280, 576, 0.2126, 0.0722}, {1279, 719, 0.299, 0.114},
    };
    for (const Case &c : cases) {
        QcScanJob job;
        job.width = c.width;
        job.height = c.height;
        qcDeriveJobLevels(job, false, 0.1);
        qcDeriveColourFactors(job);
        const double kg = 1.0 - c.kr - c.kb;
        EXPECT_DOUBLE_EQ(job.colour[4], 2 - 2 * c.kr) << c.width << "x" << c.height;
        EXPECT_DOUBLE_EQ(job.colour[5], 2 - 2 * c.kb);
        EXPECT_DOUBLE_EQ(job.colour[6], c.kb * (2 - 2 * c.kb) / kg);
        EXPECT_DOUBLE_EQ(job.colour[7], c.kr * (2 - 2 * c.kr) / kg);
    }
    QcScanJob job;
    qcDeriveJobLevels(job, true, 0.1);
    qcDeriveColourFactors(job);
    EXPECT_DOUBLE_EQ(job.colour[0], 1.0 / 876);
    EXPECT_DOUBLE_EQ(job.colour[1], -64.0 / 876);
    EXPECT_DOUBLE_EQ(job.colour[2], 512.0);
    EXPECT_DOUBLE_EQ(job.colour[3], 1.0 / 896);
}

} // namespace
} // namespace kxv::qc

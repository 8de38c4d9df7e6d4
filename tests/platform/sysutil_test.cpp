// System services: pattern fill, safe copies, configuration, feature mask, log sink, classes.
#include <gtest/gtest.h>
#include <sched.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/log.h"
#include "kxvideo/host.h"
#include "platform/sysutil/sysutil.h"

namespace {

using namespace kxv;

TEST(SysUtilMemory, PatternRepeatsLittleEndianForEveryLength) {
    // Every length through the vector bodies and their tails, with and without AVX2.
    for (uint32_t mask : {0xFFFFFFFFu, ~kCpuAvx2, 0u}) {
        setCPUFeatureMask(mask);
        for (size_t n = 0; n < 300; ++n) {
            std::vector<uint8_t> buf(n + 4, 0xEE);
            SetMemoryFast(buf.data(), 0x10801080u, n);
            for (size_t i = 0; i < n; ++i) ASSERT_EQ(buf[i], (i & 1) ? 0x10 : 0x80) << n << " " << i;
            for (size_t i = n; i < n + 4; ++i) ASSERT_EQ(buf[i], 0xEE) << n;
            SetMemoryPattern64(buf.data(), 0x0807060504030201ull, n);
            for (size_t i = 0; i < n; ++i) ASSERT_EQ(buf[i], (i % 8) + 1) << n << " " << i;
        }
    }
    setCPUFeatureMask(0xFFFFFFFFu);
    std::vector<uint8_t> buf(7);
    SetMemoryFast(buf.data(), 0x04030201u, 7);
    EXPECT_EQ(buf, (std::vector<uint8_t>{1, 2, 3, 4, 1, 2, 3}));
    SetMemoryPattern64(buf.data(), 0x0807060504030201ull, 7);
    EXPECT_EQ(buf, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7}));
}

TEST(SysUtilMemory, SafeFormsStopAtCapacity) {
    std::vector<uint8_t> dst(8, 0xEE), src(8, 7);
    EXPECT_EQ(kxOSCopyMemorySafe(dst.data(), src.data(), 8, 5), 5u);
    EXPECT_EQ(dst, (std::vector<uint8_t>{7, 7, 7, 7, 7, 0xEE, 0xEE, 0xEE}));
    EXPECT_EQ(kxOSZeroMemorySafe(dst.data(), 8, 3), 3u);
    EXPECT_EQ(dst, (std::vector<uint8_t>{0, 0, 0, 7, 7, 0xEE, 0xEE, 0xEE}));
}

TEST(SysUtilConfig, DefaultStaysWhenNothingIsStored) {
    clearConfigValues();
    unsetenv("KXVIDEO_CONFIG");
    uint32_t v = 100;
    EXPECT_EQ(kxCFGValueDword(-1, "KQM\\Internal0", "DefCompRateSize", &v, 0), 0);
    EXPECT_EQ(v, 100u);
}

TEST(SysUtilConfig, HostValueWinsOverIniFile) {
    clearConfigValues();
    const std::string path = ::testing::TempDir() + "kxvideo_config_test.ini";
    FILE *f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("; comment\n[Other]\nDefCompRateSize=1\n\n[KQM\\Internal0]\n  defcompratesize = 0x20 \n", f);
    std::fclose(f);
    setenv("KXVIDEO_CONFIG", path.c_str(), 1);
    uint32_t v = 100;
    EXPECT_EQ(kxCFGValueDword(-1, "KQM\\Internal0", "DefCompRateSize", &v, 0), 1);
    EXPECT_EQ(v, 32u);
    EXPECT_EQ(kxSetConfigDword("KQM\\Internal0", "DefCompRateSize", 250), 0);
    EXPECT_EQ(kxCFGValueDword(-1, "KQM\\Internal0", "DefCompRateSize", &v, 0), 1);
    EXPECT_EQ(v, 250u);
    EXPECT_EQ(kxSetConfigDword(nullptr, "x", 1), -1);
    EXPECT_EQ(kxSetConfigDword("s", "", 1), -1);
    unsetenv("KXVIDEO_CONFIG");
    clearConfigValues();
    std::remove(path.c_str());
}

TEST(SysUtilConfig, MalformedIniValueIsIgnored) {
    clearConfigValues();
    const std::string path = ::testing::TempDir() + "kxvideo_config_bad.ini";
    FILE *f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("[KQM\\Internal0]\nDefCompRateSize=12abc\n", f);
    std::fclose(f);
    setenv("KXVIDEO_CONFIG", path.c_str(), 1);
    uint32_t v = 100;
    EXPECT_EQ(kxCFGValueDword(-1, "KQM\\Internal0", "DefCompRateSize", &v, 0), 0);
    EXPECT_EQ(v, 100u);
    unsetenv("KXVIDEO_CONFIG");
    std::remove(path.c_str());
}

TEST(SysUtilCpu, MaskIsAppliedOnEveryRead) {
    const uint32_t detected = detectedCPUFeatures();
    kxSetCPUFeatureMask(~KX_CPU_AVX2);
    EXPECT_EQ(kxGetCPUFeatureFlags(), detected & ~KX_CPU_AVX2);
    EXPECT_EQ(CPUFeatureFlags() & kCpuAvx2, 0u);
    kxSetCPUFeatureMask(0);
    EXPECT_EQ(CPUFeatureFlags(), 0u);
    kxSetCPUFeatureMask(0xFFFFFFFFu);
    EXPECT_EQ(CPUFeatureFlags(), detected);
    // AVX2 is only reported together with AVX.
    if (detected & kCpuAvx2) {
        EXPECT_NE(detected & kCpuAvx, 0u);
    }
}

TEST(SysUtilOs, ProcessorCountAndClock) {
    EXPECT_GE(kxOSGetNumCpu(0), 1u);
    const uint32_t a = kxOSGetMs();
    const uint32_t b = kxOSGetMs();
    EXPECT_LE(b - a, 1000u);
}

// The processor count follows the affinity mask (as `taskset -c 0-2` sets it), not the machine.
TEST(SysUtilOs, ProcessorCountFollowsTheAffinityMask) {
    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    int first = -1;
    for (int c = 0; c < CPU_SETSIZE && first < 0; ++c)
        if (CPU_ISSET(c, &saved)) first = c;
    ASSERT_GE(first, 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const uint32_t n = kxOSGetNumCpu(0);
    ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
    EXPECT_EQ(n, 1u);
}

TEST(SysUtilOs, EventWaitTimesOutThenSignals) {
    KXEvent e;
    EXPECT_EQ(kxOSWaitForEvent(&e, 1), 1);
    kxOSSetEvent(&e);
    EXPECT_EQ(kxOSWaitForEvent(&e, 1000), 0);
    EXPECT_EQ(kxOSWaitForEvent(&e, 1), 1); // auto-reset
}

TEST(SysUtilOs, ThreadExitCode) {
    uint32_t input = 41;
    KXThread *t = kxOSCreateThread([](void *arg) -> uint32_t { return *static_cast<uint32_t *>(arg) + 1; },
                                   &input, "test");
    kxOSTerminateThread(t, 0); // waits for it
    uint32_t code = 0;
    EXPECT_EQ(kxOSGetExitCodeThread(t, &code), 1);
    EXPECT_EQ(code, 42u);
    kxOSCloseThread(t);
}

struct Captured {
    std::vector<std::pair<uint32_t, std::string>> lines;
};

void captureSink(uint32_t level, const char *line, void *ctx) {
    static_cast<Captured *>(ctx)->lines.emplace_back(level, line);
}

TEST(SysUtilLog, LinesReachTheSinkFormatted) {
    Captured c;
    kxSetLogSink(captureSink, &c);
    logWarning("Unable to allocate frame for convert to preview");
    logMessage(KX_LOG_CAUTION, kTagWorker, "slot busy");
    logMessage(KX_LOG_WARNING, kTagRP215, "Unabled to decode RP-215, exception error");
    logStatus("ok");
    logError("bad");
    ErrOut("xcodeSetPrivateData %s %d", kTraceModule, 120);
    kxSetLogSink(nullptr, nullptr);
    ASSERT_EQ(c.lines.size(), 6u);
    EXPECT_EQ(c.lines[0], (std::pair<uint32_t, std::string>{KX_LOG_WARNING,
                                                              "WARNING(kxVideo): Unable to allocate frame for convert to preview\n"}));
    EXPECT_EQ(c.lines[1].second, "CAUTION(gen): slot busy\n");
    EXPECT_EQ(c.lines[1].first, KX_LOG_CAUTION);
    EXPECT_EQ(c.lines[2].second, "WARNING(vuRP215): Unabled to decode RP-215, exception error\n");
    EXPECT_EQ(c.lines[3].second, "STATUS(kxVideo): ok\n");
    EXPECT_EQ(c.lines[4].second, "ERROR(kxVideo): bad\n");
    EXPECT_EQ(c.lines[4].first, KX_LOG_ERROR);
    EXPECT_EQ(c.lines[5], (std::pair<uint32_t, std::string>{KX_LOG_TRACE, "xcodeSetPrivateData videoutil 120"}));
}

TEST(SysUtilLog, LongMessagesAreNotCut) {
    Captured c;
    kxSetLogSink(captureSink, &c);
    const std::string longText(2000, 'x');
    logWarning(longText.c_str());
    kxSetLogSink(nullptr, nullptr);
    ASSERT_EQ(c.lines.size(), 1u);
    EXPECT_EQ(c.lines[0].second.size(), std::string("WARNING(kxVideo): \n").size() + 2000);
}

struct ClassCase {
    uint32_t code;
    int (*predicate)(uint32_t);
    int expected;
    const char *what;
};

TEST(SysUtilClasses, Membership) {
    const ClassCase cases[] = {
        {0x59565955, fccIs8BitD1YUV, 1, "UYVY is 8-bit D1"},
        {0x55595659, fccIs8BitD1YUV, 0, "YVYU is not Cb Y Cr Y"},
        {0x32767579, fccPrefersYCrCb, 1, "2vuy prefers 8-bit 4:2:2"},
        {0x61706368, fccPrefersYCrCb, 1, "apch frames are 8-bit 4:2:2"},
        {0x76323130, fccPrefersv210, 1, "v210"},
        {0x30313276, fccPrefersv210, 1, "v210 (LE)"},
        {0x61693132, fccPrefersv210, 1, "ai12"},
        {0x61693132, fccIsAVCi, 1, "ai12"},
        {0x61693571, fccIsAVCi, 1, "ai5q"},
        {0x76323130, fccIsAVCi, 0, "v210"},
        {0x30313276, fccIsYCbCr10, 1, "v210 (LE)"},
        {0, fccIsRGB, 1, "plain RGB"},
        {0x52473438, fccIsRGB_16, 1, "RG48"},
        {0x61766331, fccIsh264, 1, "avc1"},
        {0x34363248, fccIsh264, 1, "H264 (LE)"},
        {0x68766331, fccIsHEVC, 1, "hvc1"},
        {0x6D783570, fccIsIMX, 1, "mx5p"},
        {0x6D783570, fccIsMpeg, 1, "mx5p"},
        {0x78647666, fccIsXDCam, 1, "xdvf"},
        {0x67706A6D, fccIsJpeg, 1, "mjpg (LE)"},
        {0x646E7271, fccIsDNxHR, 1, "dnrq"},
        {0x4156646E, fccIsDNxHD, 1, "AVdn"},
        {0x43464844, fccIsCineForm, 1, "CFHD"},
        {0x33643130, fccIsUnc3D, 1, "3d10"},
        {0x666C3136, IsHalfFloat, 1, "fl16"},
        {0x12345678, fccIsYUV, 0, "unknown code"},
    };
    for (const ClassCase &c : cases) EXPECT_EQ(c.predicate(c.code) != 0, c.expected != 0) << c.what;
}

TEST(SysUtilClasses, MaxFrameSize) {
    EXPECT_EQ(fccGetMaxFrameSize(0x76323130, 1920, 1080, 20, 25, 1), 5120u * 1080u);
    EXPECT_EQ(fccGetMaxFrameSize(0x76323130, 1280, 720, 20, 25, 1), 3456u * 720u); // 1296 pixels per line
    EXPECT_EQ(fccGetMaxFrameSize(0x32767579, 1920, 1080, 16, 25, 1), 1920u * 1080u * 2u);
    EXPECT_EQ(fccGetMaxFrameSize(0, 1920, 1080, 32, 25, 1), 1920u * 1080u * 4u);
    EXPECT_EQ(fccGetMaxFrameSize(0x30323449, 1920, 1080, 12, 25, 1), 1920u * 1080u * 3u / 2u);
    EXPECT_EQ(fccGetMaxFrameSize(0x76323130, 0xFFFFFFFFu, 0xFFFFFFFFu, 20, 25, 1), 0xFFFFFFFFu); // saturates
}

} // namespace

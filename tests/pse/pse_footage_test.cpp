// Clean camera footage has no flash failure: the first seconds of the imageio cockatoo clip
// (1280 x 720, a bird moving in front of a dark background, camera motion), decoded by ffmpeg to
// YUV4MPEG2 4:2:0 and pushed as planes, under both rule sets. Skipped when ffmpeg or the clip is
// absent.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pse_frames.h"

using namespace psetest;

namespace {

const char *kClip = "/usr/lib/python3/dist-packages/imageio/resources/images/cockatoo.mp4";

bool haveFfmpeg() {
    return std::system("ffmpeg -version > /dev/null 2>&1") == 0;
}

struct Y4m {
    uint32_t width = 0, height = 0, num = 0, den = 0;
    std::vector<std::vector<uint8_t>> frames; // 4:2:0 8-bit, Y then Cb then Cr
};

// Reads a 4:2:0 YUV4MPEG2 stream from a pipe (the header's W, H and F fields, FRAME records).
bool readY4m(FILE *in, Y4m &out) {
    char line[512];
    if (!std::fgets(line, sizeof line, in) || std::string(line).rfind("YUV4MPEG2", 0) != 0) return false;
    for (char *t = std::strtok(line, " \n"); t; t = std::strtok(nullptr, " \n")) {
        if (t[0] == 'W') out.width = uint32_t(std::atoi(t + 1));
        if (t[0] == 'H') out.height = uint32_t(std::atoi(t + 1));
        if (t[0] == 'F') std::sscanf(t + 1, "%u:%u", &out.num, &out.den);
    }
    const size_t bytes = size_t(out.width) * out.height * 3 / 2;
    while (std::fgets(line, sizeof line, in)) {
        std::vector<uint8_t> f(bytes);
        if (std::fread(f.data(), 1, bytes, in) != bytes) return false;
        out.frames.push_back(std::move(f));
    }
    return out.width && out.height && out.num && out.den && !out.frames.empty();
}

TEST(PseFootage, CockatooHasNoFlashFailure) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    if (FILE *f = std::fopen(kClip, "rb")) {
        std::fclose(f);
    } else {
        GTEST_SKIP() << "the imageio clip " << kClip << " is not installed";
    }
    // Four seconds (80 frames at 20 fps) keep the test fast.
    char cmd[512];
    std::snprintf(cmd, sizeof cmd, "ffmpeg -v error -i %s -t 4 -pix_fmt yuv420p -f yuv4mpegpipe -", kClip);
    FILE *pipe = popen(cmd, "r");
    ASSERT_NE(pipe, nullptr);
    Y4m clip;
    const bool ok = readY4m(pipe, clip);
    pclose(pipe);
    ASSERT_TRUE(ok) << "could not read ffmpeg's YUV4MPEG2 output";

    for (uint32_t which : {KX_PSE_RULES_ITU, KX_PSE_RULES_WCAG}) {
        const KXPseRules rules = preset(which);
        const KXPseCoding coding = sdr709();
        KXPse *ctx = kxPseOpen(&rules, clip.num, clip.den, &coding);
        ASSERT_NE(ctx, nullptr);
        const uint32_t w = clip.width, h = clip.height;
        for (const auto &f : clip.frames) {
            const KXPsePlanes p{w,
                                h,
                                8,
                                1,
                                1,
                                w,
                                w / 2,
                                0,
                                f.data(),
                                f.data() + size_t(w) * h,
                                f.data() + size_t(w) * h * 5 / 4};
            ASSERT_EQ(kxPsePushPlanes(ctx, &p), 0);
        }
        kxPseFinish(ctx);
        KXPseRange r;
        while (kxPseNextRange(ctx, &r) == 1)
            EXPECT_NE(r.severity, KX_PSE_SEVERITY_FAILURE)
                << "kind " << r.kind << " frames " << r.first << "-" << r.last << " (rules " << which << ")";
        EXPECT_NE(kxPseVerdict(ctx), KX_PSE_FAIL);
        kxPseClose(ctx);
    }
}

} // namespace

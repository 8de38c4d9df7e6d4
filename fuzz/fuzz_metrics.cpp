// The plane metrics and kxVideoAnalyze on fuzzed planes and pictures: sizes up to past the
// MS-SSIM minimum, any stride (short ones must be refused), and buffers of exactly the bytes the
// geometry describes. The dispatching calls must agree bit for bit with the portable ones.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_input.h"
#include "kxvideo/metrics.h"

namespace {

using Metric8 = int32_t (*)(const uint8_t *, const uint8_t *, uint32_t, uint32_t, uint32_t, double *);
using Metric16 = int32_t (*)(const uint16_t *, const uint16_t *, uint32_t, uint32_t, uint32_t, double *);

struct Pair8 {
    Metric8 dispatch, portable;
};
struct Pair16 {
    Metric16 dispatch, portable;
};
const Pair8 k8[] = {{vqPSNR_8, kx_vqPSNR_8_c}, {vqSSIM_8, kx_vqSSIM_8_c}, {vqMSSSIM_8, kx_vqMSSSIM_8_c},
                    {vqMSE_8, vqMSE_8}};
const Pair16 k16[] = {{vqPSNR_16, kx_vqPSNR_16_c}, {vqSSIM_16, kx_vqSSIM_16_c}, {vqMSSSIM_16, kx_vqMSSSIM_16_c},
                      {vqMSE_16, vqMSE_16}};

const uint32_t kTypes[] = {KX_ANALYZE_RGB24, KX_ANALYZE_RGBA32, KX_ANALYZE_UYVY8, KX_ANALYZE_RGB48,
                           KX_ANALYZE_RGBA64, KX_ANALYZE_V210, KX_ANALYZE_UYVY16, 0x2u};

bool same(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

// Samples a plane of w x h with rows `stride` apart occupies (0 when empty).
size_t planeSamples(uint32_t w, uint32_t h, uint64_t stride, uint64_t row) {
    if (w == 0 || h == 0) return 0;
    return static_cast<size_t>((h - 1) * stride + row);
}

template <typename Sample, typename Pair>
void planes(kxv::fuzz::Input &in, const Pair &pair) {
    const bool big = in.pick(4) == 0;
    const uint32_t w = in.take<uint16_t>() % (big ? 400 : 40), h = in.take<uint16_t>() % (big ? 300 : 40);
    const int32_t slack = static_cast<int8_t>(in.byte()) % 6;
    const uint32_t stride = static_cast<uint32_t>(std::max<int64_t>(0, int64_t(w) + slack));
    // Too short a stride is refused before anything is read, so a plane of w x h rows at the
    // real stride is enough only when the stride covers a row.
    const size_t n = stride >= w ? planeSamples(w, h, stride, w) : 1;
    std::vector<Sample> a(n ? n : 1), b(n ? n : 1);
    in.fill(reinterpret_cast<uint8_t *>(a.data()), a.size() * sizeof(Sample));
    in.fill(reinterpret_cast<uint8_t *>(b.data()), b.size() * sizeof(Sample));
    double r1 = -1, r2 = -1;
    const int32_t s1 = pair.dispatch(a.data(), b.data(), w, h, stride, &r1);
    const int32_t s2 = pair.portable(a.data(), b.data(), w, h, stride, &r2);
    if (s1 != s2 || !same(r1, r2)) std::abort();
}

void picture(kxv::fuzz::Input &in, AnalyzeImage &im, std::vector<uint8_t> &b8, std::vector<uint16_t> &b16,
             uint32_t type) {
    im.type = type;
    im.width = in.take<uint16_t>() % 260;
    im.height = in.take<uint16_t>() % 200;
    const uint64_t w = im.width;
    uint64_t row;
    switch (type) {
    case KX_ANALYZE_RGB24:
    case KX_ANALYZE_RGB48:
        row = 3 * w;
        break;
    case KX_ANALYZE_RGBA32:
    case KX_ANALYZE_RGBA64:
        row = 4 * w;
        break;
    case KX_ANALYZE_V210:
        row = 8 * ((w + 5) / 6);
        break;
    default:
        row = 4 * ((w + 1) / 2);
        break;
    }
    const int32_t slack = static_cast<int8_t>(in.byte()) % 12;
    im.stride = static_cast<uint32_t>(std::max<int64_t>(0, static_cast<int64_t>(row) + slack));
    // Room for the widest reading of either path (the other picture decides the path).
    const uint64_t widest = std::max<uint64_t>(row, std::max<uint64_t>(4 * w, 8 * ((w + 5) / 6)));
    const size_t n = planeSamples(im.width, im.height, std::max<uint64_t>(im.stride, widest), widest);
    b8.resize(n ? n : 1);
    b16.resize(n ? n : 1);
    in.fill(b8.data(), b8.size());
    in.fill(reinterpret_cast<uint8_t *>(b16.data()), b16.size() * 2);
    im.data8 = b8.data();
    im.data16 = b16.data();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    kxv::fuzz::Input in(data, size);
    switch (in.pick(3)) {
    case 0:
        planes<uint8_t>(in, k8[in.pick(4)]);
        break;
    case 1:
        planes<uint16_t>(in, k16[in.pick(4)]);
        break;
    default: {
        AnalyzeImage a{}, b{};
        std::vector<uint8_t> a8, b8;
        std::vector<uint16_t> a16, b16;
        picture(in, a, a8, a16, in.pickFrom(kTypes));
        picture(in, b, b8, b16, in.pickFrom(kTypes));
        AnalyzeResults r;
        std::memset(&r, 0, sizeof r);
        kxVideoAnalyze(&a, &b, in.take<uint32_t>(), &r);
        break;
    }
    }
    return 0;
}

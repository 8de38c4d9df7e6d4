// Out of memory at the C allocator: the calls that take memory from malloc or aligned_alloc
// (the metric scratch planes, the HDCAM-SR records, the frame heap and the pixel kernels of the
// conversions) fail the k-th allocation of the call, for every k, and must return their
// documented failure value (or, when they can do without the block, their whole result) and
// leave no block behind. The replacement below stands for the C
// library's allocator (and so for operator new too, which draws on it), so every allocation of
// the call is failed in turn whichever way it is made.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "kxvideo.h"
#include "platform/frameheap/frameheap.h"

#if KXV_TEST_REPLACE_MALLOC
extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void *__libc_memalign(size_t, size_t);
void __libc_free(void *);
}

namespace {

std::atomic<bool> g_armed{false};
std::atomic<long> g_countdown{-1}; // allocations left before the one that fails; -1: none fails
std::atomic<long> g_allocations{0};

// Blocks handed out while armed, so that a leak is a block of the call still held afterwards.
// Open addressing without allocation of its own; a spin lock keeps worker threads apart.
constexpr size_t kSlots = 1 << 16;
void *g_blocks[kSlots];
long g_tracked = 0;
std::atomic_flag g_lock = ATOMIC_FLAG_INIT;

struct Lock {
    Lock() {
        while (g_lock.test_and_set(std::memory_order_acquire)) {
        }
    }
    ~Lock() { g_lock.clear(std::memory_order_release); }
};

size_t slotOf(const void *p) {
    return (reinterpret_cast<uintptr_t>(p) >> 4) * 0x9E3779B97F4A7C15ull >> 48;
}

void track(void *p) {
    if (!p) return;
    Lock l;
    for (size_t i = slotOf(p), n = 0; n < kSlots; i = (i + 1) & (kSlots - 1), ++n)
        if (!g_blocks[i]) {
            g_blocks[i] = p;
            ++g_tracked;
            return;
        }
}

// Removes p when it is tracked (linear probing with backward-shift deletion).
void untrack(void *p) {
    if (!p) return;
    Lock l;
    size_t i = slotOf(p);
    for (size_t n = 0; g_blocks[i] != p; i = (i + 1) & (kSlots - 1))
        if (!g_blocks[i] || ++n == kSlots) return;
    --g_tracked;
    for (size_t j = (i + 1) & (kSlots - 1); g_blocks[j]; j = (j + 1) & (kSlots - 1)) {
        const size_t home = slotOf(g_blocks[j]);
        if (((j - home) & (kSlots - 1)) >= ((j - i) & (kSlots - 1))) {
            g_blocks[i] = g_blocks[j];
            i = j;
        }
    }
    g_blocks[i] = nullptr;
}

bool failThisOne() {
    if (!g_armed.load(std::memory_order_relaxed)) return false;
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (g_countdown.fetch_sub(1, std::memory_order_relaxed) == 0) {
        return true;
    }
    return false;
}

void *tracked(void *p) {
    if (p && g_armed.load(std::memory_order_relaxed)) track(p);
    return p;
}

} // namespace

extern "C" {
void *malloc(size_t n) {
    return failThisOne() ? nullptr : tracked(__libc_malloc(n));
}
void *calloc(size_t n, size_t size) {
    return failThisOne() ? nullptr : tracked(__libc_calloc(n, size));
}
void *realloc(void *p, size_t n) {
    if (failThisOne()) return nullptr; // the old block stays the caller's
    untrack(p);
    return tracked(__libc_realloc(p, n));
}
void *aligned_alloc(size_t align, size_t n) {
    return failThisOne() ? nullptr : tracked(__libc_memalign(align, n));
}
void *memalign(size_t align, size_t n) {
    return failThisOne() ? nullptr : tracked(__libc_memalign(align, n));
}
int posix_memalign(void **out, size_t align, size_t n) {
    if (failThisOne()) return ENOMEM;
    void *p = tracked(__libc_memalign(align, n));
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}
void free(void *p) {
    untrack(p);
    __libc_free(p);
}
}
#endif

namespace {

#if KXV_TEST_REPLACE_MALLOC
constexpr uint32_t kFcc2vuy = 0x32767579;
constexpr uint32_t kW = 320, kH = 180;

template <typename F>
auto armed(F f) {
    g_armed = true;
    auto r = f();
    g_armed = false;
    return r;
}

// What a call gave: its failure value, or success with the whole result (a failed allocation the
// call could do without), or success with a wrong or partial result (the fault looked for).
enum class Outcome { Failure, Success, Wrong };

struct Call {
    const char *name;
    std::function<Outcome()> run;
};

std::vector<uint8_t> picture(size_t bytes, uint32_t seed) {
    std::vector<uint8_t> p(bytes);
    for (size_t i = 0; i < bytes; ++i) p[i] = uint8_t((i * seed) >> 3);
    return p;
}

// A metric call: failure is status 1 with a non-finite score; success must give the score
// measured with memory.
template <typename Metric>
Call metric(const char *name, Metric f) {
    return {name, [f] {
                const auto a = picture(size_t(kW) * kH, 7), b = picture(size_t(kW) * kH, 5);
                double expected = 0, r = 0;
                if (f(a.data(), b.data(), kW, kH, kW, &expected) != 0) return Outcome::Wrong;
                const int32_t rc = armed([&] { return f(a.data(), b.data(), kW, kH, kW, &r); });
                if (rc == 1 && !std::isfinite(r)) return Outcome::Failure;
                return rc == 0 && r == expected ? Outcome::Success : Outcome::Wrong;
            }};
}

std::vector<Call> calls() {
    std::vector<Call> c;
    c.push_back(metric("vqSSIM_8", vqSSIM_8));
    c.push_back(metric("vqMSSSIM_8", vqMSSSIM_8));
    c.push_back({"kxVideoAnalyze", [] {
                     const auto a = picture(size_t(kW) * kH * 4, 7), b = picture(size_t(kW) * kH * 4, 5);
                     AnalyzeImage ia{}, ib{};
                     for (AnalyzeImage *im : {&ia, &ib}) {
                         im->width = kW;
                         im->height = kH;
                         im->stride = kW * 4;
                         im->type = KX_ANALYZE_RGBA32;
                     }
                     ia.data8 = a.data();
                     ib.data8 = b.data();
                     const uint32_t what = KX_ANALYZE_PSNR | KX_ANALYZE_SSIM;
                     AnalyzeResults expected, r;
                     std::memset(&expected, 0x5A, sizeof expected);
                     std::memset(&r, 0x5A, sizeof r);
                     const AnalyzeResults untouched = r;
                     if (kxVideoAnalyze(&ia, &ib, what, &expected) != 0) return Outcome::Wrong;
                     const int32_t rc = armed([&] { return kxVideoAnalyze(&ia, &ib, what, &r); });
                     // Out of memory: 0 with nothing written, or a plane whose metric ran out stores
                     // a non-finite value with its bit (documented); every other value as measured.
                     if (rc != 0) return Outcome::Wrong;
                     if (std::memcmp(&r, &untouched, sizeof r) == 0) return Outcome::Failure;
                     bool planeFailed = false;
                     for (auto [got, want] :
                          {std::pair{&r.psnr, &expected.psnr}, std::pair{&r.ssim, &expected.ssim}}) {
                         if (got->flags != want->flags) return Outcome::Wrong;
                         for (int p = 0; p < 3; ++p) {
                             if (!std::isfinite(got->value[p]))
                                 planeFailed = true;
                             else if (got->value[p] != want->value[p])
                                 return Outcome::Wrong;
                         }
                     }
                     return planeFailed ? Outcome::Failure : Outcome::Success;
                 }});
    c.push_back({"hdcamsrCreate", [] {
                     std::vector<uint8_t> t(4096, 0x11);
                     t[0] = t[1] = t[2] = 0;
                     t[3] = 20; // a directory of one entry
                     HdcamsrParse *p =
                         armed([&] { return hdcamsrCreate(t.data(), uint32_t(t.size()), nullptr); });
                     if (!p) return Outcome::Failure;
                     hdcamsrDelete(p);
                     return Outcome::Success;
                 }});
    c.push_back({"hdcamsrSDTICreate", [] {
                     HdcamsrSdti *p = armed([] { return hdcamsrSDTICreate(); });
                     if (!p) return Outcome::Failure;
                     hdcamsrSDTIRelease(p);
                     return Outcome::Success;
                 }});
    c.push_back({"kxAllocFrame", [] {
                     DFRAME *f = armed([] { return kxAllocFrame(1u << 20); });
                     if (!f) return Outcome::Failure;
                     const bool whole = f->data && f->capacity == 1u << 20;
                     kxFreeFrame(f);
                     return whole ? Outcome::Success : Outcome::Wrong;
                 }});
    c.push_back({"Convert2Preview", [] {
                     // 8-bit 4:2:2 to 32-bit BGRA: the frame heap and the conversion kernel's scratch.
                     KQMVIDEO s;
                     std::memset(&s, 0, sizeof s);
                     s.biSize = 40;
                     s.biWidth = kW;
                     s.biHeight = kH;
                     s.biPlanes = 1;
                     s.biBitCount = 16;
                     s.biCompression = s.codecFourcc = kFcc2vuy;
                     s.rate = 25;
                     s.rateScale = 1;
                     const auto pixels = picture(size_t(kW) * kH * 2, 3);
                     auto convert = [&](bool underTest, std::vector<uint8_t> &out) {
                         DFRAME *f = kxAllocFrame(uint32_t(pixels.size()));
                         std::memcpy(f->data, pixels.data(), pixels.size());
                         f->dataSize = uint32_t(pixels.size());
                         DFRAME *const before = f;
                         const int32_t r = underTest ? armed([&] { return Convert2Preview(&f, &s); })
                                                     : Convert2Preview(&f, &s);
                         Outcome o;
                         if (r != 0) // a failed preview leaves the caller's frame as it was
                             o = f == before && std::memcmp(f->data, pixels.data(), pixels.size()) == 0
                                     ? Outcome::Failure
                                     : Outcome::Wrong;
                         else {
                             out.assign(f->data, f->data + f->dataSize);
                             o = Outcome::Success;
                         }
                         kxFreeFrame(f);
                         return o;
                     };
                     std::vector<uint8_t> expected, got;
                     if (convert(false, expected) != Outcome::Success) return Outcome::Wrong;
                     // No pooled buffer holding that picture already, and the pool's own records to
                     // be made again when the caller's frame goes back.
                     kxv::frameheap::trim();
                     const Outcome o = convert(true, got);
                     if (o != Outcome::Success) return o;
                     return got == expected ? Outcome::Success : Outcome::Wrong;
                 }});
    return c;
}
#endif

TEST(MallocFailure, EveryAllocationOfEachCallFailsCleanly) {
#if !KXV_TEST_REPLACE_MALLOC
    GTEST_SKIP() << "the sanitizer runtimes replace malloc themselves; run the release build";
#else
    for (const Call &call : calls()) {
        ASSERT_EQ(call.run(), Outcome::Success) << call.name << " fails even with memory"; // warms caches
        kxv::frameheap::trim();
        g_allocations = 0;
        g_countdown = -1;
        const long before = g_tracked;
        call.run();
        kxv::frameheap::trim(); // pooled frame buffers are kept for reuse, not leaked
        ASSERT_EQ(g_tracked, before) << call.name << " keeps blocks even with memory";
        const long total = g_allocations;
        for (long k = 0; k < total; ++k) {
            const long live = g_tracked;
            g_countdown = k;
            const Outcome o = call.run();
            g_countdown = -1;
            kxv::frameheap::trim();
            EXPECT_NE(o, Outcome::Wrong) << call.name << ": allocation " << k << " of " << total
                                         << " failed and the call gave a wrong or partial result";
            EXPECT_EQ(g_tracked - live, 0)
                << call.name << ": blocks left after allocation " << k << " failed";
        }
        EXPECT_GT(total, 0) << call.name << " allocates nothing: not a test of it";
    }
#endif
}

} // namespace

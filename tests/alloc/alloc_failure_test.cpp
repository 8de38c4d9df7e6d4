// Out of memory at every allocation of a representative call of each family: the allocation
// functions of this executable (which the library's calls resolve to) fail the k-th allocation
// of the call, for every k, and the call must return its documented failure value, leave no
// block behind and not take the process down. The sanitizer build adds LeakSanitizer's check.
// Allocations by malloc (KXAlloc, the frame heap, the conversion kernels' scratch) are failed by
// tests/alloc_malloc, which replaces the C allocator itself.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "kxvideo.h"

namespace {

std::atomic<bool> g_armed{false};
std::atomic<long> g_countdown{-1}; // allocations left before the one that fails; -1: none fails
std::atomic<long> g_allocations{0};
std::atomic<long> g_live{0};
std::atomic<bool> g_fired{false}; // a throwing allocation failed (a nothrow one may be handled)

bool failThisOne() {
    if (!g_armed.load(std::memory_order_relaxed)) return false;
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (g_countdown.fetch_sub(1, std::memory_order_relaxed) == 0) {
        return true;
    }
    return false;
}

void *allocate(size_t n, size_t align, bool nothrow) {
    if (failThisOne()) {
        if (nothrow) return nullptr; // the caller may do without (std::stable_sort's buffer does)
        g_fired = true;
        throw std::bad_alloc();
    }
    void *p = align > alignof(std::max_align_t) ? std::aligned_alloc(align, (n + align - 1) / align * align)
                                                : std::malloc(n ? n : 1);
    if (!p) {
        if (nothrow) return nullptr;
        throw std::bad_alloc();
    }
    g_live.fetch_add(1, std::memory_order_relaxed);
    return p;
}

void release(void *p) {
    if (!p) return;
    g_live.fetch_sub(1, std::memory_order_relaxed);
    std::free(p);
}

} // namespace

void *operator new(size_t n) { return allocate(n, 0, false); }
void *operator new[](size_t n) { return allocate(n, 0, false); }
void *operator new(size_t n, const std::nothrow_t &) noexcept { return allocate(n, 0, true); }
void *operator new[](size_t n, const std::nothrow_t &) noexcept { return allocate(n, 0, true); }
void *operator new(size_t n, std::align_val_t a) { return allocate(n, size_t(a), false); }
void *operator new[](size_t n, std::align_val_t a) { return allocate(n, size_t(a), false); }
void *operator new(size_t n, std::align_val_t a, const std::nothrow_t &) noexcept {
    return allocate(n, size_t(a), true);
}
void *operator new[](size_t n, std::align_val_t a, const std::nothrow_t &) noexcept {
    return allocate(n, size_t(a), true);
}
void operator delete(void *p) noexcept { release(p); }
void operator delete[](void *p) noexcept { release(p); }
void operator delete(void *p, size_t) noexcept { release(p); }
void operator delete[](void *p, size_t) noexcept { release(p); }
void operator delete(void *p, std::align_val_t) noexcept { release(p); }
void operator delete[](void *p, std::align_val_t) noexcept { release(p); }
void operator delete(void *p, size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void *p, size_t, std::align_val_t) noexcept { release(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { release(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { release(p); }

namespace {

constexpr uint32_t kFcc2vuy = 0x32767579;
constexpr uint32_t kW = 960, kH = 540; // the quality-control call reaches the worker pool

// Counts (and may fail) allocations while alive: only the library calls run armed, so that the
// test's own buffers never fail.
struct Armed {
    Armed() { g_armed = true; }
    ~Armed() { g_armed = false; }
};
template <typename F>
auto armed(F f) {
    Armed a;
    return f();
}

// One representative call: runs it, and says whether its result is the documented failure.
struct Call {
    const char *name;
    std::function<bool()> failed; // true when the call reported failure
    bool reportsFailure = true;   // false: out of memory gives the success value (documented)
};

std::vector<uint8_t> &bars() {
    static std::vector<uint8_t> frame = [] {
        KXBITMAPINFOHEADER h{};
        h.biSize = 40;
        h.biWidth = kW;
        h.biHeight = -int32_t(kH);
        h.biBitCount = 16;
        h.biCompression = kFcc2vuy;
        std::vector<uint8_t> f(videoGen(&h, nullptr, kW, kH, 0, nullptr, 0, nullptr));
        videoGen(&h, f.data(), kW, kH, 0, nullptr, 0, nullptr);
        return f;
    }();
    return frame;
}

KQMVIDEO format(uint32_t code, uint16_t bits) {
    KQMVIDEO f;
    std::memset(&f, 0, sizeof f);
    f.biSize = 40;
    f.biWidth = kW;
    f.biHeight = kH;
    f.biPlanes = 1;
    f.biBitCount = bits;
    f.biCompression = f.codecFourcc = code;
    f.rate = 25;
    f.rateScale = 1;
    return f;
}

std::vector<Call> calls() {
    std::vector<Call> c;
    c.push_back({"videoGen", [] {
                     struct {
                         KXBITMAPINFOHEADER h;
                         uint8_t palette[1024];
                     } d{};
                     d.h.biSize = 40;
                     d.h.biWidth = 720;
                     d.h.biHeight = 576;
                     d.h.biBitCount = 16;
                     d.h.biCompression = kFcc2vuy;
                     std::vector<uint8_t> f(720 * 576 * 2);
                     return armed([&] { return videoGen(&d.h, f.data(), 720, 576, 21, nullptr, 0, nullptr); }) == 0;
                 }});
    c.push_back({"kxDeInterlaceY_UYVY", [] {
                     std::vector<uint8_t> p = bars();
                     // In place: the library copies the picture first. It returns 0 in every case, out of
                     // memory too: the check is that it returns, leaving nothing.
                     return armed([&] {
                                return kxDeInterlaceY_UYVY(p.data(), 2 * kW, p.data(), 2 * kW, nullptr, nullptr, kW,
                                                           kH, 0, 0, 1);
                            }) != 0;
                 },
                 false});
    c.push_back({"vidtestHistogramEx", [] {
                     std::vector<uint8_t> dst(bars().size());
                     const uint8_t *src = bars().data();
                     return armed([&] {
                                return vidtestHistogramEx(src, dst.data(), kFcc2vuy, kFcc2vuy, kW, kH, 0, 0,
                                                          KX_SCOPE_ALL_LINES);
                            }) == -1;
                 }});
    c.push_back({"kxqcVideoFrame", [] {
                     uint8_t *pixels = bars().data();
                     QCRECORD r;
                     std::memset(&r, 0, sizeof r);
                     return armed([&] {
                         KXDraw *s = kxCreateSurface(KX_SURFACE_UYVY, kW, kH, 2 * kW, pixels);
                         if (!s) return true; // the surface itself could not be made
                         const bool failed = kxqcVideoFrame(s, s, &r, 0, 0) == -1;
                         kxReleaseSurface(s);
                         return failed;
                     });
                 }});
    c.push_back({"kxqcThreaded", [] {
                     uint8_t *pixels = bars().data();
                     QCRECORD r;
                     std::memset(&r, 0, sizeof r);
                     return armed([&] {
                         kxqcThreaded *ctx = kxqcThreadedOpen();
                         if (!ctx) return true;
                         KXDraw *s = kxCreateSurface(KX_SURFACE_UYVY, 64, 32, 128, pixels);
                         const bool failed = !s || kxqcThreadedVideoFrame(ctx, s, nullptr, &r, 0, 0) == -1;
                         kxReleaseSurface(s);
                         kxqcThreadedClose(ctx);
                         return failed;
                     });
                 }});
    c.push_back({"vidSetConversion", [] {
                     const KQMVIDEO s = format(kFcc2vuy, 16), t = format(0x76323130, 20);
                     uint32_t size = 0;
                     return armed([&] {
                         VidConversion *p = vidSetConversion(&s, &t, 0, &size);
                         vidFreeConversion(p);
                         return p == nullptr;
                     });
                 }});
    c.push_back({"Convert2Preview", [] {
                     const KQMVIDEO s = format(kFcc2vuy, 16);
                     DFRAME *f = kxAllocFrame(uint32_t(bars().size()));
                     std::memcpy(f->data, bars().data(), bars().size());
                     f->dataSize = uint32_t(bars().size());
                     DFRAME *const before = f;
                     const int32_t r = armed([&] { return Convert2Preview(&f, &s); });
                     const bool kept = f == before; // a failed preview leaves the caller's frame
                     kxFreeFrame(f);
                     return r != 0 && kept;
                 }});
    c.push_back({"vidPrint", [] {
                     KQMVIDEO h = format(kFcc2vuy, 16);
                     h.biSizeImage = uint32_t(bars().size());
                     std::vector<uint8_t> f = bars();
                     return armed([&] { return vidPrint(&h, f.data(), 10, 10, 2, "01:00:00:00", 1); }) == -1;
                 }});
    c.push_back({"vefxi3dPrint", [] {
                     VefxiRecord r{};
                     r.settings[3] = 7;
                     std::vector<uint8_t> line(5120);
                     const int context = 0;
                     return armed([&] {
                                return vefxi3dPrint(&r, KX_VEFXI_FORM_V210 | KX_VEFXI_FORCE | KX_VEFXI_FAMILY_FULL,
                                                    &context, line.data());
                            }) == -1;
                 }});
    c.push_back({"kxCreateSurface", [] {
                     uint8_t *pixels = bars().data();
                     return armed([&] {
                         KXDraw *s = kxCreateSurface(KX_SURFACE_V210, 48, 4, 128, pixels);
                         kxReleaseSurface(s);
                         return s == nullptr;
                     });
                 }});
    return c;
}

TEST(AllocationFailure, EveryAllocationOfEachFamilyFailsCleanly) {
    for (const Call &call : calls()) {
        ASSERT_FALSE(call.failed()) << call.name << " fails even with memory"; // also warms caches and the pool
        g_allocations = 0;
        g_countdown = -1;
        call.failed();
        const long total = g_allocations;
        // Every allocation up to 300, then every seventh one.
        for (long k = 0; k < total; k += k < 300 ? 1 : 7) {
            const long live = g_live;
            g_fired = false;
            g_countdown = k;
            const bool failed = call.failed();
            const long leaked = g_live - live;
            if (g_fired && call.reportsFailure) {
                EXPECT_TRUE(failed) << call.name << ": allocation " << k << " of " << total
                                    << " failed but the call reported success";
            }
            EXPECT_EQ(leaked, 0) << call.name << ": blocks left after allocation " << k << " failed";
        }
        EXPECT_GT(total, 0) << call.name << " allocates nothing: not a test of it";
    }
}

} // namespace

// vefxi3dPrint: the settings record as a short message of bytes written into a video line as
// bright and dark samples. A message is sent only when the settings changed since the last one
// sent by any caller of the process, or when the caller forces it.
#include "overlay/settings_line.h"

#include <algorithm>
#include <cstring>

#include "core/log.h"
#include "platform/sysutil/sysutil.h"
#include "platform/textdraw/textdraw.h"
#include "core/guard.h"

namespace kxv::overlay {
namespace {

constexpr int kMainCount = 53;     // s0 .. s52
constexpr int kExtendedFirst = 53; // s53 .. s57
constexpr int kExtendedCount = 5;

// Last settings sent, shared by every caller; unlocked, callers serialise.
struct LastSent {
    int32_t main[kMainCount] = {};
    int32_t extended[kExtendedCount] = {};
    uint8_t flag = 0;
};
LastSent g_lastSent;

uint8_t lo(int32_t v) {
    return static_cast<uint8_t>(static_cast<uint32_t>(v));
}
uint8_t inv(int32_t v) {
    return static_cast<uint8_t>(255 - lo(v));
}
uint32_t u(int32_t v) {
    return static_cast<uint32_t>(v);
}
uint8_t nz(int32_t v) {
    return v != 0 ? 1 : 0;
}
uint8_t absByte(int32_t v) {
    return lo(static_cast<int32_t>(v < 0 ? 0u - u(v) : u(v)));
}
uint8_t b8(uint32_t v) {
    return static_cast<uint8_t>(v);
} // keeps the low byte: bits shifted out are lost

std::vector<uint8_t> shortMessage(const int32_t *s, uint8_t flag) {
    return {
        b8(0xA8u | ((u(s[5]) >> 2) & 7u)),
        b8(((inv(s[4]) >> 2) & 0x3Fu) | ((u(s[5]) & 0xFEu) << 5)),
        b8((u(s[3]) & 0x3Fu) | (static_cast<uint32_t>(inv(s[4])) << 6)),
        inv(s[2]),
        b8(((u(s[1]) << 3) | (u(s[0]) & 7u)) << 2),
        static_cast<uint8_t>(flag ? 0xC0 : 0x40),
    };
}

std::vector<uint8_t> mainMessage(const int32_t *s, uint8_t flag) {
    std::vector<uint8_t> m(39);
    m[0] = 0xA8;
    m[1] = b8((u(s[5]) & 0x1Fu) | (u(s[6]) << 5));
    m[2] = inv(s[4]);
    m[3] = b8(((static_cast<uint32_t>(inv(s[2])) >> 6) & 3u) | (u(s[3]) << 2));
    m[4] = b8(((u(s[1]) >> 2) & 3u) | (static_cast<uint32_t>(inv(s[2])) << 2));
    const uint32_t t = ((b8((u(s[8]) & 7u) | (u(s[1]) << 3)) << 1) | (u(s[0]) & 1u));
    m[5] = b8((t << 2) | (flag ? 2u : 0u) | (u(s[7]) & 1u));
    m[6] = b8((b8((u(s[10]) & 0xFu) | (u(s[9]) << 4)) << 1) | ((u(s[11]) >> 3) & 1u));
    m[7] =
        b8(nz(s[16]) | 2u * nz(s[15]) | 4u * nz(s[14]) | 8u * nz(s[13]) | 16u * nz(s[12]) | (u(s[11]) << 5));
    m[8] = b8(0x80u * nz(s[17]) | 0x40u * nz(s[18]));
    m[9] = crc8(m.data(), 9);
    m[10] = b8(0x40u * nz(s[23]) | 0x80u * nz(s[24]));
    m[11] = lo(s[21]);
    m[12] = lo(s[20]);
    m[13] = lo(s[19]);
    m[14] = b8(0x80u * nz(s[25]) | 0x40u * nz(s[26]) | 0x20u * nz(s[27]));
    for (int k = 0; k < 5; ++k) m[15 + k] = lo(s[28 + k]);
    m[20] = absByte(s[33]);
    for (int k = 0; k < 5; ++k) m[21 + k] = lo(s[34 + k]);
    m[26] = b8(0x80u * nz(s[39]) | 0x40u * nz(s[40]) | 0x20u * nz(s[41]));
    for (int k = 0; k < 5; ++k) m[27 + k] = lo(s[42 + k]);
    m[32] = absByte(s[47]);
    for (int k = 0; k < 5; ++k) m[33 + k] = lo(s[48 + k]);
    // The trailing check byte over b10..b37 is formed but not sent (38 bytes go out).
    m[38] = crc8(m.data() + 10, 28);
    m.resize(38);
    return m;
}

std::vector<uint8_t> extendedMessage(const int32_t *s) {
    std::vector<uint8_t> m(10);
    m[0] = 0xA9;
    m[1] = b8(((u(s[54]) >> 7) & 0x1Fu) | (u(s[6]) << 5));
    m[2] = b8(((u(s[55]) >> 11) & 1u) | (u(s[54]) << 1));
    m[3] = b8(u(s[55]) >> 3);
    m[4] = b8(((u(s[56]) >> 7) & 0x1Fu) | (u(s[55]) << 5));
    m[5] = b8(((u(s[57]) >> 11) & 1u) | (u(s[56]) << 1));
    m[6] = b8(u(s[57]) >> 3);
    m[7] = b8(b8((u(s[57]) << 1) | (u(s[53]) & 1u)) << 4);
    m[8] = 0;
    m[9] = crc8(m.data(), 9); // formed, not sent
    m.resize(9);
    return m;
}

// Detects what changed against the last-sent state and stores the new values.
ChangeType detectChange(const VefxiRecord &r, bool force) {
    if (std::memcmp(g_lastSent.main, r.settings, sizeof g_lastSent.main) != 0) {
        std::memcpy(g_lastSent.main, r.settings, sizeof g_lastSent.main);
        return ChangeType::Main;
    }
    if (std::memcmp(g_lastSent.extended, r.settings + kExtendedFirst, sizeof g_lastSent.extended) != 0) {
        std::memcpy(g_lastSent.extended, r.settings + kExtendedFirst, sizeof g_lastSent.extended);
        return ChangeType::Extended;
    }
    if (g_lastSent.flag != r.flag) {
        g_lastSent.flag = r.flag;
        return ChangeType::Main;
    }
    return force ? ChangeType::Main : ChangeType::None;
}

template <typename F>
void forEachBit(const std::vector<uint8_t> &message, F &&f) {
    size_t bit = 0;
    for (uint8_t byte : message)
        for (int k = 7; k >= 0; --k) f(bit++, ((byte >> k) & 1) != 0);
}

} // namespace

const std::array<uint8_t, 65536> &crc8Table() {
    static const std::array<uint8_t, 65536> table = [] {
        std::array<uint8_t, 256> small{};
        for (int v = 0; v < 256; ++v) {
            uint8_t c = static_cast<uint8_t>(v);
            for (int k = 0; k < 8; ++k) c = static_cast<uint8_t>((c & 0x80) ? (c << 1) ^ 0x2F : c << 1);
            small[v] = c;
        }
        std::array<uint8_t, 65536> t{};
        for (int reg = 0; reg < 256; ++reg)
            for (int byte = 0; byte < 256; ++byte) t[reg * 256 + byte] = small[reg ^ byte];
        return t;
    }();
    return table;
}

uint8_t crc8(const uint8_t *bytes, size_t count, uint8_t initial) {
    const auto &table = crc8Table();
    uint8_t reg = initial;
    for (size_t i = 0; i < count; ++i) reg = table[reg * 256u + bytes[i]];
    return reg;
}

std::vector<uint8_t> buildSettingsMessage(const VefxiRecord &record, uint32_t family, ChangeType change) {
    int32_t s[58];
    std::memcpy(s, record.settings, sizeof s);
    if (family == 1) return shortMessage(s, record.flag);
    if (family == 2) return change == ChangeType::Extended ? extendedMessage(s) : mainMessage(s, record.flag);
    return std::vector<uint8_t>(10, 0);
}

void resetSettingsLineState() {
    g_lastSent = LastSent{};
}

} // namespace kxv::overlay

extern "C" KX_API int32_t vefxi3dPrint(const VefxiRecord *settings, uint32_t flags, const void *context,
                                       void *destination) {
    KXV_GUARD_BEGIN
    using namespace kxv::overlay;
    if (!settings || !context || !destination) return -1;
    kxv::ErrOut("\nReceived vefxi struct (KXVideo)\n");

    const ChangeType change = detectChange(*settings, (flags & KX_VEFXI_FORCE) != 0);
    if (change == ChangeType::None) return 0;
    const std::vector<uint8_t> message = buildSettingsMessage(*settings, (flags >> 24) & 0xFu, change);

    uint8_t *dst = static_cast<uint8_t *>(destination);
    const uint32_t form = flags & KX_VEFXI_FORM_MASK;
    if (form == KX_VEFXI_FORM_422) {
        forEachBit(message, [dst](size_t i, bool one) {
            uint8_t *p = dst + i * 4;
            p[0] = 0x80;
            p[1] = one ? 0xEB : 0x10;
            p[2] = 0x80;
            p[3] = one ? 0xEB : 0x10;
        });
    } else if (form == KX_VEFXI_FORM_V210) {
        kxv::DrawPtr draw(kxv::GetDraw(KX_SURFACE_V210, 1920, 1080, 5120, destination));
        if (!draw) return -1;
        draw->setMode(KXPixel::kModeCopy);
        draw->setColour(KXPixel::kForeground, 1.0f, 1.0f, 1.0f, 1.0f);
        draw->setColour(KXPixel::kBackground, 0.0f, 0.0f, 0.0f, 1.0f);
        forEachBit(message, [&draw](size_t i, bool one) {
            const uint32_t x = static_cast<uint32_t>(2 * i);
            draw->setPixel(x, 0, one);
            draw->setPixel(x + 1, 0, one);
        });
    } else {
        forEachBit(message, [dst](size_t i, bool one) { std::memset(dst + i * 8, one ? 0xFE : 0x01, 8); });
    }
    return 0;
    KXV_GUARD_END(-1)
}

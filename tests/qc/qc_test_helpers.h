// Shared pieces of the quality-control engine tests: records, calls and the list of check groups.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "kxvideo/qc.h"
#include "support/qc_frames.h"

namespace kxv::test {

inline QCRECORD zeroRecord() {
    QCRECORD r;
    std::memset(&r, 0, sizeof r);
    return r;
}

// Runs the export on `frame` (against `previous` when given) with a copy of `r`.
inline QCRECORD analyse(QcFrame &frame, QcFrame *previous, QCRECORD r = zeroRecord()) {
    const int32_t rc = kxqcVideoFrame(frame.draw(), previous ? previous->draw() : nullptr, &r, 0, 0);
    if (rc != 0) throw std::runtime_error("kxqcVideoFrame returned " + std::to_string(rc));
    return r;
}

// A check group of the record: its name, where it lies and its disable byte.
struct QcGroup {
    const char *name;
    size_t offset, size;
    uint8_t &disable(QCRECORD &r) const { return reinterpret_cast<uint8_t *>(&r)[offset]; }
};

#define KXV_QC_GROUP(g)                                                                                      \
    QcGroup {                                                                                                \
#g, offsetof(QCRECORD, g), sizeof(QCRECORD::g)                                                       \
    }
inline const std::vector<QcGroup> &qcGroups() {
    static const std::vector<QcGroup> groups = {
        KXV_QC_GROUP(luma),
        KXV_QC_GROUP(cb),
        KXV_QC_GROUP(cr),
        KXV_QC_GROUP(lumaChange),
        KXV_QC_GROUP(cbChange),
        KXV_QC_GROUP(crChange),
        KXV_QC_GROUP(saturation),
        KXV_QC_GROUP(hue),
        KXV_QC_GROUP(rgb),
        KXV_QC_GROUP(rgbAll),
        KXV_QC_GROUP(changePercent),
        KXV_QC_GROUP(repeatedLines),
        KXV_QC_GROUP(rangeViolations),
        KXV_QC_GROUP(lightLevel),
        KXV_QC_GROUP(changeMse),
        KXV_QC_GROUP(changePsnr),
        KXV_QC_GROUP(stuckPixelCount),
        KXV_QC_GROUP(borders),
        KXV_QC_GROUP(blackFrame),
        KXV_QC_GROUP(whiteFrame),
        KXV_QC_GROUP(colourBars),
        KXV_QC_GROUP(activeArea),
        KXV_QC_GROUP(detail),
        KXV_QC_GROUP(frozenFrame),
        KXV_QC_GROUP(sceneChange),
        KXV_QC_GROUP(sharpness),
        KXV_QC_GROUP(displacement),
        KXV_QC_GROUP(blockinessLevel),
        KXV_QC_GROUP(lumaLegalRange),
        KXV_QC_GROUP(flash),
        KXV_QC_GROUP(lineDropouts),
        KXV_QC_GROUP(rowSpikes),
        KXV_QC_GROUP(stuckPixels),
        KXV_QC_GROUP(darkSpots),
        KXV_QC_GROUP(blockiness),
        KXV_QC_GROUP(repeatedLineCheck),
        KXV_QC_GROUP(combing),
        KXV_QC_GROUP(stuckBlocks),
        KXV_QC_GROUP(noise),
        KXV_QC_GROUP(columnBanding),
        KXV_QC_GROUP(ringing),
        KXV_QC_GROUP(lumaImpulses),
        KXV_QC_GROUP(chromaImpulses),
        KXV_QC_GROUP(lumaLineErrors),
        KXV_QC_GROUP(chromaLineErrors),
        KXV_QC_GROUP(fieldOrder),
        KXV_QC_GROUP(cadence),
        KXV_QC_GROUP(changeSpike),
    };
    return groups;
}
#undef KXV_QC_GROUP

inline const QcGroup &qcGroup(const std::string &name) {
    for (const QcGroup &g : qcGroups())
        if (name == g.name) return g;
    throw std::invalid_argument("no check group " + name);
}

// A picture with something for every check: black borders, a ramp, fine texture, a few isolated
// pixels and noise from a fixed generator. `phase` moves the content so that two phases make a
// changing pair.
inline QcFrame qcMixedFrame(uint32_t layout, uint32_t width, uint32_t height, uint32_t phase) {
    QcFrame f(layout, width, height);
    const uint32_t M = static_cast<uint32_t>(f.maxCode());
    uint32_t seed = 12345u + phase * 7919u;
    auto noise = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 24) & 15u;
    };
    f.paint([&](uint32_t x, uint32_t y) {
        if (y < 4 || x < 6) return QcSample{f.code(16), f.code(128), f.code(128)};
        uint32_t v8 = 40 + ((x + 3 * phase) * 160) / width + noise();
        if (((x / 8 + y / 8) & 1) != 0) v8 += 12;
        if ((y & 1) && x > width / 2) v8 += 30;
        if (x == width / 3 && y == height / 2) v8 = 235;
        v8 = std::min(v8, 250u);
        const uint32_t cb = 100 + ((x + 5 * phase) * 60) / width, cr = 90 + (y * 100) / height + phase;
        return QcSample{std::min(f.code(v8), M), f.code(cb), f.code(cr)};
    });
    return f;
}

} // namespace kxv::test

// HDCAM-SR transport reader: indexes the directory, element slots, system entry and the
// key-length-value picture frames of one buffer, and follows frames across two buffers.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "kxvideo/ancillary.h"
#include "platform/sysutil/sysutil.h"
#include "core/guard.h"

namespace kxv::hdcamsr {
namespace {

constexpr uint32_t kMaxDirectory = 511;
constexpr uint32_t kMinDirectory = 20;
constexpr uint32_t kLayoutWord = 24;
constexpr uint32_t kMaxFrames = 10;
constexpr int64_t kLeadIn = 436; // before the first frame header of a picture item, and between frames
constexpr int64_t kHeaderBytes = 1024;
constexpr int64_t kKeyBytes = 16;
constexpr int64_t kValueOffset = kHeaderBytes + kKeyBytes + 4; // header, key, length field
constexpr int64_t kFrameOverhead = kValueOffset + kLeadIn;     // 1480: a frame advances V + this
constexpr uintptr_t kValueLimit = 981996;
constexpr uint8_t kPictureKey[16] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01,
                                     0x0D, 0x01, 0x03, 0x01, 0x15, 0x01, 0x05, 0x00};

int32_t clampSize(int64_t n) {
    return static_cast<int32_t>(n < 0 ? 0 : (n > INT32_MAX ? INT32_MAX : n));
}

uint32_t be32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

class Parser {
  public:
    Parser(const uint8_t *buffer, uint32_t size, HdcamsrParse &record)
        : buf_(buffer), size_(size), rec_(record) {}

    void run(uint32_t directoryLength) {
        const uint32_t entries = (directoryLength - 4) / 16;
        for (uint32_t i = 0; i < entries; ++i) {
            const int64_t at = 4 + 16 * int64_t{i};
            if (at + 16 > size_) break; // the rest of the directory lies outside the buffer
            const uint8_t *e = buf_ + at;
            const uint32_t type = be32(e), paramA = be32(e + 4), offset = be32(e + 8), length = be32(e + 12);
            if (type >= 32 && type <= 47)
                slot(type, paramA, offset, length);
            else if (type == 0)
                systemEntry(paramA, offset, length);
            else if (type == 64)
                pictureItem(paramA, offset, length);
        }
    }

  private:
    bool inside(int64_t from, int64_t bytes) const {
        return from >= 0 && bytes >= 0 && from + bytes <= size_;
    }
    bool keyAt(int64_t at) const {
        return inside(at, kKeyBytes) && std::memcmp(buf_ + at, kPictureKey, kKeyBytes) == 0;
    }
    // A pointer value that may lie past the buffer; it is recorded, never read.
    const uint8_t *beyond(const uint8_t *p, uintptr_t bytes) const {
        return reinterpret_cast<const uint8_t *>(reinterpret_cast<uintptr_t>(p) + bytes);
    }

    void slot(uint32_t type, uint32_t paramA, uint32_t offset, uint32_t lengthWord) {
        const uint32_t length = lengthWord & 0xFFFFFF;
        if (!inside(offset, length) || !inside(offset, 4)) return;
        HdcamsrSlot &s = rec_.slots[type - 32];
        s.data = buf_ + offset;
        s.type = type;
        s.paramA = paramA;
        s.payload = s.data + 4;
        s.length = length;
        s.lengthTop = static_cast<uint8_t>(lengthWord >> 24);
    }

    void systemEntry(uint32_t paramA, uint32_t offset, uint32_t length) {
        if (!inside(offset, length)) return;
        rec_.systemType = 0;
        rec_.systemParamA = paramA;
        rec_.systemData = buf_ + offset;
        rec_.systemLength = length;
    }

    void addFrame(const uint8_t *header, const uint8_t *key, const uint8_t *value, const uint8_t *limit,
                  int32_t size, uint32_t kind) {
        HdcamsrFrameRef &f = rec_.frames[rec_.frameCount++];
        f.header = header;
        f.key = key;
        f.value = value;
        f.valueLimit = limit;
        f.size = size;
        f.kind = kind;
    }

    void pictureItem(uint32_t paramA, uint32_t offset, uint32_t length) {
        const int64_t off = offset, len = length;
        int64_t cursor = off;
        if (paramA == 0) {
            // The tail of a frame begun in the previous buffer comes first: find the first key.
            // The search runs while the position is below the item length less 4 (a position
            // counted from the buffer start), and never past the buffer.
            const int64_t searchEnd = std::min<int64_t>(len - 4, size_ - kKeyBytes + 1);
            for (int64_t k = off; k < searchEnd; ++k) {
                const void *hit = std::memchr(buf_ + k, kPictureKey[0], static_cast<size_t>(searchEnd - k));
                if (!hit) break;
                k = static_cast<const uint8_t *>(hit) - buf_;
                if (keyAt(k)) {
                    lastKey_ = k;
                    break;
                }
            }
            const int64_t leadOutEnd = lastKey_ - kHeaderBytes; // where the next frame's header starts
            const int64_t size = leadOutEnd - off - kLeadIn;
            if (rec_.frameCount < kMaxFrames && inside(off, 0))
                addFrame(nullptr, nullptr, buf_ + off, buf_ + off, clampSize(size), KX_HDCAMSR_CONTINUATION);
            cursor = leadOutEnd;
        }
        while (cursor >= 0 && cursor < size_ && cursor - off < len && rec_.frameCount < kMaxFrames &&
               keyAt(cursor + kHeaderBytes) && inside(cursor, kValueOffset)) {
            const uint8_t *value = buf_ + cursor + kValueOffset;
            const uint32_t v = be32(buf_ + cursor + kHeaderBytes + kKeyBytes) & 0xFFFFFF;
            const int64_t next = cursor + v + kFrameOverhead;
            const int64_t toEnd = size_ - (cursor + kValueOffset);
            // A frame that does not end in this item, or whose value runs past the buffer,
            // continues in the next buffer.
            const bool incomplete = next - off > len || int64_t{v} > toEnd;
            addFrame(buf_ + cursor, buf_ + cursor + kHeaderBytes, value, beyond(value, kValueLimit),
                     clampSize(incomplete ? toEnd : int64_t{v}),
                     incomplete ? KX_HDCAMSR_INCOMPLETE : KX_HDCAMSR_COMPLETE);
            cursor = next;
        }
        const uint32_t n = rec_.frameCount;
        if (n >= 3 && rec_.frames[n - 1].size < rec_.frames[n - 2].size)
            rec_.frames[n - 1].kind = KX_HDCAMSR_INCOMPLETE;
    }

    const uint8_t *buf_;
    int64_t size_;
    HdcamsrParse &rec_;
    int64_t lastKey_ = 0; // position of the last key found by a lead-in search
};

} // namespace

HdcamsrParse *parse(const uint8_t *buffer, uint32_t size, HdcamsrParse *record) {
    if (!buffer || size < 4) return nullptr;
    const uint32_t directoryLength = be32(buffer);
    if (directoryLength == 0 || directoryLength > kMaxDirectory) return nullptr;
    const bool allocated = record == nullptr;
    if (allocated) {
        record = static_cast<HdcamsrParse *>(KXAlloc(sizeof(HdcamsrParse)));
        if (!record) return nullptr;
    }
    std::memset(record, 0, sizeof *record);
    record->buffer = buffer;
    record->layout = kLayoutWord;
    if (directoryLength < kMinDirectory) {
        if (allocated) KXFree(record);
        return nullptr;
    }
    Parser(buffer, size, *record).run(directoryLength);
    record->valid = 1;
    return record;
}

} // namespace kxv::hdcamsr

using namespace kxv;

extern "C" KX_API HdcamsrParse *hdcamsrCreate(const uint8_t *buffer, uint32_t size, HdcamsrParse *record) {
    KXV_GUARD_BEGIN
    return hdcamsr::parse(buffer, size, record);
    KXV_GUARD_END(nullptr)
}

extern "C" KX_API int32_t hdcamsrDelete(HdcamsrParse *record) {
    KXV_GUARD_BEGIN
    KXFree(record);
    return 0;
    KXV_GUARD_END(-1)
}

extern "C" KX_API HdcamsrSdti *hdcamsrSDTICreate(void) {
    KXV_GUARD_BEGIN
    auto *pair = static_cast<HdcamsrSdti *>(KXAlloc(sizeof(HdcamsrSdti)));
    if (pair) std::memset(pair, 0, sizeof *pair);
    return pair;
    KXV_GUARD_END(nullptr)
}

extern "C" KX_API int32_t hdcamsrSDTIRelease(HdcamsrSdti *pair) {
    KXV_GUARD_BEGIN
    if (!pair) return -1;
    KXFree(pair);
    return 0;
    KXV_GUARD_END(-1)
}

extern "C" KX_API int32_t hdcamsrGetNextFrame(HdcamsrSdti *pair, const uint8_t *buffer, uint32_t size) {
    KXV_GUARD_BEGIN
    if (!pair) return -1;
    if (buffer) {
        if (!pair->aFilled) {
            hdcamsr::parse(buffer, size, &pair->a);
            pair->aFilled = 1;
        } else {
            hdcamsr::parse(buffer, size, &pair->b);
            pair->bFilled = 1;
        }
    }
    if (!pair->aFilled) return 1;
    if (pair->advanceCount > 10) {
        pair->a = pair->b;
        std::memset(&pair->b, 0, sizeof pair->b);
        pair->bFilled = 0;
    }
    return 0;
    KXV_GUARD_END(-1)
}

// The tool's frames as the library's records: a KQMVIDEO for a packed pixel format, and frames
// from the library's frame heap (the conversion calls exchange buffers between frames, so the
// frames handed to them must come from kxAllocFrame). Header-only: used by the subcommands that
// call the conversion pipeline.
#pragma once

#include <cstring>
#include <memory>

#include "io/frame.h"
#include "io/media.h"
#include "kxvideo.h"

namespace kxtool {

// The packed layout a frame is handed to the library in: packed 4:2:2 and B G R A as they are,
// R G B as B G R A, planar pictures as UYVY (8-bit) or V210 (10-bit).
inline PixelFormat libraryFormatFor(PixelFormat f) {
    switch (f) {
    case PixelFormat::UYVY:
    case PixelFormat::YUY2:
    case PixelFormat::V210:
    case PixelFormat::BGRA:
        return f;
    case PixelFormat::RGB24:
        return PixelFormat::BGRA;
    default:
        return formatInfo(f).bitDepth > 8 ? PixelFormat::V210 : PixelFormat::UYVY;
    }
}

// Four-character code and bits per pixel of a packed layout.
inline uint32_t libraryFourcc(PixelFormat f) {
    switch (f) {
    case PixelFormat::UYVY:
        return KX_FOURCC('2', 'v', 'u', 'y');
    case PixelFormat::YUY2:
        return 0x32595559u; // "YUY2" as the bytes lie in memory
    case PixelFormat::V210:
        return KX_FOURCC('v', '2', '1', '0');
    case PixelFormat::BGRA:
        return 0;
    default:
        throw Error(std::string("no library layout for ") + formatInfo(f).name);
    }
}

inline uint16_t libraryBitCount(PixelFormat f) {
    switch (f) {
    case PixelFormat::V210:
        return 20;
    case PixelFormat::BGRA:
        return 32;
    default:
        return 16;
    }
}

// A format record of a packed layout, top line first.
inline KQMVIDEO describeFormat(PixelFormat f, uint32_t width, uint32_t height, const Rational &rate) {
    KQMVIDEO k;
    std::memset(&k, 0, sizeof k);
    k.biSize = 40;
    k.biWidth = static_cast<int32_t>(width);
    k.biHeight = -static_cast<int32_t>(height);
    k.biPlanes = 1;
    k.biBitCount = libraryBitCount(f);
    k.biCompression = libraryFourcc(f);
    k.codecFourcc = k.biCompression;
    k.stride = packedStride(f, width);
    k.biSizeImage = static_cast<uint32_t>(frameBytes(f, width, height));
    k.rate = rate.num;
    k.rateScale = rate.den;
    vidSetKQMVideoDefaults(&k);
    return k;
}

// The format record of what a file holds: size (top line first), rate, the container's
// four-character code of the stream (codecFourcc, biCompression 0), the H.273 colour codes.
// biBitCount is left 0 for the caller (bits per pixel of the stored layout).
inline KQMVIDEO streamFormatRecord(const StreamInfo &info) {
    KQMVIDEO k;
    std::memset(&k, 0, sizeof k);
    k.biSize = 40;
    k.biWidth = static_cast<int32_t>(info.width);
    k.biHeight = -static_cast<int32_t>(info.height);
    k.biPlanes = 1;
    k.codecFourcc = info.codecTag;
    k.rate = info.rate.num;
    k.rateScale = info.rate.den;
    k.colourPrimaries = info.colourPrimaries;
    k.transferCharacteristics = info.transfer;
    k.matrixCoefficients = info.matrix;
    return k;
}

// Hands a stream's colour codes and HDR metadata to a frame: the mastering display through
// vidUpdateHDR, the light levels and codes, which it leaves alone, directly.
inline void applyStreamHdr(const StreamInfo &info, DFRAME *frame) {
    auto src = std::make_unique<DFRAME>();
    std::memset(src.get(), 0, sizeof(DFRAME));
    const HdrInfo &h = info.hdr;
    if (info.transfer == 16 || info.transfer == 18) {
        src->hdrTransfer = info.transfer;
        src->hdrValid |= KX_HDR_TRANSFER;
    }
    if (h.mastering) {
        for (int i = 0; i < 6; ++i) src->displayPrimaries[i] = h.primaries[i];
        src->whitePoint[0] = h.whitePoint[0];
        src->whitePoint[1] = h.whitePoint[1];
        src->maxDisplayLuminance = h.maxLuminance;
        src->minDisplayLuminance = h.minLuminance;
        src->hdrValid |= KX_HDR_PRIMARY_RED | KX_HDR_PRIMARY_GREEN | KX_HDR_PRIMARY_BLUE |
                         KX_HDR_WHITE_POINT | KX_HDR_MAX_LUMINANCE | KX_HDR_MIN_LUMINANCE;
    }
    vidUpdateHDR(src.get(), frame);
    frame->hdrValid |= src->hdrValid;
    if (h.lightLevel) {
        frame->maxContentLightLevel = h.maxCll;
        frame->maxFrameAverageLightLevel = h.maxFall;
        frame->hdrValid |= KX_HDR_MAX_CLL | KX_HDR_MAX_FALL;
    }
    frame->colourPrimaries = info.colourPrimaries;
    frame->transferCharacteristics = info.transfer;
    frame->matrixCoefficients = info.matrix;
}

struct HeapFrameDeleter {
    void operator()(DFRAME *f) const { kxFreeFrame(f); }
};
using HeapFrame = std::unique_ptr<DFRAME, HeapFrameDeleter>;

inline HeapFrame allocHeapFrame(size_t bytes) {
    if (bytes > 0xFFFFFFFFu) throw Error("frame too large");
    HeapFrame f(kxAllocFrame(static_cast<uint32_t>(bytes)));
    if (!f) throw Error("out of memory for a frame of " + std::to_string(bytes) + " bytes");
    return f;
}

// Copies a packed frame's bytes into `f` (a heap frame of at least their size).
inline void fillHeapFrame(DFRAME *f, const Frame &frame) {
    uint8_t *const data = f->data;
    if (f->capacity < frame.data.size() || !data) throw Error("frame buffer too small");
    std::memcpy(data, frame.data.data(), frame.data.size());
    f->dataSize = static_cast<uint32_t>(frame.data.size());
    f->frameIndex = static_cast<uint32_t>(frame.index);
}

// A heap frame of at least `capacity` bytes holding a packed frame's bytes.
inline HeapFrame toHeapFrame(const Frame &frame, size_t capacity) {
    HeapFrame f = allocHeapFrame(std::max(capacity, frame.data.size()));
    fillHeapFrame(f.get(), frame);
    return f;
}

// Copies a heap frame's picture into `out` (format and size as given; its buffer is reused);
// throws when the picture is too short.
inline void readHeapFrame(const DFRAME *f, PixelFormat format, uint32_t width, uint32_t height,
                          uint64_t index, Frame &out) {
    const size_t bytes = frameBytes(format, width, height);
    uint8_t *const data = f->data;
    if (f->dataSize < bytes || !data)
        throw Error("the library returned " + std::to_string(f->dataSize) + " bytes for a picture of " +
                    std::to_string(bytes));
    out.format = format;
    out.width = width;
    out.height = height;
    out.stride = formatInfo(format).planar ? 0 : packedStride(format, width);
    out.index = index;
    out.data.assign(data, data + bytes);
}

inline Frame fromHeapFrame(const DFRAME *f, PixelFormat format, uint32_t width, uint32_t height,
                           uint64_t index) {
    Frame out;
    readHeapFrame(f, format, width, height, index, out);
    return out;
}

} // namespace kxtool

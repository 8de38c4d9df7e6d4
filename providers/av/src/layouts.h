// The library's uncompressed layouts on the provider's side: which layouts it takes, how many
// bytes a picture has, and exact packing between a layout and an FFmpeg frame.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {
#include <libavutil/frame.h>
}

namespace kxav {

enum class Layout : uint8_t { None, BGRA, UYVY, YUYV, V210 };

// The layout of an uncompressed code (code 0 counts as B G R A; `bitCount` 24 is refused).
Layout layoutOf(uint32_t code, uint32_t bitCount = 32);
// The FFmpeg pixel format a layout is unpacked into without changing a sample.
AVPixelFormat planarFormatOf(Layout l);
// Bits per sample of the layout.
int depthOf(Layout l);
size_t lineBytes(Layout l, uint32_t width);
size_t pictureBytes(Layout l, uint32_t width, uint32_t height);

// Makes `frame` a writable picture of `format` at width x height, keeping its buffer from the
// last frame when it can (no allocation per frame). False when memory runs out.
bool ensurePicture(AVFrame *frame, AVPixelFormat format, int width, int height);

// Unpacks `bytes` bytes of a picture into `frame` (allocated here in planarFormatOf(l)).
// False when the data are short.
bool unpackPicture(Layout l, const uint8_t *data, size_t bytes, uint32_t width, uint32_t height,
                   AVFrame *frame);
// Packs `frame` (in planarFormatOf(l)) into `out`; the bytes written, 0 when `capacity` is short.
size_t packPicture(Layout l, const AVFrame *frame, uint8_t *out, size_t capacity);

} // namespace kxav

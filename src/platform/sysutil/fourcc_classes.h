// Classes of four-character codes and the largest frame a format may need.
#pragma once

#include <cstdint>

namespace kxv {

// Membership is one table (fourcc_classes.cpp); each predicate is non-zero for its members.

int fccIs8BitD1YUV(uint32_t code);
int fccIsYUV(uint32_t code);
int fccIsYCbCr8(uint32_t code);
int fccIsYCbCr10(uint32_t code);
int fccIsRGB(uint32_t code);
int fccIsRGB_16(uint32_t code);
int fccIsRawRGB(uint32_t code);
int fccIsDPX(uint32_t code);
int fccIsUnc3D(uint32_t code);
int fccIsBayer(uint32_t code);
int fccIsh264(uint32_t code);
int fccIsHEVC(uint32_t code);
int fccIsAVCi(uint32_t code);
int fccIsMpeg(uint32_t code);
int fccIsXDCam(uint32_t code);
int fccIsIMX(uint32_t code);
int fccIsJpeg(uint32_t code);
int fccIsDNxHD(uint32_t code);
int fccIsDNxHR(uint32_t code);
int fccIsCineForm(uint32_t code);
int fccIsDv25(uint32_t code);
int fccIsDv50(uint32_t code);
int fccIsDv100(uint32_t code);
int IsHalfFloat(uint32_t code);
int fccPrefersv210(uint32_t code);
int fccPrefersYCrCb(uint32_t code);
int fccCanDecodeTo16(uint32_t code);
// Bytes one frame of the format may need (never less than the uncompressed picture).
uint32_t fccGetMaxFrameSize(uint32_t code, uint32_t width, uint32_t height, uint32_t bitsPerPixel,
                            uint32_t rate, uint32_t rateScale);


} // namespace kxv

// Code table: four-character code -> FFmpeg codec. ProRes profile numbers are those of
// FFmpeg's prores_ks encoder (0 proxy, 1 lt, 2 standard, 3 hq, 4 4444).
#include "codes.h"

#include <iterator>

namespace kxav {
namespace {

const CodeEntry kCodes[] = {
    {fcc("apco"), Family::ProRes, AV_CODEC_ID_PRORES, "prores_ks", 0, "ProRes 422 Proxy"},
    {fcc("apcs"), Family::ProRes, AV_CODEC_ID_PRORES, "prores_ks", 1, "ProRes 422 LT"},
    {fcc("apcn"), Family::ProRes, AV_CODEC_ID_PRORES, "prores_ks", 2, "ProRes 422"},
    {fcc("apch"), Family::ProRes, AV_CODEC_ID_PRORES, "prores_ks", 3, "ProRes 422 HQ"},
    {fcc("ap4h"), Family::ProRes, AV_CODEC_ID_PRORES, "prores_ks", 4, "ProRes 4444"},
    {fcc("AVdn"), Family::DNxHD, AV_CODEC_ID_DNXHD, "dnxhd", -1, "DNxHD"},
    {fcc("AVdh"), Family::DNxHR, AV_CODEC_ID_DNXHD, "dnxhd", -1, "DNxHR"},
    {fcc("avc1"), Family::H264, AV_CODEC_ID_H264, "libx264", -1, "H.264"},
    {fcc("hvc1"), Family::HEVC, AV_CODEC_ID_HEVC, nullptr, -1, "HEVC"},
    {fcc("hev1"), Family::HEVC, AV_CODEC_ID_HEVC, nullptr, -1, "HEVC"},
    {fcc("mpg2"), Family::MPEG2, AV_CODEC_ID_MPEG2VIDEO, nullptr, -1, "MPEG-2 video"},
    {fcc("mp2v"), Family::MPEG2, AV_CODEC_ID_MPEG2VIDEO, nullptr, -1, "MPEG-2 video"},
    {fcc("m2v1"), Family::MPEG2, AV_CODEC_ID_MPEG2VIDEO, nullptr, -1, "MPEG-2 video"},
    {fcc("xd59"), Family::MPEG2, AV_CODEC_ID_MPEG2VIDEO, nullptr, -1, "XDCAM HD422"},
    {fcc("xd5a"), Family::MPEG2, AV_CODEC_ID_MPEG2VIDEO, nullptr, -1, "XDCAM HD422"},
    {fcc("xd5b"), Family::MPEG2, AV_CODEC_ID_MPEG2VIDEO, nullptr, -1, "XDCAM HD422"},
    {fcc("xd5c"), Family::MPEG2, AV_CODEC_ID_MPEG2VIDEO, nullptr, -1, "XDCAM HD422"},
    {fcc("xd5d"), Family::MPEG2, AV_CODEC_ID_MPEG2VIDEO, nullptr, -1, "XDCAM HD422"},
    {fcc("xd5e"), Family::MPEG2, AV_CODEC_ID_MPEG2VIDEO, nullptr, -1, "XDCAM HD422"},
    {fcc("xd5f"), Family::MPEG2, AV_CODEC_ID_MPEG2VIDEO, nullptr, -1, "XDCAM HD422"},
    {fcc("xdv1"), Family::MPEG2, AV_CODEC_ID_MPEG2VIDEO, nullptr, -1, "XDCAM HD / EX"},
    {fcc("xdv2"), Family::MPEG2, AV_CODEC_ID_MPEG2VIDEO, nullptr, -1, "XDCAM HD / EX"},
    {fcc("xdv3"), Family::MPEG2, AV_CODEC_ID_MPEG2VIDEO, nullptr, -1, "XDCAM HD / EX"},
    {fcc("xdv4"), Family::MPEG2, AV_CODEC_ID_MPEG2VIDEO, nullptr, -1, "XDCAM HD / EX"},
    {fcc("xdv5"), Family::MPEG2, AV_CODEC_ID_MPEG2VIDEO, nullptr, -1, "XDCAM HD / EX"},
    {fcc("xdv6"), Family::MPEG2, AV_CODEC_ID_MPEG2VIDEO, nullptr, -1, "XDCAM HD / EX"},
    {fcc("xdv7"), Family::MPEG2, AV_CODEC_ID_MPEG2VIDEO, nullptr, -1, "XDCAM HD / EX"},
    {fcc("xdv8"), Family::MPEG2, AV_CODEC_ID_MPEG2VIDEO, nullptr, -1, "XDCAM HD / EX"},
    {fcc("xdv9"), Family::MPEG2, AV_CODEC_ID_MPEG2VIDEO, nullptr, -1, "XDCAM HD / EX"},
    {fcc("xdva"), Family::MPEG2, AV_CODEC_ID_MPEG2VIDEO, nullptr, -1, "XDCAM HD / EX"},
    {fcc("xdvb"), Family::MPEG2, AV_CODEC_ID_MPEG2VIDEO, nullptr, -1, "XDCAM HD / EX"},
    {fcc("xdvc"), Family::MPEG2, AV_CODEC_ID_MPEG2VIDEO, nullptr, -1, "XDCAM HD / EX"},
    {fcc("xdvd"), Family::MPEG2, AV_CODEC_ID_MPEG2VIDEO, nullptr, -1, "XDCAM HD / EX"},
    {fcc("xdve"), Family::MPEG2, AV_CODEC_ID_MPEG2VIDEO, nullptr, -1, "XDCAM HD / EX"},
    {fcc("xdvf"), Family::MPEG2, AV_CODEC_ID_MPEG2VIDEO, nullptr, -1, "XDCAM HD / EX"},
    {fcc("mx3n"), Family::MPEG2, AV_CODEC_ID_MPEG2VIDEO, nullptr, -1, "IMX 30"},
    {fcc("mx3p"), Family::MPEG2, AV_CODEC_ID_MPEG2VIDEO, nullptr, -1, "IMX 30"},
    {fcc("mx4n"), Family::MPEG2, AV_CODEC_ID_MPEG2VIDEO, nullptr, -1, "IMX 40"},
    {fcc("mx4p"), Family::MPEG2, AV_CODEC_ID_MPEG2VIDEO, nullptr, -1, "IMX 40"},
    {fcc("mx5n"), Family::MPEG2, AV_CODEC_ID_MPEG2VIDEO, nullptr, -1, "IMX 50"},
    {fcc("mx5p"), Family::MPEG2, AV_CODEC_ID_MPEG2VIDEO, nullptr, -1, "IMX 50"},
    {fcc("FFV1"), Family::FFV1, AV_CODEC_ID_FFV1, "ffv1", -1, "FFV1"},
    {0x31564646u, Family::FFV1, AV_CODEC_ID_FFV1, "ffv1", -1, "FFV1"}, // "FFV1" byte-swapped
};

} // namespace

const CodeEntry *findCode(uint32_t code) {
    for (const auto &e : kCodes)
        if (e.code == code) return &e;
    return nullptr;
}

const CodeEntry *codeTable(uint32_t &count) {
    count = uint32_t(std::size(kCodes));
    return kCodes;
}

} // namespace kxav

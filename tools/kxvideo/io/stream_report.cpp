#include "io/stream_report.h"

namespace kxtool {
namespace {

std::string rateText(const Rational &r) {
    return std::to_string(r.num) + "/" + std::to_string(r.den);
}

// Names of the H.273 codes the terminal summary spells out.
const char *primariesName(uint32_t c) {
    switch (c) {
    case 1:
        return "BT.709";
    case 5:
        return "BT.470 BG";
    case 6:
        return "SMPTE 170M";
    case 9:
        return "BT.2020";
    case 12:
        return "P3-D65";
    default:
        return nullptr;
    }
}
const char *transferName(uint32_t c) {
    switch (c) {
    case 1:
        return "BT.709";
    case 6:
        return "SMPTE 170M";
    case 14:
        return "BT.2020 10-bit";
    case 16:
        return "PQ";
    case 18:
        return "HLG";
    default:
        return nullptr;
    }
}
const char *matrixName(uint32_t c) {
    switch (c) {
    case 0:
        return "RGB";
    case 1:
        return "BT.709";
    case 5:
        return "BT.470 BG";
    case 6:
        return "SMPTE 170M";
    case 9:
        return "BT.2020 NCL";
    default:
        return nullptr;
    }
}

std::string codeText(uint32_t code, const char *name) {
    return std::to_string(code) + (name ? std::string(" (") + name + ")" : code == 2 ? " (unspecified)" : "");
}

} // namespace

std::string fourccText(uint32_t code) {
    std::string s;
    for (int i = 0; i < 4 && code; ++i) {
        const char c = static_cast<char>((code >> (8 * i)) & 0xFF);
        s.push_back(c >= 32 && c < 127 ? c : '.');
    }
    return s;
}

Json streamJson(const StreamInfo &i) {
    Json s;
    s["container"] = i.container;
    s["codec"] = i.codec;
    if (!i.profile.empty()) s["profile"] = i.profile;
    if (i.codecTag) s["codecTag"] = fourccText(i.codecTag);
    s["width"] = i.width;
    s["height"] = i.height;
    s["frameRate"] = rateText(i.rate);
    if (i.frameCount)
        s["frames"] = i.frameCount;
    else
        s["frames"] = nullptr;
    if (i.durationSeconds > 0)
        s["duration"] = i.durationSeconds;
    else if (i.frameCount)
        s["duration"] = static_cast<double>(i.frameCount) / i.rate.value();
    s["startTimecode"] = i.timecodeAt(0);
    s["fieldOrder"] = interlaceKey(i.interlace);
    if (i.sarNum) s["sampleAspectRatio"] = std::to_string(i.sarNum) + ":" + std::to_string(i.sarDen);
    s["pixelFormat"] = i.pixelFormat;
    s["bitDepth"] = i.bitDepth;
    s["chroma"] = i.chroma;
    s["colourPrimaries"] = i.colourPrimaries;
    s["transfer"] = i.transfer;
    s["matrix"] = i.matrix;
    s["range"] = i.fullRange ? "full" : "limited";
    if (i.hdr.mastering || i.hdr.lightLevel) {
        Json h;
        if (i.hdr.mastering) {
            Json m;
            m["primaries"] = {i.hdr.primaries[0], i.hdr.primaries[1], i.hdr.primaries[2],
                              i.hdr.primaries[3], i.hdr.primaries[4], i.hdr.primaries[5]};
            m["whitePoint"] = {i.hdr.whitePoint[0], i.hdr.whitePoint[1]};
            m["maxLuminance"] = i.hdr.maxLuminance;
            m["minLuminance"] = i.hdr.minLuminance;
            h["masteringDisplay"] = m;
        }
        if (i.hdr.lightLevel) {
            h["maxCll"] = i.hdr.maxCll;
            h["maxFall"] = i.hdr.maxFall;
        }
        s["hdr"] = h;
    }
    return s;
}

void printStream(FILE *out, const std::string &name, const StreamInfo &i) {
    std::fprintf(out, "input: %s %ux%u %s at %s fps\n", i.container.c_str(), i.width, i.height,
                 i.pixelFormat.c_str(), rateText(i.rate).c_str());
    std::fprintf(out, "  file:         %s\n", name.c_str());
    std::string codec = i.codec;
    if (!i.profile.empty()) codec += " " + i.profile;
    if (i.codecTag) codec += " '" + fourccText(i.codecTag) + "'";
    std::fprintf(out, "  codec:        %s\n", codec.c_str());
    if (i.frameCount)
        std::fprintf(out, "  frames:       %llu (%.3f s)\n", static_cast<unsigned long long>(i.frameCount),
                     i.durationSeconds > 0 ? i.durationSeconds : i.frameCount / i.rate.value());
    else
        std::fprintf(out, "  frames:       unknown\n");
    std::fprintf(out, "  timecode:     %s%s\n", i.timecodeAt(0).c_str(),
                 i.haveStartTimecode ? "" : " (none stated)");
    std::fprintf(out, "  scan:         %s\n", interlaceKey(i.interlace));
    if (i.sarNum) std::fprintf(out, "  aspect:       %u:%u sample aspect ratio\n", i.sarNum, i.sarDen);
    std::fprintf(out, "  samples:      %d-bit %s, %s range\n", i.bitDepth, i.chroma.c_str(),
                 i.fullRange ? "full" : "limited");
    std::fprintf(out, "  colour:       primaries %s, transfer %s, matrix %s\n",
                 codeText(i.colourPrimaries, primariesName(i.colourPrimaries)).c_str(),
                 codeText(i.transfer, transferName(i.transfer)).c_str(),
                 codeText(i.matrix, matrixName(i.matrix)).c_str());
    if (i.hdr.mastering)
        std::fprintf(out,
                     "  mastering:    R %.4f,%.4f G %.4f,%.4f B %.4f,%.4f white %.4f,%.4f, %.4g-%.4g cd/m2\n",
                     i.hdr.primaries[0], i.hdr.primaries[1], i.hdr.primaries[2], i.hdr.primaries[3],
                     i.hdr.primaries[4], i.hdr.primaries[5], i.hdr.whitePoint[0], i.hdr.whitePoint[1],
                     i.hdr.minLuminance, i.hdr.maxLuminance);
    if (i.hdr.lightLevel)
        std::fprintf(out, "  light level:  MaxCLL %u, MaxFALL %u cd/m2\n", i.hdr.maxCll, i.hdr.maxFall);
}

} // namespace kxtool

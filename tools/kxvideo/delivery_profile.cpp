#include "delivery_profile.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "io/library_frame.h"
#include "io/report.h"
#include "io/stream_report.h"
#include "kxvideo.h"

namespace kxtool {
namespace {

std::string lowerText(std::string s) {
    for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

double numberOf(const std::string &key, const Json &v) {
    if (v.is_number()) return v.get<double>();
    if (v.is_string()) {
        const std::string t = v.get<std::string>();
        errno = 0;
        char *end = nullptr;
        const double d = std::strtod(t.c_str(), &end);
        if (!t.empty() && errno == 0 && end && *end == '\0' && std::isfinite(d)) return d;
    }
    throw Error("bad profile value for '" + key + "': " + v.dump());
}

uint32_t unsignedOf(const std::string &key, const Json &v) {
    const double d = numberOf(key, v);
    if (d < 0 || d > 0xFFFFFFFFu || d != std::floor(d))
        throw Error("bad profile value for '" + key + "': " + v.dump() + " (a whole number)");
    return static_cast<uint32_t>(d);
}

std::string textOf(const std::string &key, const Json &v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number()) return v.dump();
    throw Error("bad profile value for '" + key + "': " + v.dump());
}

std::string oneOf(const std::string &key, const Json &v, std::initializer_list<const char *> allowed) {
    const std::string t = lowerText(textOf(key, v));
    std::string known;
    for (const char *a : allowed) {
        if (t == a) return t;
        known += std::string(known.empty() ? "" : ", ") + a;
    }
    throw Error("bad profile value for '" + key + "': " + v.dump() + " (" + known + ")");
}

void setKey(DeliveryProfile &p, const std::string &key, const Json &v) {
    if (key == "width")
        p.width = unsignedOf(key, v);
    else if (key == "height")
        p.height = unsignedOf(key, v);
    else if (key == "frameRate")
        p.frameRate = parseRate(textOf(key, v));
    else if (key == "frameRateTolerance") {
        p.frameRateTolerance = numberOf(key, v);
        if (!(p.frameRateTolerance > 0)) throw Error("frameRateTolerance must be above 0");
    } else if (key == "scan")
        p.scan = oneOf(key, v, {"progressive", "interlaced"});
    else if (key == "fieldOrder")
        p.fieldOrder = oneOf(key, v, {"progressive", "tff", "bff"});
    else if (key == "pixelFormat")
        p.pixelFormat = textOf(key, v);
    else if (key == "bitDepth") {
        const uint32_t d = unsignedOf(key, v);
        if (d < 1 || d > 16) throw Error("bitDepth must be 1 to 16");
        p.bitDepth = static_cast<int>(d);
    } else if (key == "chroma")
        p.chroma = oneOf(key, v, {"4:2:0", "4:2:2", "4:4:4", "4:1:1", "4:0:0"});
    else if (key == "codec")
        p.codec = textOf(key, v);
    else if (key == "codecTag") {
        p.codecTag = textOf(key, v);
        if (p.codecTag->size() != 4) throw Error("codecTag is a four-character code, such as apch");
    } else if (key == "colourPrimaries")
        p.colourPrimaries = unsignedOf(key, v);
    else if (key == "transfer")
        p.transfer = unsignedOf(key, v);
    else if (key == "matrix")
        p.matrix = unsignedOf(key, v);
    else if (key == "range")
        p.range = oneOf(key, v, {"limited", "full"});
    else if (key == "startTimecode")
        p.startTimecode = textOf(key, v);
    else if (key == "minDuration")
        p.minDuration = numberOf(key, v);
    else if (key == "maxDuration")
        p.maxDuration = numberOf(key, v);
    else if (key == "description")
        p.name = textOf(key, v);
    else
        throw Error(
            "unknown profile key '" + key +
            "' (width, height, frameRate, frameRateTolerance, scan, fieldOrder, pixelFormat, bitDepth, "
            "chroma, codec, codecTag, colourPrimaries, transfer, matrix, range, startTimecode, "
            "minDuration, maxDuration, description)");
}

// Bits per pixel of a sample layout: luma plus the two chroma planes at their subsampling.
uint32_t bitsPerPixel(int depth, const std::string &chroma) {
    const double chromaShare = chroma == "4:4:4"   ? 2.0
                               : chroma == "4:2:2" ? 1.0
                               : chroma == "4:0:0" ? 0.0
                                                   : 0.5;
    return static_cast<uint32_t>(std::lround(depth * (1.0 + chromaShare)));
}

uint32_t fourccOf(const std::string &t) {
    return static_cast<uint32_t>(static_cast<unsigned char>(t[0])) |
           static_cast<uint32_t>(static_cast<unsigned char>(t[1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(t[2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(t[3])) << 24;
}

std::string seconds3(double s) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.3f s", s);
    return buf;
}

std::string rateText(double fps, const Rational &r) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.5g fps (%u/%u)", fps, r.num, r.den);
    return buf;
}

} // namespace

DeliveryProfile loadDeliveryProfile(const std::vector<std::string> &items) {
    DeliveryProfile p;
    for (const std::string &item : items) {
        if (item.find('=') != std::string::npos) {
            size_t pos = 0;
            while (pos <= item.size()) {
                const size_t end = std::min(item.find(',', pos), item.size());
                const std::string pair = item.substr(pos, end - pos);
                pos = end + 1;
                if (pair.empty()) continue;
                const size_t eq = pair.find('=');
                if (eq == std::string::npos || eq == 0)
                    throw Error("bad --expect item '" + pair + "' (use KEY=VALUE)");
                setKey(p, pair.substr(0, eq), Json(pair.substr(eq + 1)));
            }
            continue;
        }
        std::ifstream in(item);
        if (!in) throw Error("cannot open the profile '" + item + "': " + std::strerror(errno));
        Json doc;
        try {
            doc = Json::parse(in);
        } catch (const std::exception &e) {
            throw Error("the profile '" + item + "' is not valid JSON: " + e.what());
        }
        if (!doc.is_object()) throw Error("the profile '" + item + "' is not a JSON object");
        for (auto it = doc.begin(); it != doc.end(); ++it) setKey(p, it.key(), it.value());
        if (p.name.empty()) p.name = item;
    }
    return p;
}

std::vector<FileFinding> checkDeliveryProfile(const DeliveryProfile &p, const StreamInfo &info,
                                              uint64_t framesRead) {
    std::vector<FileFinding> out;
    auto add = [&out](const std::string &message) { out.push_back({"metadata", false, 0, message}); };

    // What the library's check compares.
    QCMETAEXPECT e;
    std::memset(&e, 0, sizeof e);
    if (p.width) e.checkMask |= KX_QCMETA_WIDTH, e.width = *p.width;
    if (p.height) e.checkMask |= KX_QCMETA_HEIGHT, e.height = *p.height;
    if (p.frameRate) {
        e.checkMask |= KX_QCMETA_FRAME_RATE;
        e.frameRate = p.frameRate->value();
        e.frameRateTolerance = p.frameRateTolerance;
    }
    if (p.codecTag) e.checkMask |= KX_QCMETA_FOURCC, e.fourcc = fourccOf(*p.codecTag);
    const int wantDepth = p.bitDepth.value_or(info.bitDepth);
    const std::string wantChroma = p.chroma.value_or(info.chroma);
    if (p.bitDepth || p.chroma)
        e.checkMask |= KX_QCMETA_BIT_COUNT, e.bitCount = bitsPerPixel(wantDepth, wantChroma);
    if (p.colourPrimaries) e.checkMask |= KX_QCMETA_PRIMARIES, e.colourPrimaries = *p.colourPrimaries;
    if (p.transfer) e.checkMask |= KX_QCMETA_TRANSFER, e.transferCharacteristics = *p.transfer;
    if (p.matrix) e.checkMask |= KX_QCMETA_MATRIX, e.matrixCoefficients = *p.matrix;

    KQMVIDEO found = streamFormatRecord(info);
    found.biBitCount = static_cast<uint16_t>(bitsPerPixel(info.bitDepth, info.chroma));
    QCMETARESULT r;
    if (kxqcCheckVideoMetadata(&found, &e, &r) != 0) throw Error("the format-metadata check failed");
    const uint32_t m = r.mismatchMask;
    if (m & KX_QCMETA_WIDTH)
        add("width " + std::to_string(r.width) + ", expected " + std::to_string(e.width));
    if (m & KX_QCMETA_HEIGHT)
        add("height " + std::to_string(r.height) + ", expected " + std::to_string(e.height));
    if (m & KX_QCMETA_FRAME_RATE)
        add("frame rate " + rateText(r.frameRate, info.rate) + ", expected " +
            rateText(e.frameRate, *p.frameRate) + " within " +
            std::to_string(p.frameRateTolerance).substr(0, 6));
    if (m & KX_QCMETA_FOURCC) add("codec tag '" + fourccText(r.fourcc) + "', expected '" + *p.codecTag + "'");
    if (m & KX_QCMETA_BIT_COUNT)
        add("samples " + std::to_string(info.bitDepth) + "-bit " + info.chroma + " (" +
            std::to_string(r.bitCount) + " bits per pixel), expected " + std::to_string(wantDepth) + "-bit " +
            wantChroma + " (" + std::to_string(e.bitCount) + ")");
    else if (p.chroma && *p.chroma != info.chroma)
        add("chroma " + info.chroma + ", expected " + *p.chroma);
    if (m & KX_QCMETA_PRIMARIES)
        add("colour primaries " + std::to_string(r.colourPrimaries) + ", expected " +
            std::to_string(e.colourPrimaries));
    if (m & KX_QCMETA_TRANSFER)
        add("transfer characteristics " + std::to_string(r.transferCharacteristics) + ", expected " +
            std::to_string(e.transferCharacteristics));
    if (m & KX_QCMETA_MATRIX)
        add("matrix coefficients " + std::to_string(r.matrixCoefficients) + ", expected " +
            std::to_string(e.matrixCoefficients));

    // What the record does not hold.
    const std::string order = interlaceKey(info.interlace);
    const bool interlaced = info.interlace == Interlace::TopFirst ||
                            info.interlace == Interlace::BottomFirst || info.interlace == Interlace::Mixed;
    if (p.scan && (*p.scan == "interlaced") != interlaced)
        add("scan " +
            std::string(interlaced           ? "interlaced"
                        : order == "unknown" ? "not stated"
                                             : "progressive") +
            ", expected " + *p.scan);
    if (p.fieldOrder && *p.fieldOrder != order) add("field order " + order + ", expected " + *p.fieldOrder);
    if (p.pixelFormat && *p.pixelFormat != info.pixelFormat)
        add("pixel format " + info.pixelFormat + ", expected " + *p.pixelFormat);
    if (p.codec && *p.codec != info.codec) add("codec " + info.codec + ", expected " + *p.codec);
    if (p.range && (*p.range == "full") != info.fullRange)
        add(std::string("range ") + (info.fullRange ? "full" : "limited") + ", expected " + *p.range);
    if (p.startTimecode) {
        bool drop = false;
        const uint64_t want = parseTimecode(*p.startTimecode, info.rate, &drop);
        if (!info.haveStartTimecode)
            add("no start timecode, expected " + *p.startTimecode);
        else if (want != info.timecode.start)
            add("start timecode " + info.timecodeAt(0) + ", expected " + *p.startTimecode);
    }
    if (p.minDuration || p.maxDuration) {
        const double seconds =
            framesRead ? static_cast<double>(framesRead) / info.rate.value() : info.durationSeconds;
        char text[64];
        std::snprintf(text, sizeof text, "%.3f s", seconds);
        if (p.minDuration && seconds < *p.minDuration)
            add("duration " + std::string(text) + ", expected at least " + seconds3(*p.minDuration));
        if (p.maxDuration && seconds > *p.maxDuration)
            add("duration " + std::string(text) + ", expected at most " + seconds3(*p.maxDuration));
    }
    return out;
}

std::vector<FileFinding> qcFileFindings(const FrameSource &source, const DeliveryProfile *profile,
                                        uint64_t framesRead) {
    std::vector<FileFinding> all = source.findings();
    std::stable_sort(all.begin(), all.end(),
                     [](const FileFinding &a, const FileFinding &b) { return a.frame < b.frame; });
    if (profile) {
        std::vector<FileFinding> m = checkDeliveryProfile(*profile, source.info(), framesRead);
        all.insert(all.begin(), m.begin(), m.end());
    }
    return all;
}

} // namespace kxtool

// VITC lines, timecode translations and the RP 215 film-transfer packet.
#include <array>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

#include "common.h"
#include "kxvideo.h"

namespace kxpy {

namespace {

// Bytes from one VITC line to the next, as the encoder steps (layouts 2 to 6).
int64_t vitcLineBytes(uint32_t layout, uint32_t pixels) {
    switch (layout) {
    case 2:
        return int64_t(pixels) * 2;
    case 3:
        return int64_t(pixels) * 3;
    case 4:
    case 5:
        return int64_t(pixels) * 4;
    case 6:
        return (int64_t(pixels) + 5) / 6 * 16;
    default:
        valueError("unknown VITC layout " + std::to_string(layout) + " (2 to 6)");
    }
}

constexpr std::array<const char *, 15> kLabelNames = {
    "label1", "label2", "label14", "label5",  "label4",  "label6",      "label7", "label3",
    "label8", "label9", "label10", "label11", "label12", "digitString", "label13"};

char **labelSlot(FilmTransferRecord &r, size_t i) {
    return &r.label1 + i;
}

constexpr std::array<const char *, 9> kNumberNames = {"number1", "number2", "number3", "number4", "number5",
                                                      "rateA",   "rateB",   "rateC",   "number6"};
uint32_t *numberSlot(FilmTransferRecord &r, size_t i) {
    return &r.number1 + i;
}

// Frame fields the packet carries.
struct FrameFields {
    uint32_t frameIndex = 0, timecode1 = 0, userBits1 = 0, timecode2 = 0, userBits2 = 0;
    uint64_t filmWord = 0;
    uint32_t filmWordExtra = 0, metadataFlags = 0, sourceFlags = 0;
};

py::dict frameDict(const DFRAME &f) {
    py::dict d;
    d["frameIndex"] = f.frameIndex;
    d["timecode1"] = f.timecode1;
    d["userBits1"] = f.userBits1;
    d["timecode2"] = f.timecode2;
    d["userBits2"] = f.userBits2;
    d["filmWord"] = f.filmWord;
    d["filmWordExtra"] = f.filmWordExtra;
    d["sourceFlags"] = f.sourceFlags;
    d["metadataFlags"] = f.metadataFlags;
    return d;
}

// The library decodes the label blocks 32 and 48 only when they differ from the last ones decoded
// in the process, so the labels live in one film-transfer record for the whole process (never
// freed: it lives as long as the library's own copy of the blocks).
std::mutex gFilmMutex;
FilmTransferRecord *sharedFilm() {
    static FilmTransferRecord *film = [] {
        auto *f = new FilmTransferRecord;
        std::memset(f, 0, sizeof *f);
        return f;
    }();
    return film;
}

py::object rp215Decode(py::array words, uint32_t fourcc) {
    Rows r = rowsOf(words, "words");
    if (r.rows > 1 && r.stride != r.rowBytes) valueError("words must be C-contiguous");
    // The decoder may read up to its largest stream whatever the caller holds: shorter input
    // is copied into a zero-padded buffer of that size.
    const int64_t bytes = r.extent();
    const uint8_t *in = r.data;
    std::vector<uint8_t> padded;
    if (bytes < int64_t(KX_RP215_MAX_RAW_BYTES)) {
        padded.assign(KX_RP215_MAX_RAW_BYTES, 0);
        std::memcpy(padded.data(), r.data, size_t(bytes));
        in = padded.data();
    }
    auto frame = std::make_unique<DFRAME>();
    std::memset(frame.get(), 0, sizeof(DFRAME));
    std::vector<uint8_t> raw(4096);
    uint32_t rawSize = uint32_t(raw.size());
    // The record's fields as they stand after this packet, copied under the lock.
    std::array<std::optional<std::string>, kLabelNames.size()> labels;
    std::array<uint32_t, kNumberNames.size()> numbers{};
    const int32_t ok = callLibrary(
        "rp215Decode",
        [&] {
            std::lock_guard<std::mutex> lock(gFilmMutex);
            FilmTransferRecord *film = sharedFilm();
            const int32_t rc = rp215Decode(in, 0, fourcc, frame.get(), film, raw.data(), &rawSize);
            for (size_t i = 0; i < labels.size(); ++i)
                if (const char *s = *labelSlot(*film, i)) labels[i] = s;
            for (size_t i = 0; i < numbers.size(); ++i) numbers[i] = *numberSlot(*film, i);
            return rc;
        },
        [](int32_t) { return false; });
    if (!ok) return py::none();
    py::dict out = frameDict(*frame);
    for (size_t i = 0; i < labels.size(); ++i)
        out[kLabelNames[i]] = labels[i] ? py::object(py::str(*labels[i])) : py::object(py::none());
    for (size_t i = 0; i < numbers.size(); ++i) out[kNumberNames[i]] = numbers[i];
    out["raw"] = py::bytes(reinterpret_cast<const char *>(raw.data()), std::min<size_t>(rawSize, raw.size()));
    return out;
}

} // namespace

void bindAncillary(py::module_ &m) {
    m.def(
        "vitc_encode",
        [](py::array buffer, uint32_t row, uint32_t layout, uint32_t pixels, uint32_t timecode,
           uint32_t userBits, uint32_t tcFormat) {
            const int64_t line = vitcLineBytes(layout, pixels);
            requireSamples(buffer, "frame", 8u | 32u);
            Rows r = rowsOf(buffer, "frame", true);
            if (r.rows > 1 && r.stride != line)
                valueError(
                    "frame rows must be exactly " + std::to_string(line) +
                    " bytes apart: the encoder also writes the lines 1, 3 and 4 below at that distance");
            if (r.rowBytes < line)
                valueError("frame rows hold fewer bytes than " + std::to_string(pixels) + " pixels");
            if (int64_t(row) + 4 >= r.rows)
                valueError("VITC needs the line and the 4 lines below it: row " + std::to_string(row) +
                           " of " + std::to_string(r.rows));
            uint8_t *at = r.data + int64_t(row) * line;
            return callLibrary(
                       "vitcEncode",
                       [&] { return vitcEncode(at, layout, pixels, timecode, userBits, tcFormat); },
                       [](int32_t) { return false; }) == 1;
        },
        py::arg("frame"), py::arg("row"), py::arg("layout"), py::arg("pixels"), py::arg("timecode"),
        py::arg("user_bits"), py::arg("tc_format"),
        "vitcEncode into row `row` (and rows +1, +3, +4) of a frame.");
    m.def(
        "vitc_decode",
        [](py::array line, uint32_t layout, uint32_t pixels, uint32_t tcFormat) {
            const int64_t need = vitcLineBytes(layout, pixels);
            requireSamples(line, "line", 8u | 32u);
            Rows r = rowsOf(line, "line");
            if (r.rows != 1 || r.rowBytes < need)
                valueError("line must be one row of at least " + std::to_string(need) + " bytes");
            uint32_t tc = 0xFFFFFFFFu, ub = 0xFFFFFFFFu;
            const int32_t ok = callLibrary(
                "vitcDecode", [&] { return vitcDecode(r.data, layout, pixels, &tc, &ub, &tcFormat); },
                [](int32_t) { return false; });
            return py::make_tuple(ok == 1, tc, ub);
        },
        py::arg("line"), py::arg("layout"), py::arg("pixels"), py::arg("tc_format"),
        "vitcDecode of one line: (valid, timecode or 0xFFFFFFFF, user bits or 0xFFFFFFFF).");

    m.def(
        "timecode_to_bcd",
        [](uint32_t timecode, uint32_t tcFormat) {
            uint8_t b[4];
            callLibrary(
                "kxTimecodeToBCD", [&] { return kxTimecodeToBCD(timecode, tcFormat, b); },
                [](int32_t v) { return v != 0; }, "not a valid timecode of this format");
            return py::bytes(reinterpret_cast<const char *>(b), 4);
        },
        py::arg("timecode"), py::arg("tc_format"),
        "Translation 7: BCD bytes frames, seconds, minutes, hours.");
    m.def(
        "timecode_from_packed",
        [](uint32_t packed, uint32_t tcFormat) {
            uint32_t tc = 0;
            callLibrary(
                "kxTimecodeFromPacked", [&] { return kxTimecodeFromPacked(packed, tcFormat, &tc); },
                [](int32_t v) { return v != 0; }, "not a valid time of this format");
            return tc;
        },
        py::arg("packed"), py::arg("tc_format"), "Translation 6: a packed time to 0xHHMMSSFF.");
    m.def("timecode_frame_count", &kxTimecodeFrameCount, py::arg("tc_format"),
          "Timecode frames per second of a format (0: unknown format).");

    m.def(
        "rp215_encode",
        [](uint32_t tcFormat, bool v210, const FrameFields &ff, const py::dict &film) {
            auto frame = std::make_unique<DFRAME>();
            std::memset(frame.get(), 0, sizeof(DFRAME));
            frame->frameIndex = ff.frameIndex;
            frame->timecode1 = ff.timecode1;
            frame->userBits1 = ff.userBits1;
            frame->timecode2 = ff.timecode2;
            frame->userBits2 = ff.userBits2;
            frame->filmWord = ff.filmWord;
            frame->filmWordExtra = ff.filmWordExtra;
            frame->metadataFlags = ff.metadataFlags;
            frame->sourceFlags = ff.sourceFlags;
            FilmTransferRecord rec;
            std::memset(&rec, 0, sizeof rec);
            rec.rateA = rec.rateB = rec.rateC = 0xFFFFFFFFu;
            std::vector<std::string> strings(kLabelNames.size());
            for (size_t i = 0; i < kLabelNames.size(); ++i)
                if (film.contains(kLabelNames[i]) && !film[kLabelNames[i]].is_none()) {
                    strings[i] = film[kLabelNames[i]].cast<std::string>();
                    *labelSlot(rec, i) = strings[i].data();
                }
            for (size_t i = 0; i < kNumberNames.size(); ++i)
                if (film.contains(kNumberNames[i]))
                    *numberSlot(rec, i) = film[kNumberNames[i]].cast<uint32_t>();
            std::vector<uint8_t> out(v210 ? KX_RP215_V210_BYTES : KX_RP215_RAW_BYTES);
            const uint32_t fourcc = v210 ? KX_FOURCC('v', '2', '1', '0') : 0u;
            callLibrary(
                "rp215Encode", [&] { return rp215Encode(out.data(), tcFormat, fourcc, frame.get(), &rec); },
                [](int32_t v) { return v != 1; });
            return py::bytes(reinterpret_cast<const char *>(out.data()), out.size());
        },
        py::arg("tc_format"), py::arg("v210"), py::arg("frame"), py::arg("film"),
        "rp215Encode: the packet as raw words (888 bytes) or v210 words (600 bytes).");

    py::class_<FrameFields>(m, "Rp215Frame", "Frame fields an RP 215 packet carries.")
        .def(py::init<>())
        .def_readwrite("frameIndex", &FrameFields::frameIndex)
        .def_readwrite("timecode1", &FrameFields::timecode1)
        .def_readwrite("userBits1", &FrameFields::userBits1)
        .def_readwrite("timecode2", &FrameFields::timecode2)
        .def_readwrite("userBits2", &FrameFields::userBits2)
        .def_readwrite("filmWord", &FrameFields::filmWord)
        .def_readwrite("filmWordExtra", &FrameFields::filmWordExtra)
        .def_readwrite("metadataFlags", &FrameFields::metadataFlags)
        .def_readwrite("sourceFlags", &FrameFields::sourceFlags);

    m.def("rp215_decode", &rp215Decode, py::arg("words"), py::arg("fourcc") = 0u,
          "Searches `words` for an RP 215 packet: a dict of its fields, or None when none was found. "
          "Input shorter than 32768 bytes is read from a zero-padded copy. Labels carry over from "
          "packet to packet (one film-transfer record per process).");
}

} // namespace kxpy

// Events of a quality-controlled sequence: what each frame showed, turned into frame ranges.
//
// Rules (documented for users of `kxvideo qc` and `kxvideo demo`):
//  - Most kinds are a per-frame finding; consecutive frames with the same finding (and the same
//    detail, such as the bar variant or the border sizes) form one event.
//  - frozen: a run of pictures unchanged from their predecessor, reported when the run reached the
//    run limit of the sequence check (3 pictures). Black, white and colour-bar pictures are
//    reported as such, not as frozen; nor are their borders (a 75 % blue bar is near-black).
//  - flash risk: when 3 or more flash pictures fall in a 30-picture window, every flash picture of
//    that window is a risk picture; risk pictures less than 30 pictures apart form one event.
//  - field order: runs of pictures whose decided order (progressive, top or bottom field first)
//    differs from the expected order, or without one from the stream's usual order (undecided
//    pictures count as progressive there).
//  - cadence: runs of pictures whose cadence differs from the expected cadence (the library
//    reports cadence 4), or without one from the stream's usual cadence. Repeated fields and
//    repeated frames are windowed over 12 pictures; their events cover the pictures that repeat
//    (less than 12 apart), not the window that follows them.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace kxtool {

enum class QcEventKind : uint8_t {
    ColourBars,
    Black,
    White,
    Frozen,
    SceneChange,
    FlashRisk,
    Pattern,
    Dropout,
    StuckPixels,
    Blockiness,
    Combing,
    FieldOrder,
    Cadence,
    OutOfRange,
    Borders,
    Count
};
constexpr size_t kQcEventKinds = static_cast<size_t>(QcEventKind::Count);

struct QcEventKindInfo {
    QcEventKind kind;
    const char *key;   // name in --fail-on, JSON and CSV
    const char *label; // name in the terminal summary
};
const std::array<QcEventKindInfo, kQcEventKinds> &qcEventKinds();
const QcEventKindInfo &qcEventKind(QcEventKind kind);
// "black,frozen" or "all" -> kinds; throws Error naming the known keys for an unknown one.
std::vector<QcEventKind> parseQcEventKinds(const std::string &list);

// Field order and cadence codes as the library reports them.
const char *qcFieldOrderName(uint32_t order); // 0 undecided, 1 progressive, 2 top field first, 3 bottom
const char *qcCadenceName(uint32_t cadence);  // 1 progressive, 2 interlaced, 3 repeated fields, ...

// What one frame showed.
struct QcObservation {
    uint64_t frame = 0;
    // Per-frame findings of the simple kinds (ColourBars, Black, White, SceneChange, Pattern,
    // Dropout, StuckPixels, Blockiness, Combing, OutOfRange, Borders) and their details.
    std::array<bool, kQcEventKinds> found{};
    std::array<std::string, kQcEventKinds> detail;
    bool frozen = false;         // unchanged from the previous picture
    bool frozenRunLimit = false; // the frozen run reached its limit on this picture
    bool flash = false;          // a luminance or red flash against the previous picture
    bool flashVerdict = false;   // 3 or more flash pictures in the last 30
    uint32_t flashCount = 0;     // flash pictures in the last 30 (the larger of luma and red)
    uint32_t fieldOrder = 0;     // decided field order (0 undecided)
    bool fieldOrderMismatch = false;
    uint32_t cadence = 0;     // windowed cadence (0 undecided)
    uint32_t fieldRepeat = 0; // this picture's repeated fields (bit 0 even lines, bit 1 odd)
};

struct QcEvent {
    QcEventKind kind;
    uint64_t first = 0, last = 0; // frames, inclusive
    std::string detail;
};

class QcEventBuilder {
  public:
    // expectedFieldOrder / expectedCadence: the codes set in the record (0 none).
    QcEventBuilder(uint32_t expectedFieldOrder = 0, uint32_t expectedCadence = 0);
    // Frames are added in order.
    void add(const QcObservation &o);
    // Every event, ordered by first frame, then kind.
    std::vector<QcEvent> finish();

  private:
    struct Open {
        bool active = false;
        uint64_t first = 0, last = 0;
        std::string detail;
        bool keep = true;
    };
    void extend(QcEventKind kind, bool on, uint64_t frame, const std::string &detail, bool keep = true);
    void close(QcEventKind kind);

    uint32_t expectedFieldOrder_, expectedCadence_;
    std::array<Open, kQcEventKinds> open_{};
    std::vector<QcEvent> events_;
    // Flash pictures of the last 30 frames, and the risk pictures found so far.
    std::deque<uint64_t> recentFlashes_;
    std::vector<uint64_t> riskFrames_;
    uint32_t riskPeak_ = 0;
    std::vector<uint32_t> riskPeaks_; // peak count per risk picture
    // Field order and cadence per frame, judged once the stream's usual values are known.
    std::vector<uint64_t> frames_;
    std::vector<uint8_t> fieldOrders_, cadences_, orderMismatches_, repeats_;
};

} // namespace kxtool

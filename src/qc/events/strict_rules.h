// The strict rule set: every finding the record reports is an event. Consecutive frames with the
// same finding (and detail) form one event; frozen runs count once they reach the record's run
// limit (3 pictures); flash risk covers the flash pictures of failing 30-picture windows; field
// order and cadence are judged against the stream's usual values (or the expected ones) at the end.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "kxvideo/qc_events.h"

namespace kxv::qcev {

struct StrictEvent {
    uint32_t kind;
    uint64_t first, last;
    std::string detail;
};

class StrictRules {
  public:
    void add(const QCRECORD &r, uint64_t frame);
    std::vector<StrictEvent> finish();

  private:
    struct Open {
        bool active = false;
        uint64_t first = 0, last = 0;
        std::string detail;
        bool keep = true;
    };
    void extend(uint32_t kind, bool on, uint64_t frame, const std::string &detail, bool keep = true);
    void close(uint32_t kind);

    uint32_t expectedOrder_ = 0, expectedCadence_ = 0;
    std::array<Open, KXQC_EVENT_KIND_COUNT> open_{};
    std::vector<StrictEvent> events_;
    std::deque<uint64_t> recentFlashes_;
    std::vector<uint64_t> riskFrames_;
    std::vector<uint32_t> riskPeaks_;
    std::vector<uint64_t> frames_;
    std::vector<uint8_t> orders_, cadences_, mismatches_, repeats_;
};

} // namespace kxv::qcev

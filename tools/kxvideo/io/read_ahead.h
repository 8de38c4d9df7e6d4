// A frame source that reads the next frames on its own thread while the caller works on the one
// it was handed: decoding (or reading a file) overlaps the analysis. It reads no more frames than
// asked for, so damage past a frame limit is never met, and it hands out the same frames, errors
// and findings as the source it wraps. It can also prepare each frame on that thread (pack it
// into the analysis layout, say), so that the caller receives it ready.
#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "io/media.h"

namespace kxtool {

class ReadAheadSource final : public FrameSource {
  public:
    // Work on each frame after it is read, on the reading thread, into a frame of its own whose
    // buffer comes back from the caller for later frames. An exception it throws is handed out
    // as a read error of that frame.
    using Prepare = std::function<void(const Frame &read, Frame &prepared)>;

    // Takes `source` (its findings already switched on or off) and reads at most `limit` frames,
    // up to `depth` (at least 1) of them ahead of the caller.
    ReadAheadSource(std::unique_ptr<FrameSource> source, uint64_t limit, size_t depth = 1,
                    Prepare prepare = {});
    ~ReadAheadSource() override;
    ReadAheadSource(const ReadAheadSource &) = delete;
    ReadAheadSource &operator=(const ReadAheadSource &) = delete;

    // The oldest frame read ahead (the caller's buffer is kept for a later read); an error of
    // that read is thrown here. `frame` is left alone at the end.
    bool next(Frame &frame) override;
    // The same with the prepared frame (empty without a Prepare); both buffers are kept.
    bool next(Frame &frame, Frame &prepared);
    void checkViewed(const Frame &frame) const override { source_->checkViewed(frame); }
    std::vector<FileFinding> findings() const override;
    bool endedEarly() const override;

  private:
    struct Slot {
        Frame read, prepared;
    };
    void run();
    void settle() const; // waits until no read is running

    std::unique_ptr<FrameSource> source_;
    Prepare prepare_;
    uint64_t left_;
    std::vector<Slot> slots_; // a ring: `filled_` frames from `head_` on are ready
    size_t head_ = 0, filled_ = 0;
    bool busy_ = false, stop_ = false, ended_ = false;
    std::exception_ptr error_; // of the read after the ready frames
    mutable std::mutex mutex_;
    mutable std::condition_variable wake_;
    std::thread reader_;
};

} // namespace kxtool

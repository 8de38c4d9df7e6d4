// A frame source that reads the next frame on its own thread while the caller works on the one it
// was handed: decoding (or reading a file) overlaps the analysis. It reads no more frames than
// asked for, so damage past a frame limit is never met, and it hands out the same frames, errors
// and findings as the source it wraps.
#pragma once

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "io/media.h"

namespace kxtool {

class ReadAheadSource final : public FrameSource {
  public:
    // Takes `source` (its findings already switched on or off) and reads at most `limit` frames.
    ReadAheadSource(std::unique_ptr<FrameSource> source, uint64_t limit);
    ~ReadAheadSource() override;
    ReadAheadSource(const ReadAheadSource &) = delete;
    ReadAheadSource &operator=(const ReadAheadSource &) = delete;

    // The frame read ahead (the caller's buffer is kept for the read after it); an error of that
    // read is thrown here. `frame` is left alone at the end.
    bool next(Frame &frame) override;
    std::vector<FileFinding> findings() const override;
    bool endedEarly() const override;

  private:
    void run();
    void start();        // the next read, with the lock held
    void settle() const; // waits until no read is running

    std::unique_ptr<FrameSource> source_;
    uint64_t left_;
    Frame ahead_;
    bool have_ = false, busy_ = false, stop_ = false, ended_ = false;
    std::exception_ptr error_;
    mutable std::mutex mutex_;
    mutable std::condition_variable wake_;
    std::thread reader_;
};

} // namespace kxtool

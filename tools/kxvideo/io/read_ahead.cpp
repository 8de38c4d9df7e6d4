#include "io/read_ahead.h"

#include <algorithm>

#include "io/ordered_work.h"

namespace kxtool {

ReadAheadSource::ReadAheadSource(std::unique_ptr<FrameSource> source, uint64_t limit, size_t depth,
                                 Prepare prepare)
    : source_(std::move(source)), prepare_(std::move(prepare)), left_(limit),
      slots_(std::max<size_t>(depth, 1)) {
    info_ = source_->info();
    reader_ = std::thread([this] { run(); });
}

ReadAheadSource::~ReadAheadSource() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    reader_.join();
}

void ReadAheadSource::run() {
    // The frames are prepared here beside the caller's work: a step that could split one frame
    // over threads of its own keeps to this one.
    markFrameWorker();
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || (!ended_ && filled_ < slots_.size()); });
        if (stop_) return;
        if (left_ == 0) {
            ended_ = true;
            wake_.notify_all();
            continue;
        }
        --left_;
        busy_ = true;
        Slot &slot = slots_[(head_ + filled_) % slots_.size()];
        lock.unlock();
        bool have = false;
        std::exception_ptr error;
        try {
            have = source_->next(slot.read);
            if (have && prepare_) prepare_(slot.read, slot.prepared);
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        busy_ = false;
        if (have && !error)
            ++filled_;
        else {
            ended_ = true;
            error_ = error;
        }
        wake_.notify_all();
    }
}

void ReadAheadSource::settle() const {
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait(lock, [this] { return !busy_; });
}

bool ReadAheadSource::next(Frame &frame) {
    Frame unused;
    return next(frame, unused);
}

bool ReadAheadSource::next(Frame &frame, Frame &prepared) {
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait(lock, [this] { return filled_ > 0 || ended_; });
    if (filled_ == 0) {
        if (error_) {
            const std::exception_ptr e = error_;
            error_ = nullptr;
            std::rethrow_exception(e);
        }
        return false;
    }
    Slot &slot = slots_[head_];
    std::swap(frame, slot.read);
    std::swap(prepared, slot.prepared);
    head_ = (head_ + 1) % slots_.size();
    --filled_;
    lock.unlock();
    wake_.notify_all();
    return true;
}

std::vector<FileFinding> ReadAheadSource::findings() const {
    settle();
    return source_->findings();
}

bool ReadAheadSource::endedEarly() const {
    settle();
    return source_->endedEarly();
}

} // namespace kxtool

#include "io/read_ahead.h"

namespace kxtool {

ReadAheadSource::ReadAheadSource(std::unique_ptr<FrameSource> source, uint64_t limit)
    : source_(std::move(source)), left_(limit) {
    info_ = source_->info();
    std::lock_guard<std::mutex> lock(mutex_);
    start();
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

void ReadAheadSource::start() {
    if (left_ == 0 || ended_) {
        have_ = false;
        ended_ = true;
        return;
    }
    --left_;
    busy_ = true;
}

void ReadAheadSource::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return busy_ || stop_; });
        if (!busy_) return;
        lock.unlock();
        bool have = false;
        std::exception_ptr error;
        try {
            have = source_->next(ahead_);
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        have_ = have;
        error_ = error;
        ended_ = !have || error;
        busy_ = false;
        wake_.notify_all();
    }
}

void ReadAheadSource::settle() const {
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait(lock, [this] { return !busy_; });
}

bool ReadAheadSource::next(Frame &frame) {
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait(lock, [this] { return !busy_; });
    if (error_) {
        const std::exception_ptr e = error_;
        error_ = nullptr;
        std::rethrow_exception(e);
    }
    if (!have_) return false;
    std::swap(frame, ahead_);
    have_ = false;
    start();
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

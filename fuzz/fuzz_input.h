// Reading a fuzz input as fields: fixed-size values (zeros once the input is used up) and
// picture bytes that repeat the rest of the input, so that short inputs still fill large
// pictures (large enough for the worker pool) with data the fuzzer controls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kxv::fuzz {

class Input {
  public:
    Input(const uint8_t *data, size_t size) : data_(data), size_(size) {}

    template <typename T>
    T take() {
        T v{};
        const size_t k = size_ - pos_ < sizeof v ? size_ - pos_ : sizeof v;
        if (k) std::memcpy(&v, data_ + pos_, k);
        pos_ += k;
        return v;
    }
    uint32_t byte() { return take<uint8_t>(); }
    // One of n choices (n > 0).
    uint32_t pick(uint32_t n) { return byte() % n; }
    template <typename T, size_t N>
    T pickFrom(const T (&table)[N]) {
        return table[take<uint16_t>() % N];
    }

    // Fills `bytes` bytes by repeating what is left of the input (a fixed pattern when nothing is).
    void fill(uint8_t *dst, size_t bytes) {
        const size_t left = size_ - pos_;
        for (size_t i = 0; i < bytes; ++i)
            dst[i] = left ? data_[pos_ + i % left] : static_cast<uint8_t>(i * 131 + 7);
    }
    size_t left() const { return size_ - pos_; }

  private:
    const uint8_t *data_;
    size_t size_, pos_ = 0;
};

} // namespace kxv::fuzz

// A read-only private mapping of a whole regular file, safe against the file being cut short
// while its bytes are read.
//
// Reading a mapped page past a file's end raises SIGBUS, which would stop the process when
// another program truncates a file being read. A handler of that signal, installed with the first
// mapping, puts zero pages in place of the lost part of the mapping (so the read that faulted
// goes on) and notes where the loss starts; intact() then tells the reader that bytes it read were
// not the file's, and the reader reports the input as cut short. A SIGBUS outside every mapping
// gets the action that was in place before.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace kxtool {

class MappedFile {
  public:
    // Maps the first `bytes` of the open file `fd` (kept open by the caller); null when the
    // system cannot (the caller then reads the file).
    static std::unique_ptr<MappedFile> map(int fd, size_t bytes);
    ~MappedFile();
    MappedFile(const MappedFile &) = delete;
    MappedFile &operator=(const MappedFile &) = delete;

    const uint8_t *data() const { return data_; }
    size_t size() const { return size_; }
    // True while no byte of [offset, offset + n) was lost: after reading them, the bytes read
    // were the file's.
    bool intact(size_t offset, size_t n) const;
    // Bytes from the start that are still the file's (size() until a loss).
    size_t intactBytes() const;

    // Hints: the range will be read soon; the range is not needed now (its pages are let go and
    // read again from the file when they are touched).
    void willNeed(size_t offset, size_t n) const;
    void release(size_t offset, size_t n) const;

  private:
    MappedFile(const uint8_t *data, size_t size, int slot) : data_(data), size_(size), slot_(slot) {}
    const uint8_t *data_;
    size_t size_;
    int slot_; // in the handler's table
};

} // namespace kxtool

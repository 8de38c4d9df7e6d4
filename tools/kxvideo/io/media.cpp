#include "io/media.h"

#include "io/analysis_frame.h"
#include "io/av_input.h"
#include "io/av_output.h"
#include "io/mapped_file.h"
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <vector>

namespace kxtool {
namespace {

constexpr uint32_t kMaxDimension = 16384;
constexpr size_t kMaxHeaderBytes = 4096;
// A frame buffer that is not yet as large as a frame header announces grows in steps from this
// size as the data arrives, so a header that lies costs only what the input holds.
constexpr size_t kFirstReadBytes = size_t{4} << 20;
// Bytes looked at to recognise a container.
constexpr size_t kProbeBytes = 4096;
const char kY4mSignature[] = "YUV4MPEG2";

std::string sysError(const std::string &what, const std::string &path) {
    return what + " '" + path + "': " + std::strerror(errno);
}

// A byte stream from a file or standard input, with a few bytes of look-ahead.
//
// A regular file opened here by name is read through a private read-only mapping of the whole
// file (io/mapped_file.h), so that frames can view its bytes instead of copying them (view()).
// The mapping is used only while the file keeps the size it had when it was mapped: checkSize(),
// called before each frame, switches reading to read() from the same position once the size
// differs, so a file that grows is read on and one that shrinks ends with the usual
// truncated-frame error. Bytes lost to a cut while they were being read count as not read
// (read()), or make intact() false for a view. Pipes, standard input and other files are always
// read with read().
class InputStream {
  public:
    explicit InputStream(const std::string &path) : path_(path) {
        if (path == "-") {
            file_ = stdin;
        } else {
            file_ = std::fopen(path.c_str(), "rb");
            if (!file_) throw Error(sysError("cannot open", path));
            owned_ = true;
            struct stat st;
            if (fstat(fileno(file_), &st) == 0 && S_ISDIR(st.st_mode)) {
                std::fclose(file_);
                throw Error("'" + path + "' is a directory, not a media file");
            }
            if (S_ISREG(st.st_mode) && st.st_size > 0) {
                map_ = MappedFile::map(fileno(file_), static_cast<size_t>(st.st_size));
                mapped_ = map_ != nullptr;
            }
        }
    }
    ~InputStream() {
        map_.reset();
        if (owned_) std::fclose(file_);
    }
    InputStream(const InputStream &) = delete;
    InputStream &operator=(const InputStream &) = delete;

    const std::string &path() const { return path_; }
    bool isStdin() const { return !owned_; }

    // Size of a regular file, or -1 when the input is not one.
    long long regularFileSize() const {
        struct stat st;
        if (fstat(fileno(file_), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
        return static_cast<long long>(st.st_size);
    }

    // Looks at the first bytes without consuming them.
    std::string peek(size_t n) {
        if (mapped_) {
            const size_t at = static_cast<size_t>(position_);
            std::string head(reinterpret_cast<const char *>(map_->data()) + at, std::min(n, map_->size() - at));
            head.resize(std::min(head.size(), map_->intactBytes() - std::min(at, map_->intactBytes())));
            return head;
        }
        while (pending_.size() < n) {
            const int c = std::fgetc(file_);
            if (c == EOF) break;
            pending_.push_back(static_cast<char>(c));
        }
        return pending_.substr(0, n);
    }

    // Bytes consumed so far (not counting those only peeked at).
    unsigned long long position() const { return position_; }

    // Bytes a regular file still holds after the position, or -1 when the input is not one.
    long long remaining() const {
        const long long size = regularFileSize();
        return size < 0 ? -1 : std::max(0LL, size - static_cast<long long>(position_));
    }

    // Reads up to n bytes; returns how many arrived.
    size_t read(void *dst, size_t n) {
        const size_t got = readRaw(dst, n);
        position_ += got;
        return got;
    }

    // Before each frame: leaves the mapping for read() once the file's size has changed.
    void checkSize() {
        if (mapped_ && (regularFileSize() != static_cast<long long>(map_->size()) ||
                        map_->intactBytes() < map_->size())) {
            mapped_ = false;
            if (fseeko(file_, static_cast<off_t>(position_), SEEK_SET) != 0)
                throw Error(sysError("cannot seek in", path_));
        }
    }

    // The next n bytes in place (consumed), or null when they are not mapped; the caller then
    // reads them. They stay readable while the stream lives; intact() tells whether they were
    // the file's.
    const uint8_t *view(size_t n) {
        if (!mapped_ || n > map_->size() - position_ || !map_->intact(position_, n)) return nullptr;
        const uint8_t *p = map_->data() + position_;
        position_ += n;
        advise();
        return p;
    }
    bool intact(const uint8_t *viewed, size_t n) const {
        return !map_ || map_->intact(static_cast<size_t>(viewed - map_->data()), n);
    }

  private:
    // The file's pages this far ahead of the position are asked for before they are used, and
    // those more than kKeepBytes behind it are let go, so that the pages of a long file do not
    // pile up in the process (a frame still viewed there reads the file's pages again).
    static constexpr size_t kAheadBytes = size_t{64} << 20;
    static constexpr size_t kKeepBytes = size_t{256} << 20;

    void advise() {
        const size_t at = static_cast<size_t>(position_);
        if (at >= willNeed_) {
            map_->willNeed(at, kAheadBytes);
            willNeed_ = at + kAheadBytes / 2;
        }
        if (at >= dropped_ + 2 * kKeepBytes) {
            const size_t end = at - kKeepBytes;
            map_->release(dropped_, end - dropped_);
            dropped_ = end;
        }
    }

    size_t readRaw(void *dst, size_t n) {
        auto *out = static_cast<char *>(dst);
        if (mapped_) {
            const size_t at = static_cast<size_t>(position_);
            const size_t got = std::min(n, map_->size() - at);
            std::memcpy(out, map_->data() + at, got);
            // Bytes lost to a cut while they were copied were not read.
            const size_t intact = map_->intactBytes();
            return at + got <= intact ? got : intact - std::min(at, intact);
        }
        size_t got = 0;
        if (!pending_.empty()) {
            got = std::min(n, pending_.size());
            std::memcpy(out, pending_.data(), got);
            pending_.erase(0, got);
        }
        while (got < n) {
            const size_t r = std::fread(out + got, 1, n - got, file_);
            if (r == 0) {
                if (std::ferror(file_)) throw Error(sysError("read error on", path_));
                break;
            }
            got += r;
        }
        return got;
    }

  public:
    // Reads one line up to '\n' (not included). Returns false at end of input before any byte.
    bool readLine(std::string &line, size_t maxBytes, bool &complete) {
        line.clear();
        complete = false;
        char c;
        while (line.size() <= maxBytes) {
            if (read(&c, 1) != 1) return !line.empty();
            if (c == '\n') {
                complete = true;
                return true;
            }
            line.push_back(c);
        }
        return true;
    }

  private:
    std::string path_;
    FILE *file_ = nullptr;
    bool owned_ = false;
    std::string pending_;
    unsigned long long position_ = 0;
    std::unique_ptr<MappedFile> map_; // the whole file when it was opened, or null
    bool mapped_ = false;              // reads come from map_
    size_t willNeed_ = 0, dropped_ = 0;
};

// Reads `bytes` into frame.data. A buffer that already has the size is filled in place; any
// other grows with the data that arrives. Returns how many bytes arrived.
size_t readFrameData(InputStream &in, Frame &frame, size_t bytes) {
    if (frame.data.size() == bytes) return in.read(frame.data.data(), bytes);
    frame.data.clear();
    size_t got = 0, target = std::min(bytes, kFirstReadBytes);
    for (;;) {
        frame.data.resize(target);
        got += in.read(frame.data.data() + got, target - got);
        if (got < target || target == bytes) break;
        target = std::min(bytes, target * 2);
    }
    return got;
}

// Throws the truncated-frame error when `frame` views bytes of `in` that were lost to a cut.
void checkView(const InputStream &in, const Frame &frame, size_t bytes) {
    if (frame.view && !in.intact(frame.view, bytes))
        throw Error("truncated frame " + std::to_string(frame.index) + " in '" + in.path() +
                    "': the file was cut short while the frame was read");
}

// Points `frame` at the next `bytes` of a mapped input when the caller takes views (`wanted`);
// false when the frame is to be read instead.
bool viewInPlace(InputStream &in, Frame &frame, size_t bytes, bool wanted) {
    frame.view = nullptr;
    if (!wanted) return false;
    const uint8_t *p = in.view(bytes);
    if (!p) return false;
    frame.data.clear();
    frame.view = p;
    return true;
}

uint32_t parseUnsigned(const std::string &s, const char *what) {
    if (s.empty() || !std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); }))
        throw Error(std::string("malformed YUV4MPEG2 header: bad ") + what + " '" + s + "'");
    errno = 0;
    const unsigned long v = std::strtoul(s.c_str(), nullptr, 10);
    if (errno || v > 0xFFFFFFFFul) throw Error(std::string("malformed YUV4MPEG2 header: bad ") + what + " '" + s + "'");
    return static_cast<uint32_t>(v);
}

PixelFormat y4mColourSpace(const std::string &tag) {
    struct Tag {
        const char *name;
        PixelFormat format;
    };
    static const Tag kTags[] = {
        {"420jpeg", PixelFormat::YUV420P}, {"420paldv", PixelFormat::YUV420P}, {"420mpeg2", PixelFormat::YUV420P},
        {"420", PixelFormat::YUV420P},     {"422", PixelFormat::YUV422P},      {"444", PixelFormat::YUV444P},
        {"420p10", PixelFormat::YUV420P10}, {"422p10", PixelFormat::YUV422P10}, {"444p10", PixelFormat::YUV444P10},
        {"mono", PixelFormat::GRAY8},
    };
    for (const auto &t : kTags)
        if (tag == t.name) return t.format;
    throw Error("unsupported YUV4MPEG2 colour space 'C" + tag +
                "' (supported: 420jpeg, 420mpeg2, 420paldv, 422, 444, 420p10, 422p10, 444p10, mono)");
}

const char *y4mTag(PixelFormat f) {
    switch (f) {
    case PixelFormat::YUV420P: return "420jpeg";
    case PixelFormat::YUV422P: return "422";
    case PixelFormat::YUV444P: return "444";
    case PixelFormat::YUV420P10: return "420p10";
    case PixelFormat::YUV422P10: return "422p10";
    case PixelFormat::YUV444P10: return "444p10";
    case PixelFormat::GRAY8: return "mono";
    default: return "422";
    }
}

PixelFormat y4mFormatFor(PixelFormat f) {
    switch (f) {
    case PixelFormat::UYVY:
    case PixelFormat::YUY2: return PixelFormat::YUV422P;
    case PixelFormat::V210: return PixelFormat::YUV422P10;
    case PixelFormat::BGRA:
    case PixelFormat::RGB24: return PixelFormat::YUV444P;
    default: return f;
    }
}

// Shapes `frame` for the stream, keeping its buffer when it already has the right size: every
// byte is overwritten by the read that follows, so a reused buffer needs no clearing.
void prepareFrame(Frame &frame, const StreamInfo &info) {
    frame.format = info.format;
    frame.width = info.width;
    frame.height = info.height;
    frame.stride = formatInfo(info.format).planar ? 0 : packedStride(info.format, info.width);
}

std::string truncatedFrame(uint64_t index, const std::string &path, unsigned long long got, size_t bytes) {
    return "truncated frame " + std::to_string(index) + " in '" + path + "': got " + std::to_string(got) +
           " of " + std::to_string(bytes) + " bytes";
}

// What a raw or YUV4MPEG2 stream says about itself through its pixel format and rate.
void fillFormatInfo(StreamInfo &i) {
    struct Name {
        PixelFormat format;
        const char *name;
        const char *chroma;
    };
    static const Name kNames[] = {
        {PixelFormat::UYVY, "uyvy422", "4:2:2"},
        {PixelFormat::YUY2, "yuyv422", "4:2:2"},
        {PixelFormat::V210, "v210", "4:2:2"},
        {PixelFormat::BGRA, "bgra", "4:4:4"},
        {PixelFormat::RGB24, "rgb24", "4:4:4"},
        {PixelFormat::YUV420P, "yuv420p", "4:2:0"},
        {PixelFormat::YUV422P, "yuv422p", "4:2:2"},
        {PixelFormat::YUV444P, "yuv444p", "4:4:4"},
        {PixelFormat::YUV420P10, "yuv420p10le", "4:2:0"},
        {PixelFormat::YUV422P10, "yuv422p10le", "4:2:2"},
        {PixelFormat::YUV444P10, "yuv444p10le", "4:4:4"},
        {PixelFormat::GRAY8, "gray", "4:0:0"},
    };
    for (const Name &n : kNames)
        if (n.format == i.format) {
            i.pixelFormat = n.name;
            i.chroma = n.chroma;
        }
    i.bitDepth = formatInfo(i.format).bitDepth;
    i.codec = "rawvideo";
    i.fullRange = formatInfo(i.format).rgb;
    i.timecode.rate = i.rate;
    i.timecode.drop = dropFrameRate(i.rate);
}

std::string sizeText(const StreamInfo &i) {
    return std::to_string(i.width) + "x" + std::to_string(i.height) + " " + formatInfo(i.format).name;
}

class Y4mSource : public FrameSource {
  public:
    explicit Y4mSource(std::unique_ptr<InputStream> in) : in_(std::move(in)) {
        std::string header;
        bool complete = false;
        if (!in_->readLine(header, kMaxHeaderBytes, complete) || !complete)
            throw Error("malformed YUV4MPEG2 header in '" + in_->path() + "': no end of line");
        if (header.compare(0, 9, kY4mSignature) != 0 || (header.size() > 9 && header[9] != ' '))
            throw Error("malformed YUV4MPEG2 header in '" + in_->path() + "': missing YUV4MPEG2 signature");
        info_.isY4m = true;
        info_.format = PixelFormat::YUV420P;
        info_.interlace = Interlace::Unknown;
        size_t pos = 9;
        while (pos < header.size()) {
            while (pos < header.size() && header[pos] == ' ') ++pos;
            if (pos >= header.size()) break;
            const size_t end = std::min(header.find(' ', pos), header.size());
            const std::string tok = header.substr(pos, end - pos);
            pos = end;
            const char key = tok[0];
            const std::string val = tok.substr(1);
            switch (key) {
            case 'W': info_.width = parseUnsigned(val, "width"); break;
            case 'H': info_.height = parseUnsigned(val, "height"); break;
            case 'F': {
                const size_t colon = val.find(':');
                if (colon == std::string::npos) throw Error("malformed YUV4MPEG2 header: bad frame rate 'F" + val + "'");
                info_.rate.num = parseUnsigned(val.substr(0, colon), "frame rate");
                info_.rate.den = parseUnsigned(val.substr(colon + 1), "frame rate");
                if (info_.rate.num == 0 || info_.rate.den == 0)
                    throw Error("malformed YUV4MPEG2 header: bad frame rate 'F" + val + "'");
                break;
            }
            case 'I':
                if (val == "p" || val == "t" || val == "b" || val == "m" || val == "?") {
                    info_.interlace = val == "p"   ? Interlace::Progressive
                                      : val == "t" ? Interlace::TopFirst
                                      : val == "b" ? Interlace::BottomFirst
                                      : val == "m" ? Interlace::Mixed
                                                   : Interlace::Unknown;
                } else {
                    // An interlace code the format does not define: read as progressive.
                    std::fprintf(stderr,
                                 "kxvideo: warning: '%s': unknown YUV4MPEG2 interlace value 'I%s', read as "
                                 "progressive\n",
                                 in_->path().c_str(), val.c_str());
                    info_.interlace = Interlace::Progressive;
                }
                break;
            case 'C': info_.format = y4mColourSpace(val); break;
            default: break; // A (aspect), X (extensions) and unknown tags carry nothing we use
            }
        }
        if (info_.width == 0 || info_.height == 0)
            throw Error("malformed YUV4MPEG2 header in '" + in_->path() + "': missing width or height");
        if (info_.width > kMaxDimension || info_.height > kMaxDimension)
            throw Error("YUV4MPEG2 picture size " + std::to_string(info_.width) + "x" + std::to_string(info_.height) +
                        " is larger than " + std::to_string(kMaxDimension) + " pixels per side");
        frameBytes_ = frameBytes(info_.format, info_.width, info_.height);
        info_.container = "yuv4mpeg2";
        fillFormatInfo(info_);
    }

    bool next(Frame &frame) override {
        in_->checkSize();
        bool complete = false;
        if (!in_->readLine(line_, kMaxHeaderBytes, complete)) return false;
        const std::string &line = line_;
        if (!complete || line.compare(0, 5, "FRAME") != 0 || (line.size() > 5 && line[5] != ' '))
            throw Error("malformed YUV4MPEG2 frame header at frame " + std::to_string(index_) + " of '" +
                        in_->path() + "'");
        prepareFrame(frame, info_);
        const long long left = in_->remaining();
        if (left >= 0 && static_cast<unsigned long long>(left) < frameBytes_)
            throw Error(
                truncatedFrame(index_, in_->path(), static_cast<unsigned long long>(left), frameBytes_));
        if (!viewInPlace(*in_, frame, frameBytes_, view_)) {
            const size_t got = readFrameData(*in_, frame, frameBytes_);
            if (got != frameBytes_) throw Error(truncatedFrame(index_, in_->path(), got, frameBytes_));
        }
        frame.index = index_++;
        return true;
    }

    void checkViewed(const Frame &frame) const override { checkView(*in_, frame, frameBytes_); }

  private:
    std::unique_ptr<InputStream> in_;
    size_t frameBytes_ = 0;
    uint64_t index_ = 0;
    std::string line_; // the frame header, its buffer kept
};

class RawSource : public FrameSource {
  public:
    RawSource(std::unique_ptr<InputStream> in, const RawOptions &raw) : in_(std::move(in)) {
        if (raw.width == 0 || raw.height == 0)
            throw Error("raw input '" + in_->path() + "' needs --size WxH (or use a YUV4MPEG2 stream)");
        if (raw.width > kMaxDimension || raw.height > kMaxDimension)
            throw Error("picture size is larger than " + std::to_string(kMaxDimension) + " pixels per side");
        info_.width = raw.width;
        info_.height = raw.height;
        info_.format = raw.format;
        info_.rate = raw.rate;
        info_.interlace = Interlace::Unknown;
        fillFormatInfo(info_);
        frameBytes_ = frameBytes(raw.format, raw.width, raw.height);
        const long long size = in_->regularFileSize();
        if (size >= 0) {
            if (static_cast<unsigned long long>(size) % frameBytes_ != 0)
                throw Error("size of '" + in_->path() + "' (" + std::to_string(size) +
                            " bytes) is not a whole number of " + sizeText(info_) + " frames (" +
                            std::to_string(frameBytes_) + " bytes each)");
            info_.frameCount = static_cast<unsigned long long>(size) / frameBytes_;
        }
    }

    bool next(Frame &frame) override {
        in_->checkSize();
        prepareFrame(frame, info_);
        if (viewInPlace(*in_, frame, frameBytes_, view_)) {
            frame.index = index_++;
            return true;
        }
        const size_t got = readFrameData(*in_, frame, frameBytes_);
        if (got == 0) return false;
        if (got != frameBytes_) throw Error(truncatedFrame(index_, in_->path(), got, frameBytes_));
        frame.index = index_++;
        return true;
    }
    void checkViewed(const Frame &frame) const override { checkView(*in_, frame, frameBytes_); }

  private:
    std::unique_ptr<InputStream> in_;
    size_t frameBytes_ = 0;
    uint64_t index_ = 0;
};

class OutputStream {
  public:
    explicit OutputStream(const std::string &path) : path_(path) {
        if (path == "-") {
            file_ = stdout;
        } else {
            file_ = std::fopen(path.c_str(), "wb");
            if (!file_) throw Error(sysError("cannot create", path));
            owned_ = true;
        }
    }
    ~OutputStream() {
        if (owned_ && file_) std::fclose(file_);
    }
    OutputStream(const OutputStream &) = delete;
    OutputStream &operator=(const OutputStream &) = delete;

    void write(const void *data, size_t n) {
        if (n && std::fwrite(data, 1, n, file_) != n) throw Error(sysError("write error on", path_));
    }
    void close() {
        if (!file_) return;
        const bool failed = std::fflush(file_) != 0;
        if (owned_) std::fclose(file_);
        file_ = nullptr;
        if (failed) throw Error(sysError("write error on", path_));
    }

  private:
    std::string path_;
    FILE *file_ = nullptr;
    bool owned_ = false;
};

class RawSink : public FrameSink {
  public:
    RawSink(const std::string &path, PixelFormat format) : out_(path), format_(format) {}
    void write(const Frame &frame) override {
        if (frame.format == format_) {
            out_.write(frame.data.data(), frame.data.size());
        } else {
            fromAnalysisFrame(frame, format_, scratch_);
            out_.write(scratch_.data.data(), scratch_.data.size());
        }
    }
    void close() override { out_.close(); }

  private:
    OutputStream out_;
    PixelFormat format_;
    Frame scratch_; // converted frames, the buffer kept from frame to frame
};

class Y4mSink : public FrameSink {
  public:
    Y4mSink(const std::string &path, const Rational &rate, Interlace interlace)
        : out_(path), rate_(rate), interlace_(interlace) {}
    void write(const Frame &frame) override {
        if (!started_) {
            format_ = y4mFormatFor(frame.format);
            width_ = frame.width;
            height_ = frame.height;
            const char il = interlace_ == Interlace::TopFirst      ? 't'
                            : interlace_ == Interlace::BottomFirst ? 'b'
                            : interlace_ == Interlace::Mixed       ? 'm'
                                                                   : 'p';
            const std::string header = "YUV4MPEG2 W" + std::to_string(width_) + " H" + std::to_string(height_) + " F" +
                                       std::to_string(rate_.num) + ":" + std::to_string(rate_.den) + " I" + il +
                                       " A1:1 C" + y4mTag(format_) + "\n";
            out_.write(header.data(), header.size());
            started_ = true;
        }
        if (frame.width != width_ || frame.height != height_)
            throw Error("YUV4MPEG2 output cannot change the picture size within a stream");
        static const char kFrame[] = "FRAME\n";
        out_.write(kFrame, 6);
        if (frame.format == format_) {
            out_.write(frame.data.data(), frame.data.size());
        } else {
            fromAnalysisFrame(frame, format_, scratch_);
            out_.write(scratch_.data.data(), scratch_.data.size());
        }
    }
    void close() override { out_.close(); }

  private:
    OutputStream out_;
    Rational rate_;
    Interlace interlace_;
    bool started_ = false;
    PixelFormat format_ = PixelFormat::YUV422P;
    uint32_t width_ = 0, height_ = 0;
    Frame scratch_;
};

bool endsWith(const std::string &s, const std::string &suffix) {
    return s.size() >= suffix.size() && std::equal(suffix.rbegin(), suffix.rend(), s.rbegin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
}

} // namespace

Rational parseRate(const std::string &text) {
    const size_t slash = text.find('/');
    Rational r;
    try {
        if (slash != std::string::npos) {
            size_t used = 0;
            const unsigned long n = std::stoul(text.substr(0, slash), &used);
            if (used != slash) throw Error("");
            const std::string d = text.substr(slash + 1);
            const unsigned long dd = std::stoul(d, &used);
            if (used != d.size() || n == 0 || dd == 0 || n > 0xFFFFFFFFul || dd > 0xFFFFFFFFul) throw Error("");
            r.num = static_cast<uint32_t>(n);
            r.den = static_cast<uint32_t>(dd);
            return r;
        }
        size_t used = 0;
        const double v = std::stod(text, &used);
        if (used != text.size() || !(v > 0) || v > 1000) throw Error("");
        struct Known {
            double value;
            uint32_t num, den;
        };
        static const Known kKnown[] = {{23.976, 24000, 1001}, {29.97, 30000, 1001}, {59.94, 60000, 1001},
                                       {47.952, 48000, 1001}, {119.88, 120000, 1001}};
        for (const auto &k : kKnown)
            if (std::fabs(v - k.value) < 0.005) return {k.num, k.den};
        if (std::fabs(v - std::round(v)) < 1e-9) return {static_cast<uint32_t>(std::lround(v)), 1};
        const auto thousandths = static_cast<uint32_t>(std::lround(v * 1000));
        if (thousandths == 0) throw Error("");
        return {thousandths, 1000};
    } catch (const std::exception &) {
        throw Error("bad frame rate '" + text + "' (use 25, 29.97 or 30000/1001)");
    }
}

void parseSize(const std::string &text, uint32_t &width, uint32_t &height) {
    const size_t x = text.find_first_of("xX");
    auto num = [&](const std::string &s) -> uint32_t {
        if (s.empty() || s.size() > 6 || !std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); }))
            throw Error("bad picture size '" + text + "' (use WIDTHxHEIGHT, for example 1920x1080)");
        return static_cast<uint32_t>(std::stoul(s));
    };
    if (x == std::string::npos) throw Error("bad picture size '" + text + "' (use WIDTHxHEIGHT, for example 1920x1080)");
    width = num(text.substr(0, x));
    height = num(text.substr(x + 1));
    if (width == 0 || height == 0 || width > kMaxDimension || height > kMaxDimension)
        throw Error("bad picture size '" + text + "': each side must be 1 to " + std::to_string(kMaxDimension));
}

namespace {

std::unique_ptr<FrameSource> openDetected(const std::string &path, const RawOptions &raw) {
    auto in = std::make_unique<InputStream>(path);
    const std::string head = in->peek(kProbeBytes);
    if (head.empty()) {
        if (in->isStdin()) throw Error("standard input is empty (did the program feeding it fail?)");
        if (in->regularFileSize() == 0) throw Error("'" + path + "' is empty (0 bytes)");
    }
    const bool y4m = head.compare(0, 9, kY4mSignature) == 0 || (endsWith(path, ".y4m") && !raw.haveFormat);
    if (y4m) return std::make_unique<Y4mSource>(std::move(in));
    // Raw frames when the user describes them; else whatever FFmpeg's libraries recognise.
    if (raw.width == 0 && avRecognises(head, in->isStdin() ? std::string() : path)) {
        if (!in->isStdin()) {
            in.reset();
            return openAvFile(path);
        }
        std::shared_ptr<InputStream> shared(std::move(in));
        try {
            return openAvStream("standard input",
                                [shared](uint8_t *dst, size_t n) { return shared->read(dst, n); });
        } catch (const Error &e) {
            // An ISO file whose index follows the media needs seeking, which a pipe cannot do.
            if (head.size() >= 8 && head.compare(4, 4, "ftyp") == 0)
                throw Error(std::string(e.what()) +
                            " (a MOV/MP4 file read from a pipe needs its index at the start: give the "
                            "file's name, or write it with -movflags +faststart)");
            throw;
        }
    }
    return std::make_unique<RawSource>(std::move(in), raw);
}

} // namespace

std::unique_ptr<FrameSource> openSource(const std::string &path, const RawOptions &raw) {
    auto src = openDetected(path, raw);
    if (!raw.startTimecode.empty()) {
        bool drop = false;
        const uint64_t start = parseTimecode(raw.startTimecode, src->info().rate, &drop);
        src->setStartTimecode(start, drop);
    }
    return src;
}

std::unique_ptr<FrameSink> openSink(const std::string &path, SinkKind kind, PixelFormat rawFormat,
                                    const Rational &rate, Interlace interlace) {
    ContainerOptions none;
    none.timecode.rate = rate;
    none.timecode.drop = dropFrameRate(rate);
    return openSink(path, kind, rawFormat, rate, interlace, none);
}

std::unique_ptr<FrameSink> openSink(const std::string &path, SinkKind kind, PixelFormat rawFormat,
                                    const Rational &rate, Interlace interlace,
                                    const ContainerOptions &container) {
    switch (kind) {
    case SinkKind::Y4m:
        return std::make_unique<Y4mSink>(path, rate, interlace);
    case SinkKind::Mov:
    case SinkKind::Mkv:
        return openAvSink(path, kind == SinkKind::Mov, rate, interlace, container);
    default:
        return std::make_unique<RawSink>(path, rawFormat);
    }
}

SinkKind sinkKindForPath(const std::string &path, bool preferY4mOnStdout) {
    if (endsWith(path, ".y4m")) return SinkKind::Y4m;
    if (endsWith(path, ".mov")) return SinkKind::Mov;
    if (endsWith(path, ".mkv")) return SinkKind::Mkv;
    if (path == "-" && preferY4mOnStdout) return SinkKind::Y4m;
    return SinkKind::Raw;
}

SinkKind sinkKindFor(const std::string &container, const std::string &path, bool preferY4mOnStdout) {
    if (container.empty()) return sinkKindForPath(path, preferY4mOnStdout);
    if (container == "raw") return SinkKind::Raw;
    if (container == "y4m" || container == "yuv4mpeg2") return SinkKind::Y4m;
    if (container == "mov") return SinkKind::Mov;
    if (container == "mkv" || container == "matroska") return SinkKind::Mkv;
    throw Error("bad --container '" + container + "' (raw, y4m, mov, mkv)");
}

ContainerOptions containerOptionsFrom(const StreamInfo &info) {
    ContainerOptions c;
    c.timecode = info.timecode;
    c.haveTimecode = info.haveStartTimecode;
    c.colourPrimaries = info.colourPrimaries;
    c.transfer = info.transfer;
    c.matrix = info.matrix;
    c.fullRange = info.fullRange;
    c.sarNum = info.sarNum;
    c.sarDen = info.sarDen;
    c.hdr = info.hdr;
    return c;
}

const char *interlaceKey(Interlace i) {
    switch (i) {
    case Interlace::Progressive:
        return "progressive";
    case Interlace::TopFirst:
        return "tff";
    case Interlace::BottomFirst:
        return "bff";
    case Interlace::Mixed:
        return "mixed";
    default:
        return "unknown";
    }
}

bool dropFrameRate(const Rational &rate) {
    return rate.den == 1001 && (rate.num == 30000 || rate.num == 60000);
}

namespace {
uint64_t nominalRate(const Rational &rate) {
    const double fps = rate.value();
    const uint64_t nominal = fps > 0 ? static_cast<uint64_t>(std::llround(fps)) : 25;
    return nominal == 0 ? 1 : nominal;
}
} // namespace

std::string TimecodeBase::at(uint64_t index) const {
    return frameTimecode(start + index, rate, drop);
}

uint64_t parseTimecode(const std::string &text, const Rational &rate, bool *dropFrame) {
    unsigned hh = 0, mm = 0, ss = 0, ff = 0;
    char s1 = 0, s2 = 0, s3 = 0;
    int used = 0;
    const auto bad = [&](const std::string &why) {
        return Error("bad timecode '" + text + "' (" + why +
                     "; use HH:MM:SS:FF, or HH:MM:SS;FF for drop-frame)");
    };
    if (std::sscanf(text.c_str(), "%2u%c%2u%c%2u%c%3u%n", &hh, &s1, &mm, &s2, &ss, &s3, &ff, &used) != 7 ||
        static_cast<size_t>(used) != text.size() || text.size() < 11 || s1 != ':' || s2 != ':' ||
        (s3 != ':' && s3 != ';' && s3 != '.' && s3 != ','))
        throw bad("not a timecode");
    const uint64_t nominal = nominalRate(rate);
    const bool drop = s3 != ':';
    if (hh > 23 || mm > 59 || ss > 59 || ff >= nominal) throw bad("a field is out of range");
    if (drop && !dropFrameRate(rate))
        throw bad("drop-frame timecodes exist only at 30000/1001 and 60000/1001");
    uint64_t frames = ((hh * 60ull + mm) * 60 + ss) * nominal + ff;
    if (drop) {
        const uint64_t dropPerMinute = nominal / 15;
        if (ss == 0 && mm % 10 != 0 && ff < dropPerMinute) throw bad("that frame number is dropped");
        const uint64_t minutes = hh * 60ull + mm;
        frames -= dropPerMinute * (minutes - minutes / 10);
    }
    if (dropFrame) *dropFrame = drop;
    return frames;
}

std::string frameTimecode(uint64_t frameIndex, const Rational &rate) {
    return frameTimecode(frameIndex, rate, dropFrameRate(rate));
}

std::string frameTimecode(uint64_t frameIndex, const Rational &rate, bool dropWanted) {
    const uint64_t nominal = nominalRate(rate);
    const bool drop = dropWanted && dropFrameRate(rate);
    uint64_t n = frameIndex;
    if (drop) {
        const uint64_t dropFrames = nominal / 15; // 2 at 30, 4 at 60
        const uint64_t per10Min = nominal * 600 - dropFrames * 9;
        const uint64_t perMin = nominal * 60 - dropFrames;
        const uint64_t tens = n / per10Min;
        const uint64_t rem = n % per10Min;
        n += dropFrames * 9 * tens + (rem > dropFrames ? dropFrames * ((rem - dropFrames) / perMin) : 0);
    }
    const uint64_t ff = n % nominal;
    const uint64_t totalSeconds = n / nominal;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02u:%02u:%02u%c%02u", static_cast<unsigned>((totalSeconds / 3600) % 24),
                  static_cast<unsigned>((totalSeconds / 60) % 60), static_cast<unsigned>(totalSeconds % 60),
                  drop ? ';' : ':', static_cast<unsigned>(ff));
    return buf;
}

} // namespace kxtool

#include "io/media.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <sys/stat.h>
#include <vector>

namespace kxtool {
namespace {

constexpr uint32_t kMaxDimension = 16384;
constexpr size_t kMaxHeaderBytes = 4096;
const char kY4mSignature[] = "YUV4MPEG2";

std::string sysError(const std::string &what, const std::string &path) {
    return what + " '" + path + "': " + std::strerror(errno);
}

// A byte stream from a file or standard input, with a few bytes of look-ahead.
class InputStream {
  public:
    explicit InputStream(const std::string &path) : path_(path) {
        if (path == "-") {
            file_ = stdin;
        } else {
            file_ = std::fopen(path.c_str(), "rb");
            if (!file_) throw Error(sysError("cannot open", path));
            owned_ = true;
        }
    }
    ~InputStream() {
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
        while (pending_.size() < n) {
            const int c = std::fgetc(file_);
            if (c == EOF) break;
            pending_.push_back(static_cast<char>(c));
        }
        return pending_.substr(0, n);
    }

    // Reads up to n bytes; returns how many arrived.
    size_t read(void *dst, size_t n) {
        auto *out = static_cast<char *>(dst);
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
};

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
    const size_t bytes = frameBytes(info.format, info.width, info.height);
    if (frame.format == info.format && frame.width == info.width && frame.height == info.height &&
        frame.data.size() == bytes)
        return;
    frame = Frame::make(info.format, info.width, info.height);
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
                info_.interlace = val == "p"   ? Interlace::Progressive
                                  : val == "t" ? Interlace::TopFirst
                                  : val == "b" ? Interlace::BottomFirst
                                  : val == "m" ? Interlace::Mixed
                                               : Interlace::Unknown;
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
    }

    bool next(Frame &frame) override {
        std::string line;
        bool complete = false;
        if (!in_->readLine(line, kMaxHeaderBytes, complete)) return false;
        if (!complete || line.compare(0, 5, "FRAME") != 0 || (line.size() > 5 && line[5] != ' '))
            throw Error("malformed YUV4MPEG2 frame header at frame " + std::to_string(index_) + " of '" +
                        in_->path() + "'");
        prepareFrame(frame, info_);
        const size_t got = in_->read(frame.data.data(), frameBytes_);
        if (got != frameBytes_)
            throw Error("truncated frame " + std::to_string(index_) + " in '" + in_->path() + "': got " +
                        std::to_string(got) + " of " + std::to_string(frameBytes_) + " bytes");
        frame.index = index_++;
        return true;
    }

  private:
    std::unique_ptr<InputStream> in_;
    size_t frameBytes_ = 0;
    uint64_t index_ = 0;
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
        prepareFrame(frame, info_);
        const size_t got = in_->read(frame.data.data(), frameBytes_);
        if (got == 0) return false;
        if (got != frameBytes_)
            throw Error("truncated frame " + std::to_string(index_) + " in '" + in_->path() + "': got " +
                        std::to_string(got) + " of " + std::to_string(frameBytes_) + " bytes");
        frame.index = index_++;
        return true;
    }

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
            const Frame f = convertFrame(frame, format_);
            out_.write(f.data.data(), f.data.size());
        }
    }
    void close() override { out_.close(); }

  private:
    OutputStream out_;
    PixelFormat format_;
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
            const Frame f = convertFrame(frame, format_);
            out_.write(f.data.data(), f.data.size());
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
        return {static_cast<uint32_t>(std::lround(v * 1000)), 1000};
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

std::unique_ptr<FrameSource> openSource(const std::string &path, const RawOptions &raw) {
    auto in = std::make_unique<InputStream>(path);
    const bool y4m = in->peek(9) == kY4mSignature || (endsWith(path, ".y4m") && !raw.haveFormat);
    if (y4m) return std::make_unique<Y4mSource>(std::move(in));
    return std::make_unique<RawSource>(std::move(in), raw);
}

std::unique_ptr<FrameSink> openSink(const std::string &path, SinkKind kind, PixelFormat rawFormat,
                                    const Rational &rate, Interlace interlace) {
    if (kind == SinkKind::Y4m) return std::make_unique<Y4mSink>(path, rate, interlace);
    return std::make_unique<RawSink>(path, rawFormat);
}

SinkKind sinkKindForPath(const std::string &path, bool preferY4mOnStdout) {
    if (endsWith(path, ".y4m")) return SinkKind::Y4m;
    if (path == "-" && preferY4mOnStdout) return SinkKind::Y4m;
    return SinkKind::Raw;
}

std::string frameTimecode(uint64_t frameIndex, const Rational &rate) {
    const double fps = rate.value();
    uint64_t nominal = fps > 0 ? static_cast<uint64_t>(std::llround(fps)) : 25;
    if (nominal == 0) nominal = 1;
    const bool drop = rate.den == 1001 && (nominal == 30 || nominal == 60);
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

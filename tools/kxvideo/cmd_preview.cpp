// kxvideo preview: one frame of a stream as a PNG picture, through the library's preview
// conversion (Convert2Preview: the frame to 32-bit B G R A of the same size).
#include <cstdio>

#include "command.h"
#include "io/library_frame.h"
#include "io/png.h"

namespace kxtool {
namespace {

struct PreviewOptions {
    std::string input;
    std::string output;
    uint64_t frame = 0;
    InputOptions in;
};

int runPreview(const PreviewOptions &o) {
    auto source = openSource(o.input, o.in.raw());
    const StreamInfo &info = source->info();
    Frame frame;
    bool found = false;
    while (source->next(frame))
        if (frame.index == o.frame) {
            found = true;
            break;
        }
    if (!found) throw Error("the input has no frame " + std::to_string(o.frame));

    const PixelFormat from = libraryFormatFor(frame.format);
    const Frame packed = frame.format == from ? std::move(frame) : convertFrame(frame, from);
    const KQMVIDEO format = describeFormat(from, info.width, info.height, info.rate);
    HeapFrame picture = toHeapFrame(packed, packed.data.size());
    if (from != PixelFormat::BGRA) {
        // Convert2Preview replaces the frame by a new one and frees the old one.
        DFRAME *f = picture.release();
        const int32_t r = Convert2Preview(&f, &format);
        picture.reset(f);
        if (r != 0) throw Error("the preview conversion failed for " + std::string(formatInfo(from).name));
    }
    writeFramePng(o.output,
                  fromHeapFrame(picture.get(), PixelFormat::BGRA, info.width, info.height, o.frame));
    return 0;
}

const Registrar reg("preview", "Write one frame of a stream as a PNG picture", [](CLI::App &sub) {
    auto o = std::make_shared<PreviewOptions>();
    sub.add_option("input", o->input, "input: raw frames, .y4m, or - for standard input")->required();
    sub.add_option("-o,--output", o->output, "PNG picture to write (- for standard output)")->required();
    sub.add_option("--frame", o->frame, "frame number, from 0 (default 0)");
    o->in.add(sub);
    return [o] { return runPreview(*o); };
});

} // namespace
} // namespace kxtool

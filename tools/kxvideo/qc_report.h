// `kxvideo qc --report FILE`: gathers what the run already computed (the per-frame JSON values,
// the event JSON, thumbnails of the pictures) into the HTML report's model and writes it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "delivery_profile.h"
#include "io/html_report.h"
#include "io/media.h"
#include "kxvideo.h"

namespace kxtool {

class QcReportCollector {
  public:
    QcReportCollector(std::string path, std::string input, const StreamInfo &info, const QCRECORD &config);
    // Every analysed frame, in order: its JSON object (qcFrameJson) and its picture.
    void addFrame(const Json &frameJson, const Frame &frame);
    // Frames whose waveform, vectorscope and picture the report shows (--report-frames); without
    // them, the middle frame's.
    void setScopeFrames(std::vector<uint64_t> frames);
    // events: the event list as the JSON output writes it; fileEvents likewise (may be null);
    // failKinds: the --fail-on keys (events of these kinds are failures when the list does not
    // say its own severity); reopen: a fresh source of the same input for the evidence pictures,
    // or null when the input cannot be read twice.
    // limitOf: the value of an event rule's limit by name ("combing.limit"), NaN when unknown.
    void write(const Json &events, const Json &fileEvents, const std::vector<std::string> &failKinds,
               const DeliveryProfile *profile, bool failed, const std::string &rules,
               const std::function<std::unique_ptr<FrameSource>()> &reopen,
               const std::function<double(const std::string &)> &limitOf);

  private:
    // Pictures taken every `every` frames; past `max` of them, every other one is dropped and
    // the interval doubles.
    struct Pictures {
        uint64_t every = 1;
        size_t max = 24;
        uint32_t width = 200, height = 112;
        std::vector<ReportPicture> pictures;
    };
    // rgb: the frame as RGB, converted here when empty.
    void addPicture(Pictures &list, const Frame &frame, RgbImage &rgb);
    std::string path_, input_;
    StreamInfo info_;
    QCRECORD config_;
    uint64_t firstFrame_ = 0, count_ = 0, lastFrame_ = 0;
    // Series by "object.key".
    std::vector<std::string> keys_;
    std::vector<std::vector<double>> values_;
    Pictures strip_, cursor_; // the thumbnail strip, the pictures shown under the cursor
    std::vector<uint64_t> scopeFrames_;
    std::vector<ReportPicture> scopes_;
    bool middleDone_ = false;
};

} // namespace kxtool

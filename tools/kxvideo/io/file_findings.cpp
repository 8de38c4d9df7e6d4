#include "io/file_findings.h"

#include <algorithm>

namespace kxtool {

std::vector<std::string> takeFileChecks(std::string &list) {
    std::vector<std::string> taken;
    std::string rest;
    size_t pos = 0;
    while (pos <= list.size()) {
        const size_t end = std::min(list.find(',', pos), list.size());
        const std::string item = list.substr(pos, end - pos);
        pos = end + 1;
        if (item.empty()) continue;
        if (item == kFileCheckDecode || item == kFileCheckMetadata) {
            taken.push_back(item);
            continue;
        }
        if (item == "all") {
            taken.push_back(kFileCheckDecode);
            taken.push_back(kFileCheckMetadata);
        }
        rest += (rest.empty() ? "" : ",") + item;
    }
    list = rest;
    return taken;
}

Json fileFindingsJson(const std::vector<FileFinding> &findings, const TimecodeBase &timecode) {
    Json list = Json::array();
    for (const FileFinding &f : findings) {
        Json j;
        j["check"] = f.kind;
        if (f.hasFrame) {
            j["frame"] = f.frame;
            j["timecode"] = timecode.at(f.frame);
        }
        j["detail"] = f.message;
        list.push_back(std::move(j));
    }
    return list;
}

void printFileFindings(FILE *out, const std::vector<FileFinding> &findings, const TimecodeBase &timecode) {
    if (findings.empty()) {
        std::fprintf(out, "  no file events\n");
        return;
    }
    for (const FileFinding &f : findings) {
        const std::string where = f.hasFrame ? "frame " + std::to_string(f.frame) : std::string("file");
        const std::string tc = f.hasFrame ? timecode.at(f.frame) : std::string();
        std::fprintf(out, "  %-20s %-15s %-25s %s\n",
                     f.kind == kFileCheckDecode ? "decode error" : "metadata", where.c_str(), tc.c_str(),
                     f.message.c_str());
    }
}

uint64_t countFileFindings(const std::vector<FileFinding> &findings, const std::vector<std::string> &kinds) {
    return static_cast<uint64_t>(std::count_if(findings.begin(), findings.end(), [&](const FileFinding &f) {
        return std::find(kinds.begin(), kinds.end(), f.kind) != kinds.end();
    }));
}

} // namespace kxtool

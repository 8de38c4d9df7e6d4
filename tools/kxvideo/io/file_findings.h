// File-level events of a quality-control run: findings about the file rather than a picture
// ("decode": damaged or undecodable data, a file that ends early; "metadata": a delivery-profile
// mismatch), for the JSON report, the terminal summary and --fail-on.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "io/media.h"
#include "io/report.h"

namespace kxtool {

// Keys of the file-level checks in --fail-on.
constexpr const char *kFileCheckDecode = "decode";
constexpr const char *kFileCheckMetadata = "metadata";

// Removes the file-level keys from a --fail-on list (comma-separated; "all" keeps its place
// and selects them too) and returns those selected.
std::vector<std::string> takeFileChecks(std::string &failOnList);

Json fileFindingsJson(const std::vector<FileFinding> &findings, const TimecodeBase &timecode);
// "  decode error   frame 12  10:00:00:12  message" lines, or "  no file events".
void printFileFindings(FILE *out, const std::vector<FileFinding> &findings, const TimecodeBase &timecode);
// Findings of the selected kinds.
uint64_t countFileFindings(const std::vector<FileFinding> &findings, const std::vector<std::string> &kinds);

} // namespace kxtool

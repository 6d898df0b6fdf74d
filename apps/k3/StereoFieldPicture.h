// StereoFieldPicture.h - the stereo-field graph as a picture file: the fan
// from the origin with the left, right and centre vectors of the algorithm's
// graph points, labelled with their levels, and the settings and output peaks
// beside it.
#ifndef K3_APPS_STEREO_FIELD_PICTURE_H
#define K3_APPS_STEREO_FIELD_PICTURE_H

#include "CommandLine.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace k3host {

// One graph point as the algorithm stores it: in the 1001 x 1001 square, the
// horizontal axis at half scale, origin at (500, 0).
struct FieldPoint {
    int32_t h = 0;
    int32_t v = 0;
};

struct PictureInfo {
    std::string title;    // e.g. "K3 - Shuffler"
    std::string subtitle; // e.g. the input file and the preset
    // Settings and peaks shown beside the fan, one "label: value" row each;
    // an empty label starts a new group.
    std::vector<std::pair<std::string, std::string>> rows;
};

// Length of a graph vector in dB: the algorithm maps -24 dB to length 0 and
// 0 dB to length 1000 (the horizontal half scale undone first).
double fieldVectorDb(const FieldPoint& origin, const FieldPoint& tip);

// Writes `path` in `format`. points: the five graph points (origin, left,
// right, origin, centre). Returns an error text, empty on success.
std::string writeStereoFieldPicture(const std::string& path, PictureFormat format, const FieldPoint points[5],
                                    const PictureInfo& info);

} // namespace k3host

#endif // K3_APPS_STEREO_FIELD_PICTURE_H

// The curves as text: a CSV table, one row per frame count, and an SVG
// picture of the page faults with the run's own point marked.
#pragma once

#include "replay/Curves.h"

#include <string>
#include <vector>

namespace replay {

// Header: frames, then for each policy its faults and write-backs (the
// manager's with EMS also its exchanges); an empty cell where a policy
// cannot run on that many frames.
std::string CurveCsv(const std::vector<CurveRow>& Rows);

// Faults against frames on a logarithmic scale, one line per policy, the
// run's own machine (its frames, the manager's policy with EMS) marked with
// its faults as Run gives them. Title names the string.
std::string CurveSvg(const std::vector<CurveRow>& Rows, uint16_t RunFrames, const Paging& Run,
                     const std::string& Title);

} // namespace replay

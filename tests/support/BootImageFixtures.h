#pragma once

// Boot images and helpers shared by the tests of the image checks and of the RAM load.
#include <string>
#include <vector>

#include "fx3/BootImageBuilder.h"

namespace camflash {

// Whether any of the problems of a report or a RAM plan contains `text`.
template <class Checked>
bool AnyProblemContains(const Checked& checked, const std::string& text) {
    for (const std::string& p : checked.problems)
        if (p.find(text) != std::string::npos) return true;
    return false;
}

// Two sections in system RAM, one in I-TCM; entry in system RAM: a sound image to load.
inline BootImageBuilder LoadableImage() {
    BootImageBuilder b;
    b.entryPoint = 0x40000000;
    b.sections = {{0x40000000, std::vector<uint32_t>(1500, 0x11223344)},
                  {0x40002000, {1, 2, 3}},
                  {0x00000100, {7, 8}}};
    return b;
}

}  // namespace camflash

#pragma once

#include <string>

namespace camflash {

// Whether two versions are the same: numbers compared part by part, a leading "V" ignored and
// missing trailing parts taken as zero ("2.0.16" equals "V2.0.16.0"). A text that is not a
// version equals nothing.
bool SameVersion(const std::string& a, const std::string& b);
// Whether `text` is a version as --expect-version takes it: A.B.C or A.B.C.D, a leading V allowed.
bool IsVersionText(const std::string& text);
// `text` without its leading "V" or "v", as a version is shown after one.
std::string WithoutV(const std::string& text);

}  // namespace camflash

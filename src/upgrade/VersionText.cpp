#include "upgrade/VersionText.h"

#include <optional>
#include <vector>

namespace camflash {

namespace {

// The numbers of a version text, or nothing for a text that is not one.
std::optional<std::vector<unsigned long>> VersionNumbers(const std::string& text) {
    std::string rest = !text.empty() && (text[0] == 'V' || text[0] == 'v') ? text.substr(1) : text;
    std::vector<unsigned long> numbers;
    size_t start = 0;
    for (;;) {
        const size_t dot = rest.find('.', start);
        const std::string part = rest.substr(start, dot == std::string::npos ? dot : dot - start);
        if (part.empty() || part.size() > 5 ||
            part.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        numbers.push_back(std::stoul(part));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    if (numbers.size() > 4) return std::nullopt;
    return numbers;
}

}  // namespace

bool IsVersionText(const std::string& text) {
    const auto numbers = VersionNumbers(text);
    return numbers && numbers->size() >= 3;
}

std::string WithoutV(const std::string& text) {
    return !text.empty() && (text[0] == 'V' || text[0] == 'v') ? text.substr(1) : text;
}

bool SameVersion(const std::string& a, const std::string& b) {
    auto x = VersionNumbers(a), y = VersionNumbers(b);
    if (!x || !y) return false;
    x->resize(4, 0);
    y->resize(4, 0);
    return *x == *y;
}

}  // namespace camflash

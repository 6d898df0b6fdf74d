// TextCase.h - k3 compares names, codes, keywords and extensions without
// regard to case, in ASCII: the module's names and every keyword are ASCII,
// and a byte of another script is left as it is.
#ifndef K3_APPS_TEXT_CASE_H
#define K3_APPS_TEXT_CASE_H

#include <algorithm>
#include <cctype>
#include <string>

namespace k3host {

inline std::string lowerCase(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

} // namespace k3host

#endif // K3_APPS_TEXT_CASE_H

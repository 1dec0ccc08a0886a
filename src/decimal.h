// Numbers as the screens show them and the saves hold them: a text
// stream's default formatting.
#pragma once

#include <sstream>
#include <string>

inline std::string decimal(long long n) {
    std::ostringstream text;
    text << n;
    return text.str();
}

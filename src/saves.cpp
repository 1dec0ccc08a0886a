#include "saves.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

int extract_ints(std::istream& in, int* values, int count, bool same) {
    for (int i = 0; i < count; ++i) {
        // A stream stores INT_MAX or INT_MIN on overflow: read into a
        // temporary so a failed extraction changes nothing.
        int v;
        if (!(in >> v)) return i;
        values[same ? 0 : i] = v;
    }
    return count;
}

void read_hiscore(const char* path, int& hiscore) {
    std::ifstream in(path);
    if (in) extract_ints(in, &hiscore, 5, true);
}

bool write_hiscore(const char* path, int hiscore) {
    // Written beside the old file and renamed over it, so that a crash or a
    // kill at any moment leaves either the old hiscore or the new one.
    const std::string temp = std::string(path) + ".new";
    std::ostringstream text;
    text << hiscore;
    const std::string bytes = text.str();
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    ok = fsync(fd) == 0 && ok;
    ok = close(fd) == 0 && ok;
    if (ok && rename(temp.c_str(), path) == 0) return true;
    unlink(temp.c_str());
    return false;
}

void read_entries(const char* path, int values[4]) {
    std::fstream in(path, std::ios::in | std::ios::out);  // no create, no truncate
    if (in) extract_ints(in, values, 4, false);
}

bool write_entries(const char* path, const int values[4]) {
    std::fstream out(path, std::ios::in | std::ios::out);
    if (!out) return false;
    for (int i = 0; i < 4; ++i) out << values[i] << "\n";
    out.close();
    return !out.fail();
}

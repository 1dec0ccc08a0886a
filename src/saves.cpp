#include "saves.h"

#include <fstream>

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
    std::ofstream out(path, std::ios::out | std::ios::trunc);
    out << hiscore;
    out.close();
    return !out.fail();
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

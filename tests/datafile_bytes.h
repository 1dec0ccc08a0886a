// Building datafiles byte by byte: the objects of a built, uncompressed
// datafile, and copies of it with one object's body replaced.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace datafile_bytes {

std::string be16(int v);
std::string be32(uint32_t v);

struct Object {
    size_t header;     // where the type tag stands, after the properties
    size_t body;       // where the body starts
    size_t size;       // the body's stored size
    std::string name;  // its NAME property, if any
};

// The top-level objects of an uncompressed datafile, in order.
std::vector<Object> objects(const std::string& file);

// The file with object `index`'s body replaced; `compressed` stores the new
// body compressed on its own (as literals only, which is valid LZSS).
std::string with_body(const std::string& file, int index, const std::string& body, bool compressed = false);

// A MIDI object body: divisions, then 32 tracks (missing ones empty).
std::string midi(int divisions, const std::vector<std::string>& tracks);

}  // namespace datafile_bytes

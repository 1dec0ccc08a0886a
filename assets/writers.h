// What the programs that make the data share, with no Allegro in it: the
// byte order of the file formats and the writing of a whole file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Appended to v, most significant byte first.
void put_be16(std::vector<uint8_t>& v, uint16_t x);
void put_be32(std::vector<uint8_t>& v, uint32_t x);
// The four bytes at `at`, least significant first: read, and written over.
uint32_t get_le32(const std::vector<uint8_t>& b, size_t at);
void set_le32(std::vector<uint8_t>& b, size_t at, uint32_t x);

// Ends the program with a message when the file cannot be written whole.
void write_file(const std::string& path, const std::vector<uint8_t>& bytes);

#pragma once

#include <cstdint>
#include <fstream>
#include <string>

// A small ELF image for the machine the tests run on: the header of the test program itself
// (class, byte order, machine) and one loaded segment that covers the whole file.
class TTestElf {
public:
    explicit TTestElf(size_t size = 256) {
        char ident[20] = {};
        std::ifstream("/proc/self/exe", std::ios::binary).read(ident, sizeof ident);
        Wide = ident[4] == 2;
        Big = ident[5] == 2;
        Bytes.assign(size, '\0');
        Bytes.replace(0, 16, ident, 16);
        Put(16, 2, 3); // a position-independent executable
        Bytes[18] = ident[18];
        Bytes[19] = ident[19];
        Put(20, 4, 1);
        if (Wide) {
            Put(32, 8, 64); // program headers right after the header
            Put(52, 2, 64);
            Put(54, 2, 56);
            Put(56, 2, 1);
            Put(58, 2, 64);
            Put(64, 4, 1); // PT_LOAD
            Put(64 + 32, 8, size);
            Put(64 + 40, 8, size);
        } else {
            Put(28, 4, 52);
            Put(40, 2, 52);
            Put(42, 2, 32);
            Put(44, 2, 1);
            Put(46, 2, 40);
            Put(52, 4, 1);
            Put(52 + 16, 4, size);
            Put(52 + 20, 4, size);
        }
    }

    // Writes a header field in the image's byte order.
    void Put(size_t offset, unsigned width, uint64_t value) {
        for (unsigned i = 0; i < width; ++i)
            Bytes[offset + (Big ? width - 1 - i : i)] = static_cast<char>(value >> (8 * i) & 0xFF);
    }
    // Offsets of fields the tests change.
    size_t SectionOffsetField() const { return Wide ? 40 : 32; }
    size_t SectionCountField() const { return Wide ? 60 : 48; }
    size_t SectionEntryField() const { return Wide ? 58 : 46; }
    size_t ProgramCountField() const { return Wide ? 56 : 44; }
    size_t ProgramOffsetField() const { return Wide ? 32 : 28; }
    size_t SegmentSizeField() const { return Wide ? 64 + 32 : 52 + 16; }
    unsigned AddressWidth() const { return Wide ? 8 : 4; }

    std::string Bytes;
    bool Wide = true;
    bool Big = false;
};

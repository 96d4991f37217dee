// The form in which the host-file fuzz target receives one host file for
// zarnfs put, with the choices that put takes from its command line.
//
//   byte 0    bits 0-1: the kind (program, data, edit, raw); bit 2: the
//             platter's index style is old (else new); bits 3-4 for a raw
//             file: the catalog type asked for (0 or 3 none, 1 program,
//             2 data); bit 5 for a text file: it is read as Latin-1
//   byte 1    the catalog name's length N (modulo 9; 0 gives the name
//             "FUZZ"), then N name bytes (Latin-1)
//   the rest  the host file's bytes
// Missing bytes read as nothing: a short input is an empty host file.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "compose/CatalogBuilder.h"
#include "compose/hostFiles.h"

struct HostFileInput {
    FileKind kind = FileKind::program;
    bool oldIndex = false;
    std::optional<FileType> rawAs;
    bool latin1 = false;
    std::string name = "FUZZ";  // Latin-1, as typed after put's HOSTFILE
    std::string bytes;

    static HostFileInput decode(std::span<const std::uint8_t> input);
    std::vector<std::uint8_t> encode() const;
};

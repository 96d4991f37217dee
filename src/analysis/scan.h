// The catalog-free scan: program and data files found from the sector contents
// alone, by a state machine that walks the sectors in order.
#pragma once

#include <array>
#include <span>
#include <string>
#include <vector>

#include "disk/zarnTypes.h"
#include "support/MessageSink.h"

class ZarnDisk;

enum class ScanFileType {
    program,            // header, body records, trailer
    program_tailless,   // header and body records, no trailer
    program_headless,   // body records (maybe none) ending in a trailer, no header
    program_fragment,   // body records only
    data,               // complete logical records, with or without the end-of-data marker
    data_fragment,      // data records that end inside a logical record
};

// True for the kinds that lack a beginning or an end.
bool isFragment(ScanFileType type);

// One file found by the scan.
struct ScanRecord {
    long first_record = 0;
    long last_record = 0;  // inclusive
    ScanFileType file_type = ScanFileType::program;
    // The header record's name bytes, or a name made up from `first_record`
    // ("PF_%05d", "DAT%05d", "DF_%05d").
    std::array<Byte, 8> filename{};
};

// Scans a run of sectors whose first sector is `firstSector` and returns the
// files found, in the order of their first sectors. A file still open at the
// run's end is not returned. Sector numbers must lie from 0 to 99999, so that
// a made-up name is eight characters.
std::vector<ScanRecord> guessFiles(const SectorList& sectors, long firstSector);

// Which files a scan report shows.
enum class ScanShow {
    whole,      // whole files, and how many fragments were left out
    all,        // whole files and fragments
    fragments,  // fragments only
};

// Scans each platter (a banner before each when there are several) and
// reports the files found, a line each, to `report`.
void reportScan(const ZarnDisk& image, std::span<const int> platters, ScanShow show, MessageSink& report);

// The catalog-free scan: runs of sectors of every kind through the state
// machine, and the scan of a whole platter against the clock.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>

#include "analysis/scan.h"
#include "compose/ProgramRecords.h"
#include "compose/SectorRun.h"
#include "disk/ZarnFilename.h"
#include "support/textutil.h"

namespace {

const char* typeName(ScanFileType type) {
    switch (type) {
        case ScanFileType::program: return "program";
        case ScanFileType::program_tailless: return "tailless";
        case ScanFileType::program_headless: return "headless";
        case ScanFileType::program_fragment: return "fragment";
        case ScanFileType::data: return "data";
        case ScanFileType::data_fragment: return "data_fragment";
    }
    return "?";
}

// A data sector: control and sequence bytes, then `values` (default: one
// number) and 0xFD.
Sector dataSector(Byte control, Byte sequence, Bytes values = {0x08, 0x00, 0x01, 0x50, 0, 0, 0, 0, 0}) {
    Sector sector{};
    sector[0] = control;
    sector[1] = sequence;
    values.push_back(0xFD);
    std::copy(values.begin(), values.end(), sector.begin() + 2);
    return sector;
}

// One sector per token:
//   H, H2    program header records named PROG and SECOND
//   B, T     body and trailer records holding one line each
//   H' B' T' the same three records with the flag bit (0x10) set
//   b!       a body record whose terminator comes too soon
//   D        a one-sector logical record (0x81, sequence 1)
//   R        the first sector of a longer logical record (0x82, sequence 1)
//   Ck, Lk   a further sector (0x82) and the last sector (0x81) with sequence k
//   c!       a continuing sector (0x82, sequence 2) whose values are malformed
//   M        the end-of-data marker (0xA0)
//   M!       a marker 0xB0 followed by bytes that are no values
//   E        a marker 0xA1 with sequence byte 1, which the data check
//            accepts as a sector that starts a one-sector logical record
//   X        a sector of zeros
std::vector<Sector> run(const std::string& tokens) {
    const Bytes line = programLine(10, "PRINT \"HI\"");
    std::vector<Sector> sectors;
    std::istringstream words(tokens);
    for (std::string token; words >> token;) {
        if (token == "H") {
            sectors.push_back(programHeaderRecord("PROG"));
        } else if (token == "H2") {
            sectors.push_back(programHeaderRecord("SECOND"));
        } else if (token == "B") {
            sectors.push_back(programBodyRecord({line}));
        } else if (token == "T") {
            sectors.push_back(programTrailerRecord({line}));
        } else if (token == "b!") {
            Sector bad{};
            bad[4] = 0xFD;
            sectors.push_back(bad);
        } else if (token == "D") {
            sectors.push_back(dataSector(0x81, 1));
        } else if (token == "R") {
            sectors.push_back(dataSector(0x82, 1));
        } else if (token[0] == 'C' || token[0] == 'L') {
            sectors.push_back(dataSector(token[0] == 'C' ? 0x82 : 0x81, static_cast<Byte>(std::stoi(token.substr(1)))));
        } else if (token == "c!") {
            sectors.push_back(dataSector(0x82, 2, {0x07}));
        } else if (token == "M") {
            Sector marker{};
            marker[0] = 0xA0;
            sectors.push_back(marker);
        } else if (token == "H'" || token == "B'" || token == "T'") {
            sectors.push_back(run(token.substr(0, 1)).front());
            sectors.back()[0] |= 0x10;
        } else if (token == "M!" || token == "E") {
            Sector marker{};
            marker[0] = token == "E" ? 0xA1 : 0xB0;
            marker[1] = token == "E" ? 1 : 0x55;
            std::fill(marker.begin() + 2, marker.end(), Byte{0x07});
            sectors.push_back(marker);
        } else if (token == "X") {
            sectors.push_back(Sector{});
        } else {
            throw std::invalid_argument("unknown sector token " + token);
        }
    }
    return sectors;
}

// The records found, one "first-last type name" per line.
std::string scanned(const std::string& tokens, long first = 0) {
    const std::vector<Sector> sectors = run(tokens);
    std::string text;
    for (const ScanRecord& record : guessFiles(viewsOf(sectors), first)) {
        text += sfmt("%ld-%ld %s %s\n", record.first_record, record.last_record, typeName(record.file_type),
                     ZarnFilename(record.filename).asStr());
    }
    return text;
}

}  // namespace

TEST(GuessFiles, ProgramFiles) {
    const std::pair<std::string, std::string> cases[] = {
        {"H B B T", "0-3 program PROG\n"},
        {"H T", "0-1 program PROG\n"},
        // A sector that continues nothing closes the file before it.
        {"H B X", "0-1 tailless PROG\n"},
        {"H X", "0-0 tailless PROG\n"},
        // The closing sector is examined again: a second header starts a file.
        {"H H2 B T", "0-0 tailless PROG\n1-3 program SECOND\n"},
        {"X T X", "1-1 headless PF_00001\n"},
        {"B B T", "0-2 headless PF_00000\n"},
        {"X B B X", "1-2 fragment PF_00001\n"},
        {"B b! T", "0-0 fragment PF_00000\n2-2 headless PF_00002\n"},
        // A header after body records ends the fragment and opens a file.
        {"B H B T", "0-0 fragment PF_00000\n1-3 program PROG\n"},
        // Each record is checked alone: a flagged header passes, but a flagged
        // body or trailer record draws the control-byte warning, since no
        // header in its one-sector check set the flag.
        {"H' B' T'", "0-0 tailless PROG\n"},
        {"H' T", "0-1 program PROG\n"},
        // Still open at the end of the run: not reported.
        {"H B B", ""},
        {"X B B", ""},
    };
    for (const auto& [tokens, expected] : cases) EXPECT_EQ(scanned(tokens), expected) << tokens;
}

TEST(GuessFiles, DataFiles) {
    const std::pair<std::string, std::string> cases[] = {
        {"D D M", "0-2 data DAT00000\n"},
        {"X D D X", "1-2 data DAT00001\n"},
        // Logical records that span sectors are found as one file.
        {"D R C2 L3 D R L2 M", "0-7 data DAT00000\n"},
        {"R L2 X", "0-1 data DAT00000\n"},
        // The file ends inside a logical record.
        {"R C2 X", "0-1 data_fragment DF_00000\n"},
        {"D R c! D M", "0-1 data_fragment DF_00000\n3-4 data DAT00003\n"},
        // A skipped sequence number ends the record; that sector starts nothing.
        {"R L3 D M", "0-0 data_fragment DF_00000\n2-3 data DAT00002\n"},
        // A continuing sector outside an open record starts nothing.
        {"C2 L3 M D", ""},
        {"M", ""},
        // The marker's contents are not looked at.
        {"D M!", "0-1 data DAT00000\n"},
        // A sector that may start a logical record is taken as one before it
        // is taken as the end-of-data marker.
        {"D E E M", "0-3 data DAT00000\n"},
        {"D D", ""},
        {"R C2", ""},
    };
    for (const auto& [tokens, expected] : cases) EXPECT_EQ(scanned(tokens), expected) << tokens;
}

TEST(GuessFiles, ProgramAndDataFilesMeet) {
    const std::pair<std::string, std::string> cases[] = {
        {"H T D M", "0-1 program PROG\n2-3 data DAT00002\n"},
        {"H D M", "0-0 tailless PROG\n1-2 data DAT00001\n"},
        {"D H T", "0-0 data DAT00000\n1-2 program PROG\n"},
        {"R H T", "0-0 data_fragment DF_00000\n1-2 program PROG\n"},
        {"B T H B", "0-1 headless PF_00000\n"},
    };
    for (const auto& [tokens, expected] : cases) EXPECT_EQ(scanned(tokens), expected) << tokens;
}

TEST(GuessFiles, NumbersCountFromTheRunsFirstSector) {
    EXPECT_EQ(scanned("B T X R C2 X H T", 500),
              "500-501 headless PF_00500\n503-504 data_fragment DF_00503\n506-507 program PROG\n");
    EXPECT_EQ(scanned("X X T", 99997), "99999-99999 headless PF_99999\n");
    EXPECT_THROW(scanned("X X T", 99998), std::invalid_argument);
}

// A full-size platter of program files, data files and empty sectors.
TEST(GuessFiles, LargePlatterScansFast) {
    const std::vector<Sector> pattern = run("H B B T D R C2 L3 M X B T R C2 X");
    std::vector<Sector> platter;
    platter.reserve(65535);
    while (platter.size() < 65535) platter.push_back(pattern[platter.size() % pattern.size()]);
    const SectorList sectors = viewsOf(platter);

    const auto started = std::chrono::steady_clock::now();
    const std::vector<ScanRecord> found = guessFiles(sectors, 0);
    const auto elapsed = std::chrono::steady_clock::now() - started;

    // The pattern repeats 4369 times, each time with four files.
    ASSERT_EQ(found.size(), 4u * 4369u);
    EXPECT_EQ(found[4].first_record, 15);
    EXPECT_EQ(found.back().last_record, 65533);
    EXPECT_EQ(found.back().file_type, ScanFileType::data_fragment);
#if defined(__SANITIZE_ADDRESS__)
    // Sanitizer builds run many times slower; only the result counts there.
    (void)elapsed;
#else
    EXPECT_LT(elapsed, std::chrono::seconds(1));
#endif
}

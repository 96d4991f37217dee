// Listing sectors that belong to no known file: the handler that lists each
// sector is the first whose one-sector check is free of errors and warnings.
#include <gtest/gtest.h>

#include "compose/ProgramRecords.h"
#include "fixture/Handlers.h"
#include "shell/listCommands.h"

TEST(ListArbitraryBlocks, AWarningIsEnoughToRefuseASector) {
    // A header record with control byte 0x60 draws only a control-byte
    // warning from the program check; EDIT and data refuse it outright.
    const Sector warned = programHeaderRecord("WARNED", 0x60);
    const Sector clean = programHeaderRecord("CLEAN");
    const std::vector<std::string> lines = listArbitraryBlocks({warned, clean}, false, 100, handlers());
    ASSERT_EQ(lines.size(), 1u + 16u + 2u);
    EXPECT_EQ(lines[0], "============== sector 100 ==============");
    EXPECT_EQ(lines[1], "00: 60 57 41 52 4e 45 44 20 20 fd 00 00 00 00 00 00  `WARNED  .......");
    EXPECT_EQ(lines[16], "f0: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00  ................");
    EXPECT_EQ(lines[17], "============== sector 101 ==============");
    EXPECT_EQ(lines[18], "# Sector 101, program filename = 'CLEAN'");
}

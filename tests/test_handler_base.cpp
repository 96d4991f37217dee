// The handler framework: the check state and its status record, the default
// listing loop, the handler list and the stored default warning limit.
#include <gtest/gtest.h>

#include "compose/DataFileBuilder.h"
#include "compose/EditFileBuilder.h"
#include "compose/ProgramRecords.h"
#include "fixture/CapturedOutput.h"
#include "fixture/Handlers.h"
#include "handlers/handlerList.h"
#include "handlers/zarnHandler_basic.h"
#include "handlers/zarnHandler_data.h"
#include "handlers/zarnHandler_edit.h"

namespace {

// One message a case records: true sends it through error(), false through warning(), each with
// the sector given.
struct Recorded {
    bool isError;
    long sector;
};

// One case: a label for the trace, the messages in the order they are recorded, the warning limit
// placed in the options (nullopt leaves it unset), the sector passed to status(), and the failed
// flag and lastsec expected back.
struct StatusCase {
    const char* what;
    std::vector<Recorded> messages;
    std::optional<int> warnlimit;
    long sec;
    bool failed;
    long lastsec;
};

}  // namespace

// From the cases: with nothing recorded lastsec is the sector passed in (57); otherwise it is one
// below the lowest error sector, or below the lowest warning sector if there are no errors (105
// gives 104 and the warning at 103 is ignored). Failure needs an error or more warnings than the
// limit.
TEST(HandlerStatus, FailedAndLastsecFollowTheRecordedSectors) {
    const std::vector<StatusCase> cases = {
        {"nothing recorded", {}, 0, 57, false, 57},
        {"errors decide before warnings", {{false, 103}, {true, 105}}, 0, 110, true, 104},
        {"lowest error sector, not the first", {{true, 20}, {true, 12}}, 0, 30, true, 11},
        {"lowest warning sector, not the first", {{false, 50}, {false, 45}}, 2, 60, false, 44},
        {"warnings within the limit still move lastsec", {{false, 40}}, 1, 50, false, 39},
        {"one warning over the limit fails", {{false, 40}, {false, 41}}, 1, 50, true, 39},
        {"no limit given counts as 0", {{false, 40}}, std::nullopt, 50, true, 39},
        {"an error at sector 0", {{true, 0}}, 0, 5, true, -1},
    };
    // One handler serves every case, so clearErrors() must run first in each; without it a case
    // would see the messages of the one before.
    ZarnHandler_base handler;
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.what);
        handler.clearErrors();
        // The texts are kept in the order they were recorded, because status() must hand back
        // errors and warnings in that same order.
        std::vector<std::string> errors, warnings;
        for (const Recorded& m : c.messages) {
            const std::string text = "message at " + std::to_string(m.sector);
            if (m.isError) {
                handler.error(m.sector, text);
                errors.push_back(text);
            } else {
                handler.warning(m.sector, text);
                warnings.push_back(text);
            }
        }
        // Fresh options each time, so a limit stored by one case cannot carry into the next.
        Options opts;
        opts.warnlimit = c.warnlimit;
        const CheckStatus status = handler.status(c.sec, opts);
        EXPECT_EQ(status.failed, c.failed);
        EXPECT_EQ(status.lastsec, c.lastsec);
        EXPECT_EQ(status.errors, errors);
        EXPECT_EQ(status.warnings, warnings);
    }
}

// status() hands back a record that later calls leave alone. After clearErrors(), lastsec comes
// only from the new warning at 30 (giving 29), not from the smaller 8 of the first check.
TEST(HandlerStatus, ARecordHandedOutNeverChangesAndClearingStartsAfresh) {
    ZarnHandler_base handler;
    handler.error(9, "first check");
    const CheckStatus first = handler.status(9, Options{});

    handler.clearErrors();
    handler.warning(30, "second check");
    const CheckStatus second = handler.status(31, Options{});

    EXPECT_EQ(first.errors, std::vector<std::string>{"first check"});
    EXPECT_TRUE(first.warnings.empty());
    EXPECT_EQ(first.lastsec, 8);
    EXPECT_TRUE(second.errors.empty());
    EXPECT_EQ(second.warnings, std::vector<std::string>{"second check"});
    // The first sector of the new check is not compared with the old one's.
    EXPECT_EQ(second.lastsec, 29);
}

// With nothing recorded, checkBlocks reports lastsec 0 rather than the starting sector 12.
// listOneBlock() ends the listing at once and gives no lines.
TEST(HandlerBase, DefaultsOfTheBaseClass) {
    ZarnHandler_base handler;
    EXPECT_EQ(handler.name(), "short description");
    EXPECT_EQ(handler.nameLong(), "short description");
    EXPECT_EQ(handler.fileType(), "D ");

    const Sector blank{};
    Options opts;
    opts.sector = 12;
    const CheckStatus status = handler.checkBlocks({blank, blank}, opts);
    EXPECT_FALSE(status.failed);
    EXPECT_TRUE(status.errors.empty());
    EXPECT_TRUE(status.warnings.empty());
    EXPECT_EQ(status.lastsec, 0);

    const BlockListing listing = handler.listOneBlock(blank, opts);
    EXPECT_TRUE(listing.done);
    EXPECT_TRUE(listing.lines.empty());
}

namespace {

// Lists each block as one line naming its `secnum`; byte 0 = 1 ends the listing.
class SecnumLister : public ZarnHandler_base {
public:
    // A missing secnum shows as -1, so any line reading "block at -1" means listBlocks did not
    // number that block.
    BlockListing listOneBlock(SectorView blk, const Options& opts) override {
        return BlockListing{blk[0] == 1, {"block at " + std::to_string(opts.secnum.value_or(-1))}};
    }
};

}  // namespace

// listBlocks numbers blocks from opts.sector upward, one per block, and stops after the block that
// answers done, keeping that block's line. It numbers a copy of the options, since the caller's
// secnum stays unset. With no done block all five are listed: 200 to 204.
TEST(HandlerBase, DefaultListBlocksNumbersEachBlockAndStopsWhenDone) {
    SecnumLister lister;
    Options opts;
    opts.sector = 200;
    EXPECT_TRUE(lister.listBlocks({}, opts).empty());

    std::vector<Sector> blocks(5, Sector{});
    blocks[1][0] = 1;  // the second block answers done
    EXPECT_EQ(lister.listBlocks(viewsOf(blocks), opts), (std::vector<std::string>{"block at 200", "block at 201"}));
    EXPECT_FALSE(opts.secnum.has_value()) << "the caller's options must not change";

    blocks[1][0] = 0;
    EXPECT_EQ(lister.listBlocks(viewsOf(blocks), opts).back(), "block at 204");
}

// handlers() gives three in a fixed order, so the index constants select the right type. Each row
// below is a handler's name, long name and file type.
TEST(HandlerList, FixedOrderOfTheThreeHandlers) {
    const auto& list = handlers();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_NE(dynamic_cast<ZarnHandler_basic*>(list[kBasicHandler]), nullptr);
    EXPECT_NE(dynamic_cast<ZarnHandler_edit*>(list[kEditHandler]), nullptr);
    EXPECT_NE(dynamic_cast<ZarnHandler_data*>(list[kDataHandler]), nullptr);

    const std::vector<std::array<std::string, 3>> expected = {
        {"program", "Wang BASIC and BASIC-2 program files", "P "},
        {"edit", "EDIT editor source code text file", "D "},
        {"data", "Wang BASIC and BASIC-2 data files", "D "},
    };
    for (std::size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i]->name(), expected[i][0]);
        EXPECT_EQ(list[i]->nameLong(), expected[i][1]);
        EXPECT_EQ(list[i]->fileType(), expected[i][2]);
    }
    // Every owner has handlers of its own: a check on another thread can't
    // disturb one in progress here.
    const HandlerList other;
    // A separately built HandlerList holds distinct handler objects, not the ones handlers()
    // returns.
    for (std::size_t i = 0; i < list.size(); ++i) EXPECT_NE(other[i], list[i]);
}

// checkBlocks writes the default limit of 0 into the options it was given (so they are passed by
// reference), but only when no limit is set; a limit of 3 is kept.
TEST(HandlerList, EveryCheckStoresTheDefaultLimitInTheCallersOptions) {
    const std::vector<Sector> program = programFile("P", {programLine(10, "REM")});
    const std::vector<Sector> edit = EditFileBuilder::type2("E").line("TEXT").sectors();
    const std::vector<Sector> data = DataFileBuilder().number(1.0).endOfData().sectors();
    const std::vector<SectorList> runs = {viewsOf(program), viewsOf(edit), viewsOf(data)};
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(handlers()[i]->name());
        Options opts;
        opts.sector = 10;
        const CheckStatus status = handlers()[i]->checkBlocks(runs[i], opts);
        EXPECT_FALSE(status.failed);
        ASSERT_TRUE(opts.warnlimit.has_value());
        EXPECT_EQ(*opts.warnlimit, 0);

        // A limit the caller set stays as it is.
        opts.warnlimit = 3;
        handlers()[i]->checkBlocks(runs[i], opts);
        EXPECT_EQ(*opts.warnlimit, 3);
    }
}

// Each of the three files is checked by each of the three handlers, nine checks in all, while
// CapturedOutput catches anything printed to standard output. Each handler passes its own file and
// the data check also passes the EDIT file, so four checks pass and five fail.
TEST(HandlerList, ChecksAndListingsPrintNothing) {
    const std::vector<Sector> program = programFile("P", {programLine(10, "REM")});
    const std::vector<Sector> edit = EditFileBuilder::type1("E").line("TEXT").sectors();
    const std::vector<Sector> data = DataFileBuilder().string("S").endOfData().sectors();
    CapturedOutput output;
    std::size_t failedChecks = 0;
    for (const std::vector<Sector>* run : {&program, &edit, &data}) {
        for (ZarnHandler_base* handler : handlers()) {
            Options opts;
            failedChecks += handler->checkBlocks(viewsOf(*run), opts).failed;
        }
    }
    // The BASIC listing has its own tests; the EDIT lister prints only for a
    // first sector it cannot list.
    EXPECT_EQ(handlers()[kEditHandler]->listBlocks(viewsOf(edit), Options{}).size(), 2u);
    // Two lines for a data file holding one string and one record, against one line when the data
    // lister is given a program file.
    EXPECT_EQ(handlers()[kDataHandler]->listBlocks(viewsOf(data), Options{}).size(), 2u);
    EXPECT_EQ(handlers()[kDataHandler]->listBlocks(viewsOf(program), Options{}).size(), 1u);
    EXPECT_EQ(failedChecks, 5u) << "each run passes its own handler's check, and the EDIT file the data check";
    EXPECT_EQ(output.text(), "");
}

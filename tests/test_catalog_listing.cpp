// The listing of one platter called directly, as the dispatcher never does
// for a platter without a catalog.
#include <gtest/gtest.h>

#include "compose/CatalogBuilder.h"
#include "fixture/CapturedOutput.h"
#include "fixture/Handlers.h"
#include "fixture/LoadedImage.h"
#include "shell/catalogCommands.h"

TEST(CatalogListingOfOnePlatter, APlatterWithoutACatalogSaysSoAndNothingElse) {
    // Platter 2 has the type byte 0x03: no catalog, whatever else sector 0 holds.
    ImageBuilder image(2, 40);
    CatalogBuilder(image, 0).header(IndexStyle::Old, 1, 20, 39);
    image.bytes(1, 0, 0, {0x03, 0x01, 0x00, 0x15, 0x00, 0x28});
    LoadedImage loaded(image);

    CapturedOutput output;
    // The too-long pattern would be reported if the wildcards were expanded.
    catalog(loaded.disk(), 1, CatalogSort{}, {"TOOLONGNAME", "*"}, false, handlers());
    EXPECT_EQ(output.text(), "This disk doesn't appear to have a catalog\n");

    CapturedOutput listing;
    catalog(loaded.disk(), 0, CatalogSort{.reversed = true}, {"*"}, false, handlers());
    EXPECT_EQ(listing.text(),
              "INDEX SECTORS = 00001 \nEND CAT. AREA = 00039\nCURRENT END   = 00020\n\n"
              "NAME     TYPE  START   END   USED   FREE\n");
}

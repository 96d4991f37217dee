// Copies in a collection: files equal by a key, images that are copies of
// each other or hold only files found in another.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "analysis/duplicateGroups.h"

namespace {

using Paths = std::vector<std::string>;

struct Group {
    std::vector<FilePlace> members;
    bool differentNames;
    bool operator==(const Group&) const = default;
};

void PrintTo(const Group& group, std::ostream* os) {
    for (const FilePlace& place : group.members) *os << place.path << "/" << place.platter << ":" << place.name << " ";
    *os << (group.differentNames ? "(different names)" : "");
}

std::vector<Group> groupsOf(std::vector<KeyedFile> files) {
    std::vector<Group> groups;
    for (const FileGroup& group : exactGroups(std::move(files))) {
        groups.push_back({group.members, group.differentNames});
    }
    return groups;
}

std::vector<std::pair<std::string, Paths>> containedOf(const ImageDuplicates& found) {
    std::vector<std::pair<std::string, Paths>> result;
    for (const ImageContainment& c : found.contained) result.emplace_back(c.path, c.in);
    return result;
}

}  // namespace

TEST(ExactGroups, GroupsFilesWithEqualKeysInPlaceOrder) {
    std::vector<KeyedFile> files = {
        {{"b/disk2.zarn", 0, "PRIMES"}, "k1"},
        {{"disk10.zarn", 1, "TREK"}, "k2"},
        {{"a/disk3.zarn", 0, "PRIME2"}, "k1"},
        {{"disk10.zarn", 0, "TREK"}, "k2"},
        {{"a/disk1.zarn", 0, "PRIME"}, "k1"},
        {{"a/disk1.zarn", 0, "ALONE"}, "k3"},
    };
    const std::vector<Group> expected = {
        {{{"a/disk1.zarn", 0, "PRIME"}, {"a/disk3.zarn", 0, "PRIME2"}, {"b/disk2.zarn", 0, "PRIMES"}}, true},
        {{{"disk10.zarn", 0, "TREK"}, {"disk10.zarn", 1, "TREK"}}, false},
    };
    EXPECT_EQ(groupsOf(files), expected);
    std::ranges::shuffle(files, std::mt19937(7));
    EXPECT_EQ(groupsOf(files), expected);
    EXPECT_TRUE(groupsOf({}).empty());
}

TEST(ImageDuplicates, CopiesByBytesOrByFiles) {
    const std::vector<ImageContents> images = {
        {"c.zarn", "bytes1", {"f1", "f2"}, true},
        {"a.zarn", "bytes1", {"f1", "f2"}, true},
        // Other bytes (another label, files elsewhere), the same files.
        {"b.zarn", "bytes2", {"f2", "f1", "f1"}, true},
        // Unreadable, but the same bytes as another unreadable one.
        {"x.zarn", "bytes9", {}, false},
        {"y.zarn", "bytes9", {}, false},
        // Blank disks hold no file: no copies unless of the same bytes.
        {"blank1.zarn", "bytes3", {}, true},
        {"blank2.zarn", "bytes4", {}, true},
        // Known files equal to a's, and one that has no digest.
        {"d.zarn", "bytes5", {"f1", "f2"}, false},
    };
    const ImageDuplicates found = imageDuplicates(images);
    EXPECT_EQ(found.copies, (std::vector<Paths>{{"a.zarn", "b.zarn", "c.zarn"}, {"x.zarn", "y.zarn"}}));
    // d holds all of a's files and something more: a is contained in it,
    // and so are a's copies; d itself is contained in nothing.
    EXPECT_EQ(containedOf(found), (std::vector<std::pair<std::string, Paths>>{
                                      {"a.zarn", {"d.zarn"}}, {"b.zarn", {"d.zarn"}}, {"c.zarn", {"d.zarn"}}}));
}

TEST(ImageDuplicates, ContainedInEveryImageThatHoldsAllItsFiles) {
    const std::vector<ImageContents> images = {
        {"small.zarn", "s", {"f1", "f2"}, true},
        {"big.zarn", "b", {"f1", "f2", "f3"}, true},
        {"bigger.zarn", "g", {"f4", "f3", "f2", "f1"}, true},
        {"other.zarn", "o", {"f1", "f5"}, true},
        {"spread.zarn", "p", {"f4", "f5"}, true},  // its files are in two images, not in one
    };
    const ImageDuplicates found = imageDuplicates(images);
    EXPECT_TRUE(found.copies.empty());
    EXPECT_EQ(containedOf(found), (std::vector<std::pair<std::string, Paths>>{
                                      {"big.zarn", {"bigger.zarn"}}, {"small.zarn", {"big.zarn", "bigger.zarn"}}}));
}

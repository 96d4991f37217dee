// Writing host and image files: several files sharing one sync, and files
// that are zero but for a few pieces.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "fixture/TempDir.h"
#include "support/fileWriting.h"

namespace fs = std::filesystem;

namespace {

void writeText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::span<const Byte> bytesOf(const std::string& text) {
    return {reinterpret_cast<const Byte*>(text.data()), text.size()};
}

std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
    return names;
}

}  // namespace

// No target changes before the commit; after it, a new file, a replaced one
// and one with another hard link (rewritten in place, so the link sees it)
// all hold their new contents, and no temporary file is left.
TEST(FileBatch, TargetsChangeOnlyAtTheCommit) {
    TempDir dir;
    writeText(dir / "old", "old contents");
    writeText(dir / "linked", "linked contents");
    fs::create_hard_link(dir / "linked", dir / "link");
    const std::string contents[] = {"NEW", "REPLACED", "REWRITTEN"};
    const std::string names[] = {"new", "old", "linked"};
    {
        FileBatch abandoned;
        for (int i = 0; i < 3; ++i) {
            const std::span<const Byte> part = bytesOf(contents[i]);
            abandoned.add((dir / names[i]).string(), std::span(&part, 1));
        }
    }
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"link", "linked", "old"}));
    EXPECT_EQ(readFileText(dir / "old"), "old contents");

    FileBatch batch;
    for (int i = 0; i < 3; ++i) {
        const std::span<const Byte> part = bytesOf(contents[i]);
        batch.add((dir / names[i]).string(), std::span(&part, 1));
    }
    EXPECT_FALSE(fs::exists(dir / "new"));
    EXPECT_EQ(readFileText(dir / "linked"), "linked contents");
    batch.commit();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(readFileText(dir / names[i]), contents[i]) << names[i];
    EXPECT_EQ(readFileText(dir / "link"), "REWRITTEN");
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"link", "linked", "new", "old"}));
}

TEST(FileBatch, PartsWithZerosGiveTheWholeFile) {
    const std::vector<Byte> head = {1, 2, 3};
    const std::vector<Byte> tail = {9};
    const std::size_t size = (std::size_t{3} << 20) + 7;  // more than one block of zeros
    const FilePiece pieces[] = {{0, head}, {(std::size_t{2} << 20) + 5, tail}};
    std::vector<Byte> file;
    for (std::span<const Byte> part : partsWithZeros(size, pieces)) file.insert(file.end(), part.begin(), part.end());
    std::vector<Byte> expected(size, 0);
    std::copy(head.begin(), head.end(), expected.begin());
    expected[(std::size_t{2} << 20) + 5] = 9;
    EXPECT_EQ(file, expected);
    const FilePiece overlapping[] = {{0, head}, {2, tail}};
    EXPECT_THROW(partsWithZeros(size, overlapping), std::invalid_argument);
}

// Writing host and image files: several files sharing one sync, and files
// that are zero but for a few pieces.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "fixture/TempDir.h"
#include "support/FileDescriptor.h"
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

// No name appears before the commit; after it, a new file and a replaced one
// hold their new contents, a link in the folder is replaced itself (the file
// it points to stays), and no temporary file is left. A name that is taken
// without `replace` fails the commit, naming the file.
TEST(FileBatch, NamesAppearOnlyAtTheCommit) {
    TempDir dir;
    writeText(dir / "old", "old contents");
    writeText(dir / "pointed", "pointed contents");
    fs::create_symlink(dir / "pointed", dir / "link");
    const std::string contents[] = {"NEW", "REPLACED", "LINK REPLACED"};
    const std::string names[] = {"new", "old", "link"};
    const std::string folder = dir.path().string();
    const FileDescriptor opened(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    {
        FileBatch abandoned;
        for (int i = 0; i < 3; ++i) {
            const std::span<const Byte> part = bytesOf(contents[i]);
            abandoned.add(opened.get(), folder, names[i], std::span(&part, 1), true);
        }
    }
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"link", "old", "pointed"}));
    EXPECT_EQ(readFileText(dir / "old"), "old contents");

    FileBatch batch;
    for (int i = 0; i < 3; ++i) {
        const std::span<const Byte> part = bytesOf(contents[i]);
        batch.add(opened.get(), folder, names[i], std::span(&part, 1), true);
    }
    EXPECT_FALSE(fs::exists(dir / "new"));
    batch.commit();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(readFileText(dir / names[i]), contents[i]) << names[i];
    EXPECT_FALSE(fs::is_symlink(dir / "link"));
    EXPECT_EQ(readFileText(dir / "pointed"), "pointed contents");
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"link", "new", "old", "pointed"}));

    FileBatch taken;
    const std::string again = "AGAIN";
    const std::span<const Byte> part = bytesOf(again);
    taken.add(opened.get(), folder, "old", std::span(&part, 1), false);
    try {
        taken.commit();
        ADD_FAILURE() << "a taken name was replaced";
    } catch (const FileWriteFailure& failure) {
        EXPECT_EQ(failure.path(), folder + "/old");
        EXPECT_EQ(failure.code(), std::errc::file_exists);
    }
    EXPECT_EQ(readFileText(dir / "old"), "REPLACED");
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

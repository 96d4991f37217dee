/*
 * Gathers the files under the paths a user gives and tells an image from an archive by its first
 * bytes. collectionFiles follows each given path and hands folders to collectFolder. collectFolder
 * recurses through subfolders, keeps regular files and links to files, and skips links to folders.
 * Unreadable paths and folders add a line to problems instead of throwing. The result is sorted
 * and each path kept once.
 */
#include "shelf/collection.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

void collectFolder(const fs::path& folder, std::vector<std::string>& files, std::vector<std::string>& problems) {
    std::error_code failed;
    fs::directory_iterator entries(folder, failed);
    if (failed) {
        problems.push_back(folder.string() + ": " + failed.message());
        return;
    }
    // Errors while advancing go to failed and are reported after the loop.
    for (; entries != fs::directory_iterator(); entries.increment(failed)) {
        const fs::directory_entry& entry = *entries;
        // An entry whose type can't be read is skipped silently.
        std::error_code unknown;
        if (entry.is_symlink(unknown)) {
            // A link to a file is read through; a link to a folder is not followed.
            if (entry.is_regular_file(unknown)) files.push_back(entry.path().string());
        } else if (entry.is_directory(unknown)) {
            collectFolder(entry.path(), files, problems);
        } else if (entry.is_regular_file(unknown)) {
            files.push_back(entry.path().string());
        }
    }
    if (failed) problems.push_back(folder.string() + ": " + failed.message());
}

}  // namespace

std::vector<std::string> collectionFiles(const std::vector<std::string>& paths, std::vector<std::string>& problems) {
    std::vector<std::string> files;
    for (const std::string& path : paths) {
        std::error_code failed;
        const fs::file_status status = fs::status(path, failed);
        // fs::status follows links, so a link given directly is taken as what it points to.
        if (failed || !fs::exists(status)) {
            problems.push_back(path + ": " + (failed ? failed.message() : std::string("No such file or directory")));
        } else if (fs::is_directory(status)) {
            collectFolder(path, files, problems);
        } else if (fs::is_regular_file(status)) {
            files.push_back(path);
        } else {
            problems.push_back(path + ": not a file or a folder");
        }
    }
    std::ranges::sort(files);
    // unique only removes adjacent copies, which is why the sort comes first. A file given both on
    // its own and under a given folder is then listed once.
    files.erase(std::unique(files.begin(), files.end()), files.end());
    return files;
}

FileKind kindOfFile(std::span<const Byte> firstBytes) {
    // The image magic includes its NUL terminator, 5 bytes, which matches kKindBytes.
    static constexpr Byte kImage[] = {'W', 'A', 'N', 'G', 0};
    static constexpr Byte kArchive[] = {'P', 'K', 3, 4};
    const auto startsWith = [&](std::span<const Byte> magic) {
        return firstBytes.size() >= magic.size() && std::memcmp(firstBytes.data(), magic.data(), magic.size()) == 0;
    };
    if (startsWith(kImage)) return FileKind::image;
    if (startsWith(kArchive)) return FileKind::archive;
    return FileKind::other;
}

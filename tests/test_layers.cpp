// The layers of the system point one way: a source file includes headers of
// its own layer and of the layers below it, never of a layer above. The
// directions are read from every quoted #include under src/.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>

#ifndef ZARN_SOURCE_DIR
#error "ZARN_SOURCE_DIR must name the source tree"
#endif

namespace fs = std::filesystem;

namespace {

// For each part of the tree (a folder, or a program's main), the header
// folders that its files may include. The longest part that holds a file
// decides.
const std::map<std::string, std::set<std::string>> kMayInclude = {
    {"src/support", {"support"}},
    {"src/disk", {"support", "disk"}},
    {"src/handlers", {"support", "disk", "handlers"}},
    {"src/analysis", {"support", "disk", "handlers", "analysis"}},
    {"src/compose", {"support", "disk", "handlers", "compose"}},
    {"src/shell", {"support", "disk", "handlers", "analysis", "shell"}},
    {"src/fs", {"support", "disk", "handlers", "analysis", "compose", "fs"}},
    {"src/site", {"support", "site"}},
    // A site shows each file as zarnfs exports it (compose's host files).
    {"src/shelf", {"support", "disk", "handlers", "analysis", "compose", "site", "shelf"}},
    {"src/main.cpp", {"shell"}},
    {"src/zarnfs_main.cpp", {"fs"}},
    {"src/zarnshelf_main.cpp", {"shelf"}},
};

std::string joined(const std::set<std::string>& folders) {
    std::string text;
    for (const std::string& folder : folders) text += (text.empty() ? "" : ", ") + folder;
    return text;
}

// The part of the tree that `file` (relative to the source tree) belongs to, or none.
const std::pair<const std::string, std::set<std::string>>* partOf(const std::string& file) {
    const std::pair<const std::string, std::set<std::string>>* found = nullptr;
    for (const auto& part : kMayInclude) {
        const bool inside = file == part.first || file.starts_with(part.first + "/");
        if (inside && (found == nullptr || part.first.size() > found->first.size())) found = &part;
    }
    return found;
}

}  // namespace

TEST(Layers, EveryIncludePointsToTheSameOrALowerLayer) {
    const fs::path root = ZARN_SOURCE_DIR;
    const std::regex include(R"(^\s*#\s*include\s*"([^"]*)\")");
    std::set<std::string> partsSeen;
    for (const char* top : {"src"}) {
        for (const auto& entry : fs::recursive_directory_iterator(root / top)) {
            const fs::path& path = entry.path();
            if (!entry.is_regular_file() || (path.extension() != ".h" && path.extension() != ".cpp")) continue;
            const std::string file = path.lexically_relative(root).generic_string();
            const auto* part = partOf(file);
            if (part == nullptr) {
                ADD_FAILURE() << file << ": belongs to no layer of the table";
                continue;
            }
            partsSeen.insert(part->first);
            std::ifstream text(path);
            std::string line;
            for (int number = 1; std::getline(text, line); ++number) {
                std::smatch match;
                if (!std::regex_search(line, match, include)) continue;
                const std::string header = match[1];
                const std::string folder = header.substr(0, header.find('/'));
                if (header.find('/') == std::string::npos || !part->second.contains(folder)) {
                    ADD_FAILURE() << file << ":" << number << ": includes \"" << header << "\", but " << part->first
                                  << " may include only " << joined(part->second);
                }
            }
        }
    }
    // Every row of the table is about files that exist.
    for (const auto& [part, folders] : kMayInclude) EXPECT_TRUE(partsSeen.contains(part)) << part;
}

// The library reports what it has to say to a sink its caller passes, and
// never prints: only the programs' own layers reach the output.
TEST(Layers, TheLibraryNeverPrints) {
    const fs::path root = ZARN_SOURCE_DIR;
    const std::regex printing(R"(#\s*include\s*"support/printer\.h"|\bout\(\)|\bconsole\(\)|std::(cout|cerr|clog)\b|\b(f?printf|puts|fputs|putchar)\s*\()");
    int filesRead = 0;
    for (const char* library : {"src/support", "src/disk", "src/handlers", "src/analysis", "src/compose", "src/site"}) {
        for (const auto& entry : fs::recursive_directory_iterator(root / library)) {
            const fs::path& path = entry.path();
            const std::string file = path.lexically_relative(root).generic_string();
            // The printer itself lives at the bottom, for the programs.
            if (!entry.is_regular_file() || file.starts_with("src/support/printer.")) continue;
            ++filesRead;
            std::ifstream text(path);
            std::string line;
            for (int number = 1; std::getline(text, line); ++number) {
                if (std::regex_search(line, printing)) ADD_FAILURE() << file << ":" << number << ": prints: " << line;
            }
        }
    }
    EXPECT_GT(filesRead, 50);
}


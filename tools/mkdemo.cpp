// Builds the demo image from the readable sources in a folder:
//   mkdemo <source folder> <output image>
// label.txt holds the label ("|" separates its lines). disk.txt names the
// files, one per line: platter (1 or 2), catalog name, kind, source file.
//   program  BASIC source, written as the lister shows it (keyword texts with
//            their blanks: "END " ends in a blank)
//   data     one logical record per line: "quoted" strings and numbers,
//            separated by commas
//   edit     text lines for a file of the EDIT editor
// Lines starting with "#" and empty lines of disk.txt and of data sources are
// skipped. Each platter gets a catalog; files follow its index in the order
// given, each with two free sectors after its control record.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "compose/CatalogBuilder.h"
#include "compose/DataFileBuilder.h"
#include "compose/EditFileBuilder.h"
#include "compose/FileLayout.h"
#include "compose/ImageBuilder.h"
#include "disk/textutil.h"

namespace fs = std::filesystem;

namespace {

constexpr int kPlatters = 2;
constexpr int kSectorsPerPlatter = 1024;
constexpr int kFreeSectorsPerFile = 2;
// Platter 1 carries an old-style index, platter 2 a new-style one.
constexpr IndexStyle kIndexStyle[kPlatters] = {IndexStyle::Old, IndexStyle::New};
constexpr int kIndexSectors[kPlatters] = {4, 2};

struct DemoFile {
    int platter = 0;  // 0-based
    std::string name;
    std::string kind;
    fs::path source;
};

// A source that cannot be laid out, with the place it was found.
class DemoSourceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

[[noreturn]] void fail(const std::string& where, const std::string& why) {
    throw DemoSourceError(where + ": " + why);
}

// The whole of a source file; one that cannot be read stops the build.
std::string readSource(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) fail(path.string(), "cannot be read");
    return std::string(std::istreambuf_iterator<char>(file), {});
}

std::vector<std::string> textLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

bool skipped(std::string_view line) {
    const std::size_t first = line.find_first_not_of(" \t");
    return first == std::string_view::npos || line[first] == '#';
}

std::string latin1(const std::string& utf8, const std::string& where) {
    const std::optional<std::string> bytes = utf8ToLatin1(utf8);
    if (!bytes) fail(where, "only Latin-1 characters can stand on the disk");
    return *bytes;
}

std::string readLabel(const fs::path& folder) {
    std::string text = readSource(folder / "label.txt");
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    for (char& c : text) {
        if (c == '|') c = '\n';
    }
    return text;
}

std::vector<DemoFile> readFileList(const fs::path& folder) {
    std::vector<DemoFile> files;
    const std::vector<std::string> lines = textLines(readSource(folder / "disk.txt"));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (skipped(lines[i])) continue;
        const std::string where = "disk.txt:" + std::to_string(i + 1);
        std::istringstream words(lines[i]);
        DemoFile file;
        std::string source;
        if (!(words >> file.platter >> file.name >> file.kind >> source)) {
            fail(where, "expected: platter name kind source");
        }
        if (file.platter < 1 || file.platter > kPlatters) fail(where, "no such platter");
        --file.platter;
        file.source = folder / source;
        files.push_back(std::move(file));
    }
    return files;
}

// The sectors of a data file: each line one logical record, then the
// end-of-data marker.
std::vector<Sector> dataFile(const fs::path& source) {
    DataFileBuilder data;
    const std::vector<std::string> lines = textLines(readSource(source));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (skipped(lines[i])) continue;
        const std::string where = source.filename().string() + ":" + std::to_string(i + 1);
        const std::string line = latin1(lines[i], where);
        std::size_t pos = 0;
        while (pos < line.size()) {
            pos = line.find_first_not_of(' ', pos);
            if (pos == std::string::npos) break;
            std::size_t next = 0;
            if (line[pos] == '"') {
                const std::size_t close = line.find('"', pos + 1);
                if (close == std::string::npos) fail(where, "a string has no closing quote");
                data.string(std::string_view(line).substr(pos + 1, close - pos - 1));
                next = line.find_first_not_of(' ', close + 1);
            } else {
                const std::size_t comma = line.find(',', pos);
                std::string number = line.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
                number = rstripWhitespace(number);
                try {
                    data.number(number);
                } catch (const std::exception& refused) {
                    fail(where, "not a number: " + number + " (" + refused.what() + ")");
                }
                next = comma;
            }
            if (next == std::string::npos) break;
            if (line[next] != ',') fail(where, "values are separated by commas");
            pos = next + 1;
        }
        data.endRecord();
    }
    data.endOfData();
    return data.sectors();
}

std::vector<Sector> editFile(const std::string& name, const fs::path& source) {
    EditFileBuilder edit = EditFileBuilder::type1(name);
    const std::vector<std::string> lines = textLines(readSource(source));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        edit.line(latin1(lines[i], source.filename().string() + ":" + std::to_string(i + 1)));
    }
    return edit.sectors();
}

void layOut(ImageBuilder& image, const std::vector<DemoFile>& files) {
    for (int platter = 0; platter < kPlatters; ++platter) {
        CatalogBuilder catalog(image, platter);
        const int last = kSectorsPerPlatter - 1;
        catalog.header(kIndexStyle[platter], kIndexSectors[platter], kIndexSectors[platter] - 1, last);
        FileLayout layout(catalog);
        int next = kIndexSectors[platter];
        for (const DemoFile& file : files) {
            if (file.platter != platter) continue;
            const std::string where = file.source.filename().string();
            try {
                int end = 0;
                if (file.kind == "program") {
                    end = layout.program(file.name, readSource(file.source), next, kFreeSectorsPerFile);
                } else if (file.kind == "data") {
                    end = layout.file(file.name, FileType::Data, dataFile(file.source), next, kFreeSectorsPerFile);
                } else if (file.kind == "edit") {
                    end = layout.file(file.name, FileType::Data, editFile(file.name, file.source), next,
                                      kFreeSectorsPerFile);
                } else {
                    fail(where, "unknown kind " + file.kind);
                }
                next = end + 1;
            } catch (const DemoSourceError&) {
                throw;
            } catch (const std::exception& refused) {
                fail(where, refused.what());
            }
        }
        catalog.header(kIndexStyle[platter], kIndexSectors[platter], next - 1, last);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: mkdemo <source folder> <output image>\n";
        return 2;
    }
    const fs::path folder = argv[1];
    try {
        ImageBuilder image(kPlatters, kSectorsPerPlatter);
        image.label(readLabel(folder)).mediaType(3);
        layOut(image, readFileList(folder));
        image.writeTo(argv[2]);
    } catch (const std::exception& failure) {
        std::cerr << "mkdemo: " << failure.what() << "\n";
        return 1;
    }
    return 0;
}

// Builds the demo image from the readable sources in a folder:
//   mkdemo <source folder> <output image>
// label.txt holds the label ("|" separates its lines).
#include <filesystem>
#include <iostream>
#include <string>

#include "fixture/ImageBuilder.h"

namespace fs = std::filesystem;

namespace {

std::string readLabel(const fs::path& folder) {
    std::string text = readFileText(folder / "label.txt");
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    for (char& c : text) {
        if (c == '|') c = '\n';
    }
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: mkdemo <source folder> <output image>\n";
        return 2;
    }
    const fs::path folder = argv[1];
    ImageBuilder image(2, 1024);
    image.label(readLabel(folder)).mediaType(3);
    image.writeTo(argv[2]);
    return 0;
}

// zarnshelf: a whole collection of Zarn images at once.
#include <string>
#include <vector>

#include "shelf/zarnshelf.h"

int main(int argc, char** argv) { return zarnshelfMain(std::vector<std::string>(argv, argv + argc)); }

// zarnfs: create Zarn disk images and move files between host and disk.
#include <string>
#include <vector>

#include "fs/zarnfs.h"

int main(int argc, char** argv) { return zarnfsMain(std::vector<std::string>(argv, argv + argc)); }

// The image's metadata as the `meta` command reports it.
#pragma once

#include <string>
#include <vector>

class ZarnDisk;

// The file name, write protection, platters, sectors per platter and media
// type, each after a field of 16 characters and a blank; the line "label:"
// in its field; then each line of the label after five blanks.
std::vector<std::string> metadataReport(const ZarnDisk& image);

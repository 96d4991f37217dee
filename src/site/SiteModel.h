// What a published collection shows, as plain data: each image with its
// metadata, each platter with its catalog listing, each cataloged file with
// its listings, its hexadecimal dump, its check's messages and its bytes for
// download. The texts are given as the programs show them; the site lays them
// out and never works them out again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using TextLines = std::vector<std::string>;

// What a file's content is, as the file check found it.
enum class SiteFormat { program, data, edit, unknown };

// Another copy or version of a file, elsewhere in the collection.
struct SiteRelative {
    std::string imagePath;
    int platter = 1;         // from 1
    std::string nameBytes;   // the catalog name's bytes (Latin-1), trailing blanks removed
    std::string relation;    // how it relates, as a short text ("same text", "version, 92% alike")
    // The folder of its image's pages (imageFolderName of imagePath), when
    // the maker knows it: found once per image, not once per link to it.
    std::string folder;
};

// A page shows this many relatives of a file, and counts the rest.
inline constexpr std::size_t kRelativesShown = 20;

// The relatives of a file that its page shows, and how many there are.
struct SiteRelatives {
    std::vector<SiteRelative> shown;
    std::size_t count = 0;
};

// A file offered for download: its bytes and the name a browser saves it under.
struct SiteDownload {
    std::string fileName;  // a host file name, as the exporting program names it
    std::string bytes;
};

struct SiteFile {
    std::string nameBytes;  // the catalog name's bytes (Latin-1), trailing blanks removed
    std::string name;       // UTF-8, as the catalog listing shows it
    std::string catalogLine;  // the line of the catalog listing, name first
    SiteFormat format = SiteFormat::unknown;
    bool scratched = false;
    bool bad = false;  // the file check found a problem
    // The listing (`list`): a program's lines, a data file's values, an EDIT
    // file's text; none when the file can't be listed.
    std::optional<TextLines> listing;
    // The pretty listing (`listd`), for programs.
    std::optional<TextLines> prettyListing;
    // What was said while listing (why there is no listing, or what a lister
    // could not read).
    TextLines listingMessages;
    // The hexadecimal dump as `dump` prints it, each line ended by a line
    // feed; or the line that says why there is none.
    std::string dump;
    TextLines checkMessages;  // the file check's lines
    std::optional<SiteDownload> text;  // as host text (.bas, .csv, .txt)
    std::optional<SiteDownload> raw;   // the used sectors as they are
    TextLines downloadMessages;        // why a download is missing
    std::vector<SiteRelative> relatives;  // the first kRelativesShown of them
    std::size_t relativesCount = 0;       // all of them
};

struct SitePlatter {
    int number = 1;  // from 1
    bool hasCatalog = false;
    std::string indexStyle;  // "old", "new", "tribyte"; empty without a catalog
    // The catalog listing's lines before the file lines; or, where there is no
    // listing, the lines that say why.
    TextLines catalogHeader;
    std::vector<SiteFile> files;  // in the listing's order
    bool problems = false;
    TextLines checkMessages;  // the check's lines for the platter
};

struct SiteImage {
    std::string path;  // as found under the path the user gave
    std::optional<std::string> error;  // why the image could not be read
    std::uint64_t bytes = 0;
    std::string sha256;
    TextLines meta;  // the metadata report
    std::string media;
    std::string label;  // its lines joined by line feeds
    int sectorsPerPlatter = 0;
    bool writeProtected = false;
    bool problems = false;  // a check found a problem
    std::vector<SitePlatter> platters;
};

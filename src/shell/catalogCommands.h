// The catalog listing (`cat`) and the index-style command (`index`).
#pragma once

#include <string>
#include <vector>

#include "analysis/catalogListing.h"
#include "handlers/zarnHandler_base.h"
#include "shell/commands.h"

// Prints the catalog listing of one platter (0-based): the header, and one
// line per file that the wildcards select, annotated by the file check. With
// `html` each file name is a link to the web page that lists the file.
void catalog(ZarnDisk& image, int platter, const CatalogSort& sort, const std::vector<std::string>& wildcards,
             bool html, std::span<ZarnHandler_base* const> handlers);

class cmdCatalog : public cmdTemplate {
public:
    std::string name() const override { return "cat|catalog|dir|ls"; }
    std::string shortHelp() const override { return "display all or selected files on the disk"; }
    std::string longHelp() const override;
    bool needsCatalog() const override { return true; }
    void doCommand(ZarnDisk& image, const Platters& platters, const Args& args) override;
};

class cmdIndex : public cmdTemplate {
public:
    std::string name() const override { return "index"; }
    std::string shortHelp() const override { return "display or change the catalog index type"; }
    std::string longHelp() const override;
    bool needsCatalog() const override { return true; }
    void doCommand(ZarnDisk& image, const Platters& platters, const Args& args) override;
};

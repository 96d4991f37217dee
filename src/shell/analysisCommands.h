// The commands that run the disk analysis: `check`, `scan` and `compare`.
// None of them changes the image.
#pragma once

#include <string>

#include "shell/commands.h"

// Needs the catalog, since it checks the catalog together with the file data.
class cmdCheck : public cmdTemplate {
public:
    std::string name() const override { return "check"; }
    std::string shortHelp() const override { return "check the disk data structures for consistency"; }
    std::string longHelp() const override;
    bool needsCatalog() const override { return true; }
    void doCommand(ZarnDisk& image, const Platters& platters, const Args& args) override;
};

// Does not override needsCatalog, because the scan identifies programs from sector contents
// without the catalog.
class cmdScan : public cmdTemplate {
public:
    std::string name() const override { return "scan"; }
    std::string shortHelp() const override { return "scan the disk and identify whole or partial program files"; }
    std::string longHelp() const override;
    void doCommand(ZarnDisk& image, const Platters& platters, const Args& args) override;
};

// Needs the catalog of both sides, so it can match files by name across platters or images.
class cmdCompare : public cmdTemplate {
public:
    std::string name() const override { return "compare"; }
    std::string shortHelp() const override { return "Compare two disks or selected files on two disks"; }
    std::string longHelp() const override;
    bool needsCatalog() const override { return true; }
    void doCommand(ZarnDisk& image, const Platters& platters, const Args& args) override;
};

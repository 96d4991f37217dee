// The commands that work on the image as a whole: its metadata, label and
// write protection, the shell's default platter, and saving the image.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/commands.h"

// Prints the header's metadata and the label, as the `meta` command shows them.
void reportMetadata(const ZarnDisk& image);


// Saves the image to `fileName`, or to its own file name when none is given
// (saveImage), and tells in one line why it wasn't saved. Returns true when
// the image was written.
bool saveAndReport(ZarnDisk& image, const std::optional<std::string>& fileName);

class cmdMeta : public cmdTemplate {
public:
    std::string name() const override { return "meta"; }
    std::string shortHelp() const override { return "report virtual disk metadata"; }
    std::string longHelp() const override;
    void doCommand(ZarnDisk& image, const Platters& platters, const Args& args) override;
};

class cmdLabel : public cmdTemplate {
public:
    std::string name() const override { return "label"; }
    std::string shortHelp() const override { return "report or set the disk label"; }
    std::string longHelp() const override;
    void doCommand(ZarnDisk& image, const Platters& platters, const Args& args) override;
};

class cmdSave : public cmdTemplate {
public:
    std::string name() const override { return "save"; }
    std::string shortHelp() const override { return "write the in-memory disk image back to disk"; }
    std::string longHelp() const override;
    void doCommand(ZarnDisk& image, const Platters& platters, const Args& args) override;
};

class cmdWriteProtect : public cmdTemplate {
public:
    std::string name() const override { return "wp"; }
    std::string shortHelp() const override { return "set or clear the write protect status of the virtual disk"; }
    std::string longHelp() const override;
    void doCommand(ZarnDisk& image, const Platters& platters, const Args& args) override;
};

class cmdPlatter : public cmdTemplate {
public:
    std::string name() const override { return "platter"; }
    std::string shortHelp() const override { return "supply the default if a platter number isn't specified"; }
    std::string longHelp() const override;
    void doCommand(ZarnDisk& image, const Platters& platters, const Args& args) override;
};

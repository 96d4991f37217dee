/*
 * Implements the whole-image commands `meta`, `label`, `save`, `wp` and `platter`, each checking
 * its argument count before touching the image or the session. saveAndReport also serves the
 * one-shot save. It writes through saveImage, prints the failure message, and clears any pending
 * interrupt once the write has succeeded. `platter` stores a zero-based index in the session,
 * while users see and type one-based numbers.
 */
#include "shell/metaCommands.h"

#include "disk/imageSave.h"
#include "disk/metadataReport.h"
#include "support/interrupt.h"
#include "support/printer.h"
#include "support/textutil.h"
#include "disk/zarnlib.h"
#include "shell/Session.h"

namespace {

// Each line of the label after five blanks, without its trailing white space.
void printLabel(const ZarnDisk& image) {
    for (const std::string& line : image.labelLines()) out().line("     " + line);
}

}  // namespace

void reportMetadata(const ZarnDisk& image) {
    for (const std::string& line : metadataReport(image)) out().line(line);
}

bool saveAndReport(ZarnDisk& image, const std::optional<std::string>& fileName, Printer& errors,
                   const FileLock* held) {
    // held, when not null, is the lock the caller already has on the image file, and it is handed
    // to saveImage as is.
    const SaveResult saved = saveImage(image, fileName, held);
    if (!saved) {
        errors.line(saved.message);
        return false;
    }
    // The save is complete: an interrupt that came during its final step has
    // nothing left to abandon.
    interrupt::clear();
    return true;
}

std::string cmdMeta::longHelp() const { return "meta\n    Prints .zarn metadata"; }

void cmdMeta::doCommand(ZarnDisk& image, const Platters&, const Args& args) {
    // Any argument is refused before the metadata is printed.
    if (!args.empty()) {
        refuse("This command takes no arguments");
        return;
    }
    reportMetadata(image);
}

std::string cmdLabel::longHelp() const {
    return "label \"string of words|second line\"\n"
           "    Sets the .zarn label metadata, using \"|\" as a line separator.\n"
           "    Issuing \"label\" with no arguments reports the existing label.";
}

void cmdLabel::doCommand(ZarnDisk& image, const Platters&, const Args& args) {
    if (args.empty()) {
        printLabel(image);
    } else if (args.size() == 1) {
        // setLabel returns false when a character is outside Latin-1, and the refusal says the
        // label was left unchanged.
        if (!image.setLabel(args.front())) {
            refuse("Label not changed: the label can hold only Latin-1 characters");
        }
    } else {
        refuse("This command takes zero or one argument (typically a quoted string)");
    }
}

std::string cmdSave::longHelp() const {
    return "save [<filename>]\n"
           "    Commands which change the zarn disk state only change the in-memory\n"
           "    representation of the disk.  To make the changes permanent, the save\n"
           "    command is used to write the virtual disk image back out the real disk.\n"
           "    Without any argument, \"save\" writes the updated image back to the same\n"
           "    file that was the source of the disk image.  Optionally, a filename can\n"
           "    be specified, and the disk image will be written there instead.";
}

void cmdSave::doCommand(ZarnDisk& image, const Platters&, const Args& args) {
    // More than one argument is refused, and the usage is printed where errors go.
    if (args.size() >= 2) {
        refuse("This command takes takes at most one argument");
        OutputRedirect toErrors(session().errors());
        cmdUsage(session());
        return;
    }
    // No argument passes nullopt, which saves to the image's own file; one argument names another
    // file to write instead.
    if (!saveAndReport(image, args.empty() ? std::nullopt : std::optional<std::string>(args.front()),
                       session().errors())) {
        session().couldNot();
    }
}

std::string cmdWriteProtect::longHelp() const {
    return "wp [on | off]\n"
           "    \"on\" sets the write protect status of the disk image\n"
           "    \"off\" clears the write protect status of the disk image\n"
           "    if no argument is supplied, the current status is returned";
}

void cmdWriteProtect::doCommand(ZarnDisk& image, const Platters&, const Args& args) {
    if (args.empty()) {
        // The stored value is an int, and any nonzero value reads as on.
        out().line(image.getWriteProtect() != 0 ? "write protect is on" : "write protect is off");
        return;
    }
    // Only the exact lowercase words "on" and "off" are accepted.
    if (args.size() > 1 || (args.front() != "on" && args.front() != "off")) {
        rejectArguments();
        return;
    }
    const int requested = args.front() == "on" ? 1 : 0;
    // Setting the value already held leaves the image clean.
    if (image.getWriteProtect() != requested) image.setWriteProtect(requested == 1);
}

std::string cmdPlatter::longHelp() const {
    return "platter [<integer>]\n"
           "    For multiplatter disks, most commands need to specify which platter\n"
           "    to operate on.  The platter can be specified for each command, but\n"
           "    if one isn't given, the value set by this command will be used.\n"
           "    If no argument is supplied, the current status is returned.\n"
           "    The initial default platter value is 1.";
}

void cmdPlatter::doCommand(ZarnDisk& image, const Platters&, const Args& args) {
    if (args.empty()) {
        // The session keeps a zero-based index and shows it one-based: index 0 prints as platter
        // 1.
        out().line(sfmt("default platter value is %d", session().default_platter + 1));
        return;
    }
    // Two or more words and a non-decimal word are rejected alike.
    const std::optional<int> value = args.size() == 1 ? decimalValue(args.front()) : std::nullopt;
    if (!value) {
        rejectArguments();
        return;
    }
    // On a two-platter disk, 1 and 2 are accepted and stored as 0 and 1, while 3 is refused with
    // the platter count.
    if (*value < 1 || *value > image.numPlatters()) {
        refuse(sfmt("Ignored: disk has %d platters", image.numPlatters()));
        return;
    }
    session().default_platter = *value - 1;
}

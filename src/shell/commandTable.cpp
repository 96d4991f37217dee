// The one table of the shell's commands, in their fixed order of registration.
#include "shell/analysisCommands.h"
#include "shell/catalogCommands.h"
#include "shell/commands.h"
#include "shell/listCommands.h"
#include "shell/metaCommands.h"

// The static flag makes a second call return at once, so the same commands are never entered twice
// and registerCmd's duplicate check cannot end the program on a repeated call.
void registerAllCommands() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    // The order fixes only the order in which the objects are owned; the help listing follows the
    // sorted maps, and a name clash between any two of these ends the program here.
    registerCmd(std::make_unique<cmdCatalog>());
    registerCmd(std::make_unique<cmdCheck>());
    registerCmd(std::make_unique<cmdScan>());
    registerCmd(std::make_unique<cmdCompare>());
    registerCmd(std::make_unique<cmdDump>());
    registerCmd(std::make_unique<cmdExit>());
    registerCmd(std::make_unique<cmdHelp>());
    registerCmd(std::make_unique<cmdIndex>());
    registerCmd(std::make_unique<cmdList>());
    registerCmd(std::make_unique<cmdListD>());
    registerCmd(std::make_unique<cmdMeta>());
    registerCmd(std::make_unique<cmdLabel>());
    registerCmd(std::make_unique<cmdSave>());
    registerCmd(std::make_unique<cmdWriteProtect>());
    registerCmd(std::make_unique<cmdPlatter>());
}

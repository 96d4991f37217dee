// The one table of the shell's commands, in their fixed order of registration.
#include "shell/commands.h"

void registerAllCommands() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    registerCmd(std::make_unique<cmdExit>());
    registerCmd(std::make_unique<cmdHelp>());
}

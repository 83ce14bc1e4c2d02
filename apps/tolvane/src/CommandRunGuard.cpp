/*
 * Brackets a command's run with BeginCommand and EndCommand; null does neither.
 */
#include "CommandRunGuard.h"

#include "CCAMCommand.h"

CommandRunGuard::CommandRunGuard(CCAMCommand* command) : command(command) {
  if (command) command->BeginCommand();
}

CommandRunGuard::~CommandRunGuard() {
  if (command) command->EndCommand();
}

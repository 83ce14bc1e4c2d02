#pragma once
// Scope guard of a command's Run: begins the command on construction and ends
// it on destruction, so an exception cannot leave it marked running.

class CCAMCommand;

class CommandRunGuard {
public:
  explicit CommandRunGuard(CCAMCommand* command);
  ~CommandRunGuard();
  CommandRunGuard(const CommandRunGuard&) = delete;
  CommandRunGuard& operator=(const CommandRunGuard&) = delete;

private:
  CCAMCommand* command;
};

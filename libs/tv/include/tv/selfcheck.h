#pragma once
// Start-up self-checks: each check is a static object of a class derived from
// tv::CTest, which registers itself when constructed. The application runs
// them all once through tv::CTest::RunAll early in its start-up.

#include <string>

namespace tv {

class CTest {
public:
  // Copies the name and appends the check to the end of the registry.
  explicit CTest(const char* name);
  // Removes the first registry entry that is this check, if any.
  virtual ~CTest();
  CTest(const CTest&) = delete;
  CTest& operator=(const CTest&) = delete;

  const char* GetName() const { return name.c_str(); }

  // Performs the check; true when it passed. A failed expectation is reported
  // through TV_ASSERT, which names the expectation, file and line.
  virtual bool Run() = 0;

  // Runs every registered check in registration order, even after a failure;
  // true when all passed.
  static bool RunAll();

  // Number of registered checks.
  static int Count();

protected:
  std::string name;
};

}  // namespace tv

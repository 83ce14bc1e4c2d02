#include "tv/selfcheck.h"

#include <algorithm>
#include <exception>
#include <iostream>
#include <vector>

namespace tv {

namespace {

// The registry, in registration order. Made on first use, so checks in any
// source file can register during static initialisation; it does not own them.
std::vector<CTest*>& registry() {
  static std::vector<CTest*> tests;
  return tests;
}

}  // namespace

CTest::CTest(const char* testName) : name(testName != nullptr ? testName : "") { registry().push_back(this); }

CTest::~CTest() {
  auto& tests = registry();
  auto it = std::find(tests.begin(), tests.end(), this);
  if (it != tests.end()) tests.erase(it);
}

bool CTest::RunAll() {
  bool result = true;
  // Walk the live registry by position, so a check that registers another
  // one while running never leaves a stale pointer behind.
  for (size_t i = 0; i < registry().size(); ++i) {
    CTest* test = registry()[i];
    bool passed = false;
    try {
      passed = test->Run();
    } catch (const std::exception& e) {
      // A failed expectation arrives here as the assertion naming it; report
      // it and go on with the next check.
      std::cerr << "Self-check \"" << test->GetName() << "\" failed: " << e.what() << std::endl;
    }
    result = result && passed;
  }
  return result;
}

int CTest::Count() { return static_cast<int>(registry().size()); }

}  // namespace tv

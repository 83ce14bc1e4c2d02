#pragma once
// The library's exception: a message a user can read, also reachable through what().

#include <exception>
#include <string>

namespace tv {

class Exception : public std::exception {
public:
  explicit Exception(std::string message) : m_message(std::move(message)) {}
  const char* what() const noexcept override { return m_message.c_str(); }
  const std::string& GetMessage() const noexcept { return m_message; }

private:
  std::string m_message;
};

// Builds the text of a failed assertion: its condition and where it stands.
std::string assertionMessage(const char* condition, const char* file, int line);

}  // namespace tv

// Always-on assertion (release builds keep it): throws tv::Exception naming the
// condition and the source file.
#define TV_ASSERT(cond)                                                     \
  do {                                                                      \
    if (!(cond)) throw ::tv::Exception(::tv::assertionMessage(#cond, __FILE__, __LINE__)); \
  } while (0)

#pragma once
// The names (#12 = ...) a STEP file gives its entities, checked before the
// kernel reads the file.
//
// The kernel's reader resolves references through a map from names to
// entities; a name given twice sends it to a second pass that reads arrays
// it never filled (it then hangs or reads far outside them, depending on
// what the memory held before), and a name beyond its integers wraps round
// to another name or to one of its own markers, which makes it read and
// write outside its tables. Such a file is refused before the kernel sees
// it. Names are found as the kernel's scanner finds them: outside comments
// and texts, a '#' with digits followed by '=' (spaces or tabs between),
// and nothing after the END-ISO line.
#include <string>

namespace step_read {

// What is wrong with the names of the file's entities, in words for the log
// ("entity #12 is defined twice, on lines 24 and 31"); empty when nothing is
// (or the file could not be read: the kernel then says so).
std::string entityNameFault(const std::string& path);

// The same for a file's text.
std::string entityNameFaultInText(const std::string& text);

}  // namespace step_read

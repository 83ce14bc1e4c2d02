#pragma once
// The names (#12 = ...) a STEP file gives its entities, how deep its
// parentheses nest, how long its lists are and whether its numbers are
// finite, checked before the kernel reads the file.
//
// The kernel's reader resolves references through a map from names to
// entities; a name given twice sends it to a second pass that reads arrays
// it never filled (it then hangs or reads far outside them, depending on
// what the memory held before), and a name beyond its integers wraps round
// to another name or to one of its own markers, which makes it read and
// write outside its tables. Such a file is refused before the kernel sees
// it. Names are found as the kernel's scanner finds them, token by token by
// its own rules (each the longest it can take): outside comments and texts,
// a '#' with digits followed by '=' (spaces or tabs between), nothing after
// an END-ISO word that begins a token, and nothing after ENDSTEP; on its
// line. A comment ends at the first "*/"; a text ends at an apostrophe
// followed, past any spaces, line ends and double quotes, by ',' or ')'.
#include <cstddef>
#include <string>
#include <vector>

namespace step_read {

// The kernel's reader recurses for each parenthesis a value nests in (128
// bytes of stack a level in the release build: 7.7 MB at kDeepestNesting),
// on the reading's own stack of kReadingStack bytes: a file whose
// parentheses nest deeper than kDeepestNesting (real files nest a few deep)
// is refused before the kernel reads it, so that the reading never runs off
// that stack. Run off a stack, the reading may fault inside the allocator,
// after which nothing on that thread can go on.
constexpr size_t kDeepestNesting = 60000;
constexpr size_t kReadingStack = size_t(16) << 20;

// The kernel's reader takes time growing with the square of the items of one
// list (6 s for a list of 100,000 numbers, ten times as much for as many
// references; the longest list of the 6,227 models of a library of electronic
// parts holds 7,262 items): a file with a list longer than kLongestList is
// refused before the kernel reads it.
constexpr size_t kLongestList = 30000;

// The kernel's reader also takes time growing with the square of the items of
// each list and of the parts of each complex entity ("#5 = ( A() B() ... )"),
// whatever their number below kLongestList: about 6e-10 s for each item
// squared on today's cores (twice that with the kernel's check of what it
// read), eight times as much again for each reference in a list squared, and
// forty times as much for each part of a complex entity squared. The scan
// adds this work up, in those units, and refuses a file whose work goes past
// kReadingWorkBase and kReadingWorkPerByte for each byte of the file, so that
// a file is read or refused in time about proportional to its size (a few
// seconds past the reading itself for 2 MB). The bounds lie far above what
// real parts reach: of the 6,227 models of a library of electronic parts, the
// most work is 2.1e9 (an 8.7 MB file), the most for each byte 245 (see
// readingWorkInText).
constexpr double kReferenceWeight = 8, kComplexPartWeight = 40;
constexpr double kReadingWorkBase = 2e9, kReadingWorkPerByte = 500;

// The kernel reads a number past what a double holds as infinite, and a word
// that stands as a value (NAN, INF...) as a number through the C library,
// not a number or infinite; its geometry then loops without end on such a
// value (trimming a curve at it). A file with either is refused before the
// kernel reads it.

// The kernel follows the references between entities as it checks and
// transfers them, some of them in loops that neither end nor grow the stack
// (a shell oriented as a shell that is itself), others in a recursion that
// runs for as long as the stack lasts: a file whose references lead from an
// entity back to itself is refused before the kernel reads it. Real parts
// never do (their references run from an entity to the entities it is made of).

// What is wrong with the names of the file's entities, with how deep its
// parentheses nest, with how long its lists are, or with its numbers, with
// the work its lists and complex entities make the reader, or with the
// references among its entities, in
// words for the log ("entity #12 is defined twice, on lines 24 and 31");
// empty when nothing is (or the file could not be read: the kernel then says
// so). How deep they nest goes to `depth` when given.
std::string scanFault(const std::string& path, size_t* depth = nullptr);

// The same for a file's text.
std::string scanFaultInText(const std::string& text, size_t* depth = nullptr);

// The work the kernel's reader does on a file's text beyond its length (in
// the units above), for measuring real files against its bounds.
double readingWorkInText(const std::string& text);

// How deep the parentheses of a file's text nest, outside comments and texts,
// as the kernel's scanner reads them (an unmatched ')' closes nothing): the
// deepest, the line where it is first reached (from 1), and the entity whose
// name came last before it (0 for none).
struct Nesting {
  size_t depth = 0;
  int line = 0;
  long long entity = 0;
};
Nesting nestingInText(const std::string& text);

// The names the kernel's scanner finds in a file's text, in the file's order,
// with the line each stands on (from 1) and where its '#' and digits stand
// in the text; a number past what 64 bits hold is kept as LLONG_MAX / 16.
struct EntityName {
  long long number = 0;
  int line = 0;
  size_t at = 0, length = 0;
};
std::vector<EntityName> entityNamesInText(const std::string& text);

// How many bytes of byte-order mark (UTF-8) the file's text begins with: the
// kernel is handed the text after them.
size_t byteOrderMarkLength(const std::string& text);
size_t byteOrderMarkLengthOfFile(const std::string& path);

}  // namespace step_read

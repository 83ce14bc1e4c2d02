#pragma once
// General entities declared inside an SVG file (`<!ENTITY st0 "fill:none;">`,
// as some editors write styles), expanded where they are used, outside
// comments, CDATA sections and processing instructions. Entities from outside
// the file and parameter entities are never read. The expansion is bounded:
// a file whose entities grow it far beyond its own size (nested entities built
// to exhaust memory) or that refer to themselves is refused.

#include <optional>
#include <string>
#include <vector>

// The text with its declared entities expanded; null when it declares none.
// Throws tv::Exception for entities that expand beyond bounds or refer to
// themselves.
std::optional<std::string> expandSvgEntities(const std::string& text);

// Entities the text refers to (outside comments, CDATA sections and processing
// instructions) without declaring them, other than XML's own five: the names,
// in order. XML readers refuse such a file; the reader keeps the reference as
// written.
std::vector<std::string> undeclaredSvgEntities(const std::string& text);

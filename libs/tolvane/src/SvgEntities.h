#pragma once
// General entities declared inside an SVG file (`<!ENTITY st0 "fill:none;">`,
// as some editors write styles), expanded where they are used, outside
// comments, CDATA sections and processing instructions. Entities from outside
// the file and parameter entities are never read. The expansion is bounded:
// a file whose entities grow it far beyond its own size (nested entities built
// to exhaust memory) or that refer to themselves is refused.

#include <optional>
#include <string>

// The text with its declared entities expanded; null when it declares none.
// Throws tv::Exception for entities that expand beyond bounds or refer to
// themselves.
std::optional<std::string> expandSvgEntities(const std::string& text);

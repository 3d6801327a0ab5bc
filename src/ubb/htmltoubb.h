#pragma once

#include <QString>

namespace qx::ubb {

// HTML to UBB for forum-type targets: a fixed sequence of caseless regular
// expression replacements, then a nesting-aware walk over b, strong, i, em, u,
// strike, a, font, blockquote, div, p and span, and finally every remaining
// tag is dropped and the common entities are decoded.
//
// A pure function: no state, safe to call from any thread. A text of at most
// two characters, or without "<", comes back unchanged. Hostile input (deep
// nesting, unbalanced tags, several megabytes) is handled without recursion
// and in bounded time; a replacement step whose pattern runs into its match
// limit leaves the rest of the text for that step as it was.
QString Convert(const QString& html);

} // namespace qx::ubb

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

// UBB text with every address tag made harmless: the argument of "[url=...]",
// "[email=...]", "[img=...]" and the like, and the content of "[url]...[/url]",
// "[img]...[/img]", "[flash]...[/flash]" and the like, when IsAllowedUrl
// refuses it. A refused argument becomes "#", a refused content is removed;
// the brackets stay, so nothing removed lets the text around it form a new
// tag. Linear in the text; the result disarms to itself.
QString DisarmAddresses(const QString& ubb);

} // namespace qx::ubb

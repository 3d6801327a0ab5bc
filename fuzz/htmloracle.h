#pragma once
// An independent judge of cleaned HTML: the text is parsed by a real HTML5
// parser (Gumbo, the tree a browser builds) and the tree is searched for
// anything that could run, load code, submit, or lay itself over the page.
// Used by the sanitiser's fuzz target and by the tests of everything that
// posts cleaned HTML; it shares no code with the sanitiser.

#include <QString>

namespace qx::fuzz {

// What is wrong with the HTML, or "" when nothing is:
// - an element script, style, iframe, frame, frameset, object, embed, applet,
//   form, input, button, select, textarea, base, meta, link, noscript,
//   template, title, xmp, plaintext, noembed, noframes, or any SVG or MathML
//   element;
// - an attribute on...;
// - an href, src, action, formaction, srcset (each candidate), xlink:href,
//   background, poster, data, codebase, cite, longdesc or ping whose scheme,
//   once the parser has decoded references and the blanks and controls a
//   browser ignores are gone, is not http, https, ftp or mailto (no scheme,
//   a relative address, is fine);
// - a style that positions (position, z-index) or hides (display:none,
//   visibility:hidden), runs (expression, behavior, -moz-binding, a
//   javascript: or vbscript: address), imports, or holds a CSS escape;
// - a target without rel="noopener".
QString HtmlDanger(const QString& html);

} // namespace qx::fuzz

#pragma once

// Cleaning of collected HTML before it is published. Source sites are
// hostile: whatever is cut out of their pages may carry script that would run
// for every visitor of the target site. The sanitiser keeps ordinary article
// markup and removes what can run or navigate on its own.
//
// Usage: SanitizeHtml(value) on each value before it is posted; IsAllowedUrl
// wherever an address from a page becomes a link or an image source. Pure
// functions, safe on any thread; they never throw.

#include <QString>

namespace qx {

// True for an address with no scheme (relative) or with one of the schemes
// http, https, ftp and mailto. Character references are decoded first and
// blanks, control characters and the tabs and line breaks browsers skip
// inside an address are removed, so "java&#115;cript:", " javascript:" and
// "jav&#x09;ascript:" are all refused, as are "vbscript:" and "data:".
bool IsAllowedUrl(const QString& address);

// Allow-list cleaning of an HTML text:
// - removed with their content: script, style, iframe, frame, frameset,
//   object, applet, noscript, noembed, noframes, template, svg, math,
//   select, textarea, button, title, xmp, plaintext;
// - removed, content kept: form, and every element not on the list of
//   ordinary article markup (text, headings, lists, tables, links, images,
//   media); base, meta, link, embed, input and the like simply vanish;
// - comments, doctype and processing instructions are removed;
// - on kept elements only known harmless attributes stay; event handlers
//   (on...), and address attributes whose scheme IsAllowedUrl refuses, are
//   dropped, as is a style attribute that can run or load code, or that
//   positions or hides the element (position, z-index, display:none,
//   visibility:hidden); "rel" is dropped, and an element that keeps
//   "target" gets rel="noopener noreferrer";
// - every "<" that does not open a kept tag is written as "&lt;", and every
//   ">" outside a kept tag as "&gt;", so removing a construct never joins
//   the text around it into a new tag.
// A tag that needs no change is kept exactly as written; one that does is
// written anew, its kept attributes as name="value". The result cleans
// to itself: SanitizeHtml(SanitizeHtml(x)) == SanitizeHtml(x). It is the
// last step before a value is sent: a later step that deletes or joins text
// (line breaks, separators) could rebuild what was removed.
// Text without "<" comes back unchanged.
QString SanitizeHtml(const QString& html);

} // namespace qx

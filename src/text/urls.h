#pragma once

// Cleaning and resolving addresses cut out of pages. Addresses are plain
// text. A "local address" is a file on this machine: a Windows drive path
// ("F:/game/a.txt", "F:\game\a.txt"), an absolute POSIX path ("/home/u/a.txt")
// or a file:// address. All functions return empty or unchanged results on
// bad input and never throw.

#include <QString>

namespace qx {

// "scheme://" at the start (letters and digits, any case).
bool IsAbsoluteUrl(const QString& address);
// "X:/" followed by something other than "/" (after CleanUrl).
bool IsDriveAddress(const QString& address);
// Drive forms "X:/", "X:\", file:// addresses and absolute POSIX paths
// ("/x", not "//x"). Fetch and download routines read these from disk.
bool IsLocalAddress(const QString& address);
// The file system path of a local address ("file:///a/b" -> "/a/b",
// "file://localhost/F:/x" -> "F:/x"); "" when it is not local.
QString LocalPathOf(const QString& address);

// Decodes references, turns "\/" and "/\" into "/", keeps the first line,
// turns backslashes before the query into "/", drops "file://localhost/"
// in front of a drive path. "" for a blank address.
QString CleanUrl(const QString& address);

// Unwraps thunder://, flashget:// and qqdl:// download-manager links (Base64);
// other addresses come back unchanged.
QString UnwrapDownloadLink(const QString& address);

// "http://host:port" of an address ("http://" assumed when it has no
// scheme); the drive ("F:") of a drive address; "file://" for an absolute
// POSIX path or a file:// address, so that SiteRoot + "/x" stays local.
QString SiteRoot(const QString& address);
// The address up to and including its last "/".
QString SiteDirectory(const QString& address);

// Text before the first "#".
QString StripFragment(const QString& address);
// Text after the first "?"; "" when there is none.
QString QueryPart(const QString& address);

// The referer to send for a page: empty -> the page; "/x" -> SiteRoot + "/x";
// relative -> SiteDirectory + it; absolute -> itself.
QString ResolveReferer(const QString& pageAddress, const QString& referer);

// Removes "./" and "segment/../" from the path (never above the root); the
// query is kept as it is. Pumps messages between steps.
QString NormalizeUrlPath(const QString& address);

// Makes every line of `links` (one link per line) absolute against `base`;
// lines containing an entry of `exclusions` (one per line, any case) and
// absolute or local links are kept. The result is joined with "#-0-#".
// False, with `links` unchanged, when base or links is blank or the base has
// no site root.
bool AbsoluteLinkList(const QString& base, const QString& exclusions, QString& links);

// Rewrites the values of the attributes named by `urlAttributes` (a regular
// expression alternation such as "href|src", the collection rule's
// `urlattr`) in `html` to absolute addresses against `base`, the address the
// page was fetched from. `exclusions` is the rule's `ljxzlw`. False when
// nothing can be done (empty attributes, blank base or HTML, no site root).
bool AbsoluteLinksInHtml(
    const QString& base, QString& html, const QString& urlAttributes, const QString& exclusions);

} // namespace qx

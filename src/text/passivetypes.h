#pragma once

// Which downloaded files may be stored and uploaded to the user's site.
//
// A source site chooses the names and contents of the files an article
// refers to. A file that lands on the target site under a name its web
// server runs or renders as active content (".php", ".phtml", ".shtml",
// ".htaccess", ".user.ini", ".svg" with scripts, ".html"), in any position
// of the name, would let that site run code on the user's server. Only passive types are therefore
// kept: images, documents, archives and media, and only as the last
// extension of a name with no script extension hidden in front of it
// ("a.php.jpg" runs as PHP on some server set-ups).

#include <QString>
#include <QStringView>

namespace qx {

// True for a passive type's extension, with or without its dot, in any
// letter case: "jpg", ".PNG", "zip". False for "", "php", "svg", "html".
bool IsPassiveExtension(QStringView extension);

// True when a file of this name may be stored and uploaded: not empty, no
// path separator and no ";", not starting with ".", its last extension
// passive, and no earlier dot-separated part of it an extension a web
// server may run or render as a page ("x.php.jpg", "x.phtml.png",
// "x.html.avif", "x.svg.png" are refused; "2024.01.photo.jpg" is kept).
bool IsPassiveFileName(QStringView fileName);

// The name with every ";" made "_" and every earlier dot-separated part that
// a web server may run or render disarmed ("x.php.jpg" -> "x_php.jpg",
// "x.asp;.jpg" -> "x.asp_.jpg"); the last extension is kept as it is.
// Callers still check the result with IsPassiveFileName.
QString DisarmInnerExtensions(const QString& fileName);

} // namespace qx

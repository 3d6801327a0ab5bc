#include "passivetypes.h"

#include <algorithm>
#include <array>

#include <QList>
#include <QStringList>

namespace qx {

namespace {

// Types a web server stores and sends as they are. Kept short on purpose:
// a type missing here is refused with a message the user can act on, while
// a wrong entry here would be a hole on the user's site.
constexpr std::array<QStringView, 52> kPassive{u"jpg", u"jpeg", u"jpe", u"gif", u"png", u"bmp", u"webp",
    u"tif", u"tiff", u"ico", u"pcx", u"psd", u"avif", u"pdf", u"txt", u"doc", u"docx", u"xls", u"xlsx",
    u"ppt", u"pptx", u"odt", u"ods", u"odp", u"rtf", u"csv", u"zip", u"rar", u"7z", u"gz", u"tgz", u"tar",
    u"bz2", u"xz", u"mp3", u"wav", u"wma", u"ogg", u"oga", u"flac", u"aac", u"m4a", u"mp4", u"m4v", u"avi",
    u"wmv", u"flv", u"mkv", u"mov", u"webm", u"mpg", u"mpeg"};

// Extensions that some web server set-up runs, renders as a page of the
// site (script in HTML, SVG and XML runs with the site's rights) or treats
// as configuration when they appear anywhere in a name: Apache's mod_mime
// matches every dot-separated part, so in "x.html.avif" the ".html" decides
// the type where "avif" has no mapping. Every part starting with "php" is
// active too (php5, phps, php-s and whatever a set-up maps).
constexpr std::array<QStringView, 36> kActive{u"pht", u"phtm", u"phtml", u"phar", u"inc", u"cgi", u"pl",
    u"py", u"rb", u"sh", u"asp", u"aspx", u"asa", u"asax", u"ascx", u"ashx", u"asmx", u"cer", u"jsp", u"jspx",
    u"shtml", u"shtm", u"stm", u"htaccess", u"html", u"htm", u"xhtml", u"xht", u"svg", u"svgz", u"xml",
    u"xsl", u"xslt", u"mht", u"mhtml", u"hta"};

bool inList(QStringView word, auto const& list)
{
    return std::any_of(list.begin(), list.end(),
        [&](QStringView entry) { return word.compare(entry, Qt::CaseInsensitive) == 0; });
}

bool isActivePart(QStringView part)
{
    part = part.trimmed();
    return part.startsWith(u"php", Qt::CaseInsensitive) || inList(part, kActive);
}

} // namespace

bool IsPassiveExtension(QStringView extension)
{
    if (extension.startsWith(u'.'))
        extension = extension.mid(1);
    return !extension.isEmpty() && inList(extension, kPassive);
}

bool IsPassiveFileName(QStringView fileName)
{
    if (fileName.isEmpty() || fileName.startsWith(u'.'))
        return false;
    for (const QChar c : fileName) {
        // ";" ends the name for IIS: "x.asp;.jpg" runs as ASP there.
        if (c == u'/' || c == u'\\' || c == u':' || c == u';' || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    const qsizetype lastDot = fileName.lastIndexOf(u'.');
    if (lastDot < 0 || !IsPassiveExtension(fileName.mid(lastDot + 1)))
        return false;
    const auto parts = fileName.left(lastDot).split(u'.');
    // The first part is the base name; only the parts after it act as
    // extensions.
    return std::none_of(parts.begin() + 1, parts.end(), isActivePart);
}

QString DisarmInnerExtensions(const QString& fileName)
{
    QString name = fileName;
    name.replace(u';', u'_');
    const qsizetype lastDot = name.lastIndexOf(u'.');
    if (lastDot <= 0)
        return name;
    const auto parts = QStringView(name).left(lastDot).split(u'.');
    QString out = parts.front().toString();
    for (qsizetype i = 1; i < parts.size(); ++i)
        out += (isActivePart(parts[i]) ? u'_' : u'.') + parts[i].toString();
    return out + QStringView(name).mid(lastDot);
}

} // namespace qx

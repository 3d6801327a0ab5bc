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

// Extensions that some web server set-up runs or treats as configuration
// when they appear anywhere in a name (Apache's mod_mime matches every
// dot-separated part, not only the last).
constexpr std::array<QStringView, 30> kActive{u"php", u"php3", u"php4", u"php5", u"php7", u"php8", u"pht",
    u"phtm", u"phtml", u"phar", u"inc", u"cgi", u"pl", u"py", u"rb", u"sh", u"asp", u"aspx", u"asa", u"asax",
    u"ascx", u"ashx", u"asmx", u"cer", u"jsp", u"jspx", u"shtml", u"shtm", u"stm", u"htaccess"};

bool inList(QStringView word, auto const& list)
{
    return std::any_of(list.begin(), list.end(),
        [&](QStringView entry) { return word.compare(entry, Qt::CaseInsensitive) == 0; });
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
        if (c == u'/' || c == u'\\' || c == u':' || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    const qsizetype lastDot = fileName.lastIndexOf(u'.');
    if (lastDot < 0 || !IsPassiveExtension(fileName.mid(lastDot + 1)))
        return false;
    const auto parts = fileName.left(lastDot).split(u'.');
    // The first part is the base name; only the parts after it act as
    // extensions.
    return std::none_of(
        parts.begin() + 1, parts.end(), [](QStringView part) { return inList(part.trimmed(), kActive); });
}

QString DisarmInnerExtensions(const QString& fileName)
{
    const qsizetype lastDot = fileName.lastIndexOf(u'.');
    if (lastDot <= 0)
        return fileName;
    auto parts = fileName.left(lastDot).split(u'.');
    QString out = parts.front();
    for (qsizetype i = 1; i < parts.size(); ++i)
        out += (inList(QStringView(parts[i]).trimmed(), kActive) ? u'_' : u'.') + parts[i];
    return out + fileName.mid(lastDot);
}

} // namespace qx

/*
 * Guesses a download's file extension, either from its Content-Type header or from the file's
 * first bytes. ExtensionFromContentType takes the first Content-Type value with a cached regular
 * expression and lower-cases it. It then scans a fixed table of 126 MIME types for an exact match.
 * SniffExtension compares the start of the buffer with a short list of signatures, in order. Both
 * return an empty string when nothing matches, and the two functions share no state.
 */
#include "text/contenttypes.h"

#include "text/textprivate.h"
#include "text/textutil.h"

#include <cstring>

namespace qx {

using namespace textprivate;

namespace {

// The type is lower-case and the extension includes its leading dot. Lookup goes only by type, so
// two rows giving ".cdf" do not conflict.
struct TypeRow {
    const char* type;
    const char* extension;
};

// Kept as the program has always had it, including the two rows no server
// sends ("application/vnd.openxmlformats", "application/ynd.ms-pkipko").
const TypeRow kTypes[] = {
    {"application/envoy", ".evy"},
    {"application/fractals", ".fif"},
    {"application/futuresplash", ".spl"},
    {"application/hta", ".hta"},
    {"application/internet-property-stream", ".acx"},
    {"application/mac-binhex40", ".hqx"},
    {"application/msword", ".doc"},
    {"application/oda", ".oda"},
    {"application/olescript", ".axs"},
    {"application/pdf", ".pdf"},
    {"application/pics-rules", ".prf"},
    {"application/pkcs10", ".p10"},
    {"application/pkix-crl", ".crl"},
    {"application/postscript", ".ps"},
    {"application/rtf", ".rtf"},
    {"application/set-payment-initiation", ".setpay"},
    {"application/set-registration-initiation", ".setreg"},
    {"application/vnd.openxmlformats", ".docx"},
    {"application/vnd.ms-excel", ".xls"},
    {"application/vnd.ms-outlook", ".msg"},
    {"application/vnd.ms-pkicertstore", ".sst"},
    {"application/vnd.ms-pkiseccat", ".cat"},
    {"application/vnd.ms-pkistl", ".stl"},
    {"application/vnd.ms-powerpoint", ".ppt"},
    {"application/vnd.ms-project", ".mpp"},
    {"application/vnd.ms-works", ".wps"},
    {"application/winhlp", ".hlp"},
    {"application/x-bcpio", ".bcpio"},
    {"application/x-cdf", ".cdf"},
    {"application/x-compress", ".z"},
    {"application/x-compressed", ".tgz"},
    {"application/x-cpio", ".cpio"},
    {"application/x-csh", ".csh"},
    {"application/x-director", ".dcr"},
    {"application/x-dvi", ".dvi"},
    {"application/x-gtar", ".gtar"},
    {"application/x-gzip", ".gz"},
    {"application/x-hdf", ".hdf"},
    {"application/x-internet-signup", ".ins"},
    {"application/x-iphone", ".iii"},
    {"application/x-javascript", ".js"},
    {"application/x-latex", ".latex"},
    {"application/x-msaccess", ".mdb"},
    {"application/x-mscardfile", ".crd"},
    {"application/x-msclip", ".clp"},
    {"application/x-msdownload", ".dll"},
    {"application/x-msmediaview", ".mvb"},
    {"application/x-msmetafile", ".wmf"},
    {"application/x-msmoney", ".mny"},
    {"application/x-mspublisher", ".pub"},
    {"application/x-msschedule", ".scd"},
    {"application/x-msterminal", ".trm"},
    {"application/x-mswrite", ".wri"},
    {"application/x-netcdf", ".cdf"},
    {"application/x-perfmon", ".pma"},
    {"application/x-pkcs12", ".p12"},
    {"application/x-pkcs7-certificates", ".p7b"},
    {"application/x-pkcs7-certreqresp", ".p7r"},
    {"application/x-pkcs7-mime", ".p7m"},
    {"application/x-pkcs7-signature", ".p7s"},
    {"application/x-sh", ".sh"},
    {"application/x-shar", ".shar"},
    {"application/x-shockwave-flash", ".swf"},
    {"application/x-stuffit", ".sit"},
    {"application/x-sv4cpio", ".sv4cpio"},
    {"application/x-sv4crc", ".sv4crc"},
    {"application/x-tar", ".tar"},
    {"application/x-tcl", ".tcl"},
    {"application/x-tex", ".tex"},
    {"application/x-texinfo", ".texi"},
    {"application/x-troff", ".roff"},
    {"application/x-troff-man", ".man"},
    {"application/x-troff-me", ".me"},
    {"application/x-troff-ms", ".ms"},
    {"application/x-ustar", ".ustar"},
    {"application/x-wais-source", ".src"},
    {"application/x-x509-ca-cert", ".cer"},
    {"application/ynd.ms-pkipko", ".pko"},
    {"application/zip", ".zip"},
    {"audio/basic", ".au"},
    {"audio/mid", ".mid"},
    {"audio/mpeg", ".mp3"},
    {"audio/x-aiff", ".aif"},
    {"audio/x-mpegurl", ".m3u"},
    {"audio/x-pn-realaudio", ".ram"},
    {"audio/x-wav", ".wav"},
    {"image/bmp", ".bmp"},
    {"image/cis-cod", ".cod"},
    {"image/gif", ".gif"},
    {"image/ief", ".ief"},
    {"image/png", ".png"},
    {"image/jpeg", ".jpg"},
    {"image/pipeg", ".jfif"},
    {"image/svg+xml", ".svg"},
    {"image/tiff", ".tiff"},
    {"image/x-cmu-raster", ".ras"},
    {"image/x-cmx", ".cmx"},
    {"image/x-icon", ".ico"},
    {"image/x-portable-anymap", ".pnm"},
    {"image/x-portable-bitmap", ".pbm"},
    {"image/x-portable-graymap", ".pgm"},
    {"image/x-portable-pixmap", ".ppm"},
    {"image/x-rgb", ".rgb"},
    {"image/x-xbitmap", ".xbm"},
    {"image/x-xpixmap", ".xpm"},
    {"image/x-xwindowdump", ".xwd"},
    {"message/rfc822", ".mht"},
    {"text/css", ".css"},
    {"text/h323", ".323"},
    {"text/html", ".html"},
    {"text/iuls", ".uls"},
    {"text/plain", ".txt"},
    {"text/richtext", ".rtx"},
    {"text/scriptlet", ".sct"},
    {"text/tab-separated-values", ".tsv"},
    {"text/webviewhtml", ".htt"},
    {"text/x-component", ".htc"},
    {"text/x-setext", ".etx"},
    {"text/x-vcard", ".vcf"},
    {"video/mpeg", ".mpeg"},
    {"video/quicktime", ".mov"},
    {"video/x-la-asf", ".lsf"},
    {"video/x-ms-asf", ".asf"},
    {"video/x-msvideo", ".avi"},
    {"video/x-sgi-movie", ".movie"},
    {"x-world/x-vrml", ".vrml"},
};
// The count is fixed at 126, so adding or removing a row means changing this assertion too.
static_assert(std::size(kTypes) == 126);

// The length is given explicitly because a signature may contain a zero byte, as in "II*\x00",
// which would end a C string early.
struct Magic {
    const char* bytes;
    int length;
    const char* extension;
};

// Rows are tried from the top, and the first whose bytes begin the buffer wins.
const Magic kMagic[] = {
    {"\xFF\xD8\xFF", 3, ".jpg"},
    {"BM", 2, ".bmp"},
    {"GIF8", 4, ".gif"},
    {"\x0A\x05\x01\x08", 4, ".pcx"},
    {"\x89PNG", 4, ".png"},
    {"8BPS", 4, ".psd"},
    {"II*\x00", 4, ".tiff"},
    {"MM\x00*", 4, ".tiff"},
    {"Rar!", 4, ".rar"},
};

} // namespace

QString ExtensionFromContentType(const QString& headers)
{
    // The value runs up to a ';' or the end of the line. Example: "Content-Type: image/JPEG;
    // charset=x" captures "image/JPEG". Only the first match in the headers is used.
    const QRegularExpressionMatch m = cachedRegex(u"Content-Type: *([^\\n\\r;]+)").match(headers);
    if (!m.hasMatch())
        return QString();
    // The table is lower-case, so "image/JPEG" becomes "image/jpeg", which matches the row giving
    // ".jpg".
    const QString type = TrimControl(m.captured(1)).toLower();
    if (type.isEmpty())
        return QString();
    // The scan is linear and exact: a type with parameters left over, or one not in the table,
    // returns an empty string.
    for (const TypeRow& row : kTypes) {
        if (type == QLatin1String(row.type))
            return QString::fromLatin1(row.extension);
    }
    return QString();
}

QString SniffExtension(const QByteArray& firstBytes)
{
    for (const Magic& m : kMagic) {
        // The length test comes first, so memcmp never reads past a short buffer; an empty buffer
        // matches nothing.
        if (firstBytes.size() >= m.length
            && std::memcmp(firstBytes.constData(), m.bytes, size_t(m.length)) == 0)
            return QString::fromLatin1(m.extension);
    }
    return QString();
}

} // namespace qx

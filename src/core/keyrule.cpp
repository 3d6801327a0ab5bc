/*
 * Helpers for the processing-rule editor. Column reads and saves pass to the shared member-column
 * routines with the Key kind and this file's column list. The rest normalise single values: the
 * watermark position, the imgwzrandom flag inside the JSON configs text, line lists, and the
 * synonym table file. That file is read with byte-order-mark detection and written in the system
 * code page.
 */
#include "core/keyrule.h"

#include "core/catalogue.h"
#include "core/cjrule.h"
#include "core/datamodule.h"
#include "core/loaders.h"
#include "text/codepages.h"
#include "text/lines.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringDecoder>

namespace qx {
namespace {

const QString kCrLf = QStringLiteral("\r\n");
const QString kRandomKey = QStringLiteral("imgwzrandom");

} // namespace

const QStringList& KeyEditableColumns()
{
    // Built once on first call; SaveKeyColumns passes it as the set of columns it may write.
    static const QStringList cols = {
        QStringLiteral("key_title"),
        QStringLiteral("key_content"),
        QStringLiteral("mg_title"),
        QStringLiteral("mg_content"),
        QStringLiteral("synword"),
        QStringLiteral("usenum"),
        QStringLiteral("psortlevel"),
        QStringLiteral("wordsplit"),
        QStringLiteral("imgmark"),
        QStringLiteral("imgmarkfilename"),
        QStringLiteral("imgwz"),
        QStringLiteral("imgalpha"),
        QStringLiteral("logow"),
        QStringLiteral("logoh"),
        QStringLiteral("configs"),
    };
    return cols;
}

bool ReadKeyColumns(DataModule& dm, int id, QVariantMap& out)
{
    return ReadMemberColumns(dm, CatalogueKind::Key, id, out);
}

bool SaveKeyColumns(DataModule& dm, int id, const QVariantMap& cols)
{
    return SaveMemberColumns(dm, CatalogueKind::Key, id, KeyEditableColumns(), cols);
}

int MarkPosition(int imgwz)
{
    // Values outside 1..9 fall back to the centre: 0 and 10 both give 5, while 3 stays 3.
    return imgwz >= 1 && imgwz <= 9 ? imgwz : 5;
}

bool ConfigsImgwzrandom(const QString& configs)
{
    const QJsonDocument doc = QJsonDocument::fromJson(configs.toUtf8());
    if (!doc.isObject())
        return false;
    // Only a JSON true counts, as for the processing stage.
    const QJsonValue v = doc.object().value(kRandomKey);
    // A string "true" or the number 1 reads as false.
    return v.isBool() && v.toBool();
}

QString ConfigsWithImgwzrandom(const QString& configs, bool random)
{
    QJsonDocument doc = QJsonDocument::fromJson(configs.toUtf8());
    // Text that does not parse as an object starts from a one-key object whose value the insert
    // below overwrites, so "abc" with random true gives {"imgwzrandom":true}.
    QJsonObject o = doc.isObject() ? doc.object() : QJsonObject{{kRandomKey, QString()}};
    o.insert(kRandomKey, random);
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

QString TidyLineList(const QString& text)
{
    return CleanLines(text).join(kCrLf);
}

bool ReadWordTable(const QString& path, QString& text)
{
    // Cleared first so that a file that cannot be opened leaves `text` empty.
    text.clear();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = f.readAll();
    // The mark is dropped before decoding: three bytes for UTF-8, two for UTF-16, where FF FE
    // selects little-endian and FE FF big-endian.
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        text = QString::fromUtf8(bytes.mid(3));
    } else if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        QStringDecoder dec(
            bytes.startsWith("\xFF\xFE") ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
        text = dec(bytes.mid(2));
    } else {
        text = BytesToText(bytes, SystemCodePage());
    }
    return true;
}

bool WriteWordTable(const QString& path, const QString& text)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    // Lines are split and rejoined with CR LF, so mixed line endings in the editor come out
    // uniform in the file.
    const QByteArray bytes = TextToBytes(SplitLines(text).join(kCrLf), SystemCodePage());
    // A short write returns before commit(), and QSaveFile then discards its temporary file, so
    // the table already on disk stays as it was.
    if (f.write(bytes) != bytes.size())
        return false;
    return f.commit();
}

} // namespace qx

#include "ruletext/ruletext.h"

#include "core/datamodule.h"
#include "core/importwarnings.h"
#include "core/oldconfig.h"
#include "core/postrule.h"
#include "qx_version.h"
#include "text/codepages.h"
#include "text/redact.h"
#include "text/urls.h"

#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <functional>

namespace qx {
namespace {

const QString kCrLf = QStringLiteral("\r\n");
// Every value and every rule file is written and read in this one code page, so export and import
// agree on the bytes.
constexpr int kGb18030 = 54936;
// Base64 is broken into lines of this many characters.
constexpr int kBase64LineLength = 76;

QString lit(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

bool isRuleKind(CatalogueKind kind)
{
    // Plan has no rule table here, so RuleColumns and PrepareRuleImport refuse it.
    return kind == CatalogueKind::Cj || kind == CatalogueKind::Key || kind == CatalogueKind::Post;
}

bool sameColumn(const QString& a, const char* b)
{
    // Column names match without case, because export writes tags in lower case while the table
    // keeps its own spelling.
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

// --- secrets -------------------------------------------------------------------

// "user=password" lines keep the user; the password is the receiving user's to give.
QString withoutAccountPasswords(const QString& userlist)
{
    // Lines are split on any line ending and joined back with CRLF. Each line is cut just after
    // its first '=', so "bob=secret" becomes "bob="; a line without '=' stays whole.
    QStringList lines = userlist.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    for (QString& line : lines) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq >= 0)
            line.truncate(eq + 1);
    }
    return lines.join(kCrLf);
}

QString withoutSecretParamValues(const QVariantMap& row)
{
    // A value is cleared where IsSecretName judges its trimmed name secret, given the configs'
    // secretparas plus the trimmed ppsw value. Names stay, so the receiver sees which values to
    // fill.
    QList<PostParam> params = ParsePostParams(row.value(QStringLiteral("paralistvalue")).toString());
    const PostConfigs configs = ReadPostConfigs(
        row.value(QStringLiteral("configs")).toString(), row.value(QStringLiteral("ymupdir")).toInt());
    QStringList extra = configs.secretparas;
    const QString ppsw = row.value(QStringLiteral("ppsw")).toString().trimmed();
    if (!ppsw.isEmpty())
        extra << ppsw;
    for (PostParam& p : params)
        if (IsSecretName(p.first.trimmed(), extra))
            p.second.clear();
    return PostParamValues(params);
}

// The value a secret column carries in a text made without secrets.
std::optional<QString> secretReplacement(CatalogueKind kind, const QString& column, const QVariantMap& row)
{
    // For collection rules only the login cookies column is blanked. Key rules get nullopt for
    // every column and keep all their values.
    if (kind == CatalogueKind::Cj && sameColumn(column, "lgcookies"))
        return QString();
    if (kind != CatalogueKind::Post)
        return std::nullopt;
    // Three post columns are emptied outright. The user list and parameter values are rewritten to
    // keep their non-secret parts.
    for (const char* c : {"FTPpsw", "ftpproxypwd", "postcookies"})
        if (sameColumn(column, c))
            return QString();
    if (sameColumn(column, "userlist"))
        return withoutAccountPasswords(row.value(column).toString());
    if (sameColumn(column, "paralistvalue"))
        return withoutSecretParamValues(row);
    return std::nullopt;
}

// --- value forms ------------------------------------------------------------------

bool isBooleanType(const QString& type)
{
    // Types are matched by substring on the upper-cased declared type, for example "BOOLEAN" or
    // "BIGINT". Callers test boolean first, then integer, then float, and anything else is text.
    return type.contains(QLatin1String("BOOL"));
}
bool isIntegerType(const QString& type)
{
    return type.contains(QLatin1String("INT"));
}
bool isFloatType(const QString& type)
{
    return type.contains(QLatin1String("FLOA")) || type.contains(QLatin1String("REAL"))
        || type.contains(QLatin1String("DOUB"));
}

QString textForm(const QVariant& value, const QString& type)
{
    // An invalid or null value exports as an empty text, which import then skips as if absent.
    if (!value.isValid() || value.isNull())
        return {};
    if (isBooleanType(type))
        return ReadBool(value.toString()) ? QStringLiteral("True") : QStringLiteral("False");
    if (isIntegerType(type)) {
        bool ok = false;
        const qlonglong n = value.toLongLong(&ok);
        // A value that does not convert keeps its own text; storedForm will then refuse it on
        // import.
        return ok ? QString::number(n) : value.toString();
    }
    if (isFloatType(type)) {
        bool ok = false;
        const double d = value.toDouble(&ok);
        // Fifteen significant digits with 'g', so 0.1 is written as "0.1" rather than a long
        // expansion.
        return ok ? QString::number(d, 'g', 15) : value.toString();
    }
    return value.toString();
}

// The stored value for a decoded text; nothing (with `why`) when the text
// does not fit the column.
std::optional<QVariant> storedForm(const QString& text, const QString& type, QString* why)
{
    // Checks and conversions use the trimmed text. Only a text column stores the text exactly as
    // decoded.
    const QString t = text.trimmed();
    if (isBooleanType(type)) {
        bool numeric = false;
        // Any integer, or true/false in any case, is accepted. ReadBool decides the value, which
        // is stored as 1 or 0.
        t.toLongLong(&numeric);
        if (!numeric && t.compare(QLatin1String("true"), Qt::CaseInsensitive) != 0
            && t.compare(QLatin1String("false"), Qt::CaseInsensitive) != 0) {
            *why = QStringLiteral("的值“%1”不是True或False").arg(t.left(40));
            return std::nullopt;
        }
        return QVariant(ReadBool(t) ? 1 : 0);
    }
    if (isIntegerType(type)) {
        bool ok = false;
        const qlonglong n = t.toLongLong(&ok);
        if (!ok) {
            *why = QStringLiteral("的值“%1”不是整数").arg(t.left(40));
            return std::nullopt;
        }
        return QVariant(n);
    }
    if (isFloatType(type)) {
        bool ok = false;
        // Older texts wrote the number in the exporting machine's format.
        const double d = QString(t).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
        if (!ok) {
            *why = QStringLiteral("的值“%1”不是数字").arg(t.left(40));
            return std::nullopt;
        }
        return QVariant(d);
    }
    return QVariant(text);
}

// --- blocks ---------------------------------------------------------------------------

bool isBase64Char(char16_t c)
{
    // This is the standard alphabet only. '=' is counted separately, and every other character,
    // line breaks included, is skipped while decoding.
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'+'
        || c == u'/';
}

// The first "[column]" that starts a line (a name in a header line can then
// never pose as a block) and the nearest "[/column]" after it.
struct BlockFind {
    bool found = false;
    bool unterminated = false;
    QString content;
};

// The search ignores case. An opening tag not at the text's start or right after a line break is
// passed over, and the search resumes one character later. A missing close tag marks the block
// unterminated, so import stops instead of reading on.
BlockFind findBlock(const QString& text, const QString& column)
{
    BlockFind out;
    const QString open = QLatin1Char('[') + column + QLatin1Char(']');
    const QString close = QStringLiteral("[/") + column + QLatin1Char(']');
    qsizetype from = 0;
    while (true) {
        const qsizetype at = text.indexOf(open, from, Qt::CaseInsensitive);
        if (at < 0)
            return out;
        if (at == 0 || text.at(at - 1) == QLatin1Char('\n') || text.at(at - 1) == QLatin1Char('\r')) {
            const qsizetype start = at + open.size();
            const qsizetype end = text.indexOf(close, start + 1, Qt::CaseInsensitive);
            out.found = true;
            if (end < 0) {
                out.unterminated = true;
                return out;
            }
            out.content = text.mid(start, end - start);
            return out;
        }
        from = at + 1;
    }
}

// Decoded values are keyed by the column as the table spells it.
QString columnLike(const QVariantMap& values, const char* name)
{
    // A linear scan where the first case-insensitive match wins; an empty result means the column
    // is absent.
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        if (sameColumn(it.key(), name))
            return it.key();
    return {};
}

// The key of a column the conversions set, present or not (the table's spelling).
QString keyFor(const QVariantMap& values, const char* name)
{
    const QString present = columnLike(values, name);
    // When absent, the name as given here becomes the new key.
    return present.isEmpty() ? QString::fromLatin1(name) : present;
}

// The old code page choice, the old translation switch and language code,
// and the old upload sub-folder choice become today's columns, by the same
// conversions as the old configuration import. A column the text does not
// carry stays as it is.
void convertVersion2Post(QVariantMap& texts, const QString& langText)
{
    // TransLang is removed first and comes back only when a translation was asked for, holding the
    // converted language.
    const QString translang = keyFor(texts, "TransLang");
    texts.remove(translang);
    const QString cp = columnLike(texts, "codepage");
    const QString mod = columnLike(texts, "transmod");
    const QString oldCodepage = cp.isEmpty() ? QString() : texts.value(cp).toString();
    const PostTranslation t = PostTranslationFromOld(
        oldCodepage, mod.isEmpty() ? QString() : texts.value(mod).toString(), langText);
    if (!cp.isEmpty())
        texts[cp] = QString::number(t.codepage);
    // Code pages 8 and 9 were the old way of asking for a Chinese conversion.
    const int old = oldCodepage.trimmed().toInt();
    // For example, an old codepage of 8 with no transmod column still sets transmod and TransLang
    // from the conversion.
    const bool chineseByCodepage = !cp.isEmpty() && (old == 8 || old == 9);
    // With neither the old codepage switch nor a transmod column, both translation columns stay
    // absent.
    if (chineseByCodepage || !mod.isEmpty()) {
        texts[keyFor(texts, "transmod")] = QString::number(t.transmod);
        texts[translang] = t.translang;
    }
    // ymupdir is turned into a configs value here. PrepareRuleImport later sets ymupdir itself to
    // 0 for every post rule.
    if (const QString up = columnLike(texts, "ymupdir"); !up.isEmpty())
        texts[keyFor(texts, "configs")]
            = PostConfigsFromYmupdir(texts.value(up).toString().trimmed().toInt());
}

void convertVersion2Cj(QVariantMap& texts)
{
    // The old charset text is replaced by the number CjCharsetFromOld gives for it.
    if (const QString cs = columnLike(texts, "charset"); !cs.isEmpty())
        texts[cs] = QString::number(CjCharsetFromOld(texts.value(cs).toString()));
}

void addWarnings(PreparedRuleImport& p)
{
    // No host set is passed for a single prepared text; BatchImportWarnings supplies one when a
    // post rule is overwritten.
    p.warnings << RuleImportWarnings(p.kind, p.name, p.values, nullptr);
}

bool exec(QSqlQuery& q, QString* error)
{
    // On failure the driver's message follows the write-failure prefix, and the caller rolls back.
    if (q.exec())
        return true;
    *error = QStringLiteral("数据库写入失败：") + q.lastError().text();
    return false;
}

} // namespace

// --- kinds ---------------------------------------------------------------------------

QString RuleKindWord(CatalogueKind kind)
{
    // Plan falls through to an empty word.
    switch (kind) {
    case CatalogueKind::Cj:
        return lit("采集");
    case CatalogueKind::Key:
        return lit("中间");
    case CatalogueKind::Post:
        return lit("发布");
    case CatalogueKind::Plan:
        break;
    }
    return {};
}

QString RuleTextMarker(CatalogueKind kind)
{
    // For example, CatalogueKind::Cj gives "QX采集规则文本", one of the three forms SplitRuleTexts looks
    // for.
    return QStringLiteral("QX") + RuleKindWord(kind) + QStringLiteral("规则文本");
}

// --- values ----------------------------------------------------------------------------

QString EncodeRuleValue(const QString& value)
{
    bool ok = false;
    // Strict conversion comes first. If any character cannot be encoded, the lenient pass keeps
    // the rest.
    QByteArray bytes = TextToBytes(value, kGb18030, true, &ok);
    if (!ok) // a lone surrogate: keep what can be kept
        bytes = TextToBytes(value, kGb18030, false);
    const QString b64 = QString::fromLatin1(bytes.toBase64());
    QString out;
    // Room for the Base64 text plus a CRLF per full line.
    out.reserve(b64.size() + b64.size() / kBase64LineLength * 2 + 2);
    for (qsizetype i = 0; i < b64.size(); i += kBase64LineLength) {
        out += b64.mid(i, kBase64LineLength);
        // A CRLF follows every full line, the last one included when it is exactly full. For
        // example, 152 characters give two lines, each ending in CRLF; 100 characters give 76 with
        // CRLF, then 24 without.
        if (i + kBase64LineLength <= b64.size())
            out += kCrLf;
    }
    return out;
}

std::optional<QString> DecodeRuleValue(const QString& block, QString* why)
{
    QByteArray clean;
    clean.reserve(block.size());
    int padding = 0;
    for (const QChar ch : block) {
        const char16_t c = ch.unicode();
        // '=' is counted, not copied; any Base64 character after one fails the decode.
        if (c == u'=') {
            ++padding;
            continue;
        }
        if (!isBase64Char(c))
            continue;
        if (padding > 0) {
            if (why)
                *why = QStringLiteral("Base64编码在填充符“=”之后还有内容");
            return std::nullopt;
        }
        clean += static_cast<char>(c);
    }
    // A remainder of one character cannot carry a byte, and more than two '=' never occur. For
    // example, 5 characters fail, while 6 or 7 pass this check.
    if (clean.size() % 4 == 1 || padding > 2) {
        if (why)
            *why = QStringLiteral("Base64编码不完整");
        return std::nullopt;
    }
    const QByteArray bytes = QByteArray::fromBase64(clean);
    // The size limit applies to the decoded bytes, after the block-length check in
    // PrepareRuleImport.
    if (bytes.size() > kMaxRuleFieldBytes) {
        if (why)
            *why = QStringLiteral("超过%1 MB").arg(kMaxRuleFieldBytes / (1024 * 1024));
        return std::nullopt;
    }
    // Bytes that are not valid in the code page are refused before BytesToText is called.
    if (!BytesValidIn(bytes, kGb18030)) {
        if (why)
            *why = QStringLiteral("解码后不是有效的文本");
        return std::nullopt;
    }
    return BytesToText(bytes, kGb18030);
}

// --- export ----------------------------------------------------------------------------

QList<RuleColumn> RuleColumns(DataModule& dm, CatalogueKind kind)
{
    QList<RuleColumn> out;
    if (!isRuleKind(kind))
        return out;
    // table_info returns one row per column, with the name in field 1 and the declared type in
    // field 2. Types are upper-cased for the substring tests.
    QSqlQuery q = DataModule::query(dm.base());
    if (!q.exec(QStringLiteral("pragma table_info(%1)").arg(MemberTable(kind))))
        return out;
    while (q.next())
        out.append({q.value(1).toString(), q.value(2).toString().toUpper()});
    return out;
}

QString BuildRuleText(CatalogueKind kind, const QList<RuleColumn>& columns, const QVariantMap& row,
    const RuleExportOptions& options)
{
    const QString word = RuleKindWord(kind);
    // An invalid options.when stamps the current time; passing a fixed time gives a repeatable
    // header.
    const QDateTime when = options.when.isValid() ? options.when : QDateTime::currentDateTime();
    const QLocale locale = QLocale::system();
    QStringList lines;
    lines << QStringLiteral("# ") + RuleTextMarker(kind);
    lines << QStringLiteral("# ") + word + QStringLiteral("规则名称：")
            + row.value(QStringLiteral("name")).toString();
    lines << QStringLiteral("# 版本号：") + QStringLiteral(QX_VERSION);
    lines << QStringLiteral("# 生成时间：") + locale.toString(when.date(), QLocale::ShortFormat)
            + QLatin1Char(' ') + locale.toString(when.time(), QLocale::LongFormat);
    lines << QStringLiteral("#");
    // Column 0 is never exported. Import likewise starts at 1 and also skips name and g_id in its
    // block loop.
    for (qsizetype i = 1; i < columns.size(); ++i) {
        const RuleColumn& c = columns[i];
        QString value = textForm(row.value(c.name), c.type);
        // Secrets are blanked only when the options ask for a text without them; otherwise every
        // value is written as stored.
        if (!options.withSecrets)
            if (const auto replaced = secretReplacement(kind, c.name, row))
                value = *replaced;
        // Tags are written in lower case; findBlock reads them without case.
        const QString tag = c.name.toLower();
        lines << QLatin1Char('[') + tag + QLatin1Char(']') + kCrLf + EncodeRuleValue(value) + kCrLf
                + QStringLiteral("[/") + tag + QLatin1Char(']');
    }
    return lines.join(kCrLf).trimmed();
}

std::optional<QString> ExportRule(
    DataModule& dm, CatalogueKind kind, int id, const RuleExportOptions& options)
{
    const QList<RuleColumn> columns = RuleColumns(dm, kind);
    QVariantMap row;
    // Nothing is returned when either the columns or the row cannot be read.
    if (columns.isEmpty() || !ReadMemberColumns(dm, kind, id, row))
        return std::nullopt;
    return BuildRuleText(kind, columns, row, options);
}

// --- import ----------------------------------------------------------------------------

RuleTextSplit SplitRuleTexts(const QString& text)
{
    RuleTextSplit out;
    // anyMarker finds a marker anywhere. markerLine finds only a marker standing alone on a '#'
    // line, allowing spaces and a CR before the line end.
    static const QRegularExpression anyMarker(
        QStringLiteral("QX(采集|中间|发布)规则文本"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression markerLine(
        QStringLiteral("^#[ \\t]*QX(采集|中间|发布)规则文本[ \\t]*\\r?$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption);
    QList<qsizetype> starts;
    QSet<qsizetype> headerMarkers; // where "QX" stands on each marker line
    QList<CatalogueKind> kinds;
    for (auto it = markerLine.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        starts << m.capturedStart();
        // The kind word starts two characters after "QX", so this records where the whole marker
        // begins, matching anyMarker's own start below.
        headerMarkers << m.capturedStart(1) - 2;
        const QString word = m.captured(1);
        kinds << (word == lit("采集") ? CatalogueKind::Cj
                : word == lit("中间") ? CatalogueKind::Key
                                      : CatalogueKind::Post);
    }
    int markers = 0;
    for (auto it = anyMarker.globalMatch(text); it.hasNext(); it.next())
        ++markers;
    if (markers == 0)
        return out;
    // More markers than marker lines means one stands elsewhere. A marker inside a '#' header line
    // is tolerated, for example a rule named after one; any other is an error that names its line.
    if (markers != starts.size()) {
        // Find the stray one to name it. A header line may quote a marker
        // (a rule may be named after one); blocks hold only Base64.
        for (auto it = anyMarker.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            const qsizetype lineStart = text.lastIndexOf(QLatin1Char('\n'), m.capturedStart()) + 1;
            const bool inHeaderLine
                = text.mid(lineStart, m.capturedStart() - lineStart).trimmed().startsWith(QLatin1Char('#'));
            if (!headerMarkers.contains(m.capturedStart()) && !inHeaderLine) {
                out.error = QStringLiteral("标记“%1”不在规则文本的第一行（第%2行）")
                                .arg(m.captured(0))
                                .arg(text.left(m.capturedStart()).count(QLatin1Char('\n')) + 1);
                return out;
            }
        }
    }
    // Only whitespace may come before the first marker line.
    if (!text.left(starts.value(0)).trimmed().isEmpty()) {
        out.error = QStringLiteral("第一段规则文本的标记行之前有不属于规则文本的内容");
        return out;
    }
    for (qsizetype i = 0; i < starts.size(); ++i) {
        // Each piece runs from its marker line to the next one or to the end of the text. Pieces
        // are trimmed and numbered from 1 for messages.
        const qsizetype end = i + 1 < starts.size() ? starts[i + 1] : text.size();
        out.pieces.append({kinds[i], text.mid(starts[i], end - starts[i]).trimmed(), int(i + 1)});
    }
    return out;
}

PreparedRuleImport PrepareRuleImport(const RuleTextPiece& piece, const QList<RuleColumn>& columns)
{
    PreparedRuleImport p;
    p.kind = piece.kind;
    p.number = piece.number;
    const QString& text = piece.text;
    if (!isRuleKind(piece.kind) || columns.isEmpty()) {
        p.error = QStringLiteral("规则表无法读取");
        return p;
    }
    auto decodeColumn = [&](const QString& column, bool* present) -> std::optional<QString> {
        const BlockFind b = findBlock(text, column);
        *present = b.found && !b.unterminated;
        if (b.unterminated) {
            p.error = QStringLiteral("[%1]段没有结束标记[/%1]，规则文本不完整").arg(column.toLower());
            return std::nullopt;
        }
        if (!b.found)
            return QString();
        // Base64 grows by a third; refuse a huge block before decoding it.
        if (b.content.size() > kMaxRuleFieldBytes / 3 * 4 + kMaxRuleFieldBytes / 30 + 16) {
            p.error = QStringLiteral("[%1]段超过%2 MB")
                          .arg(column.toLower())
                          .arg(kMaxRuleFieldBytes / (1024 * 1024));
            return std::nullopt;
        }
        QString why;
        const auto value = DecodeRuleValue(b.content.trimmed(), &why);
        if (!value)
            p.error = QStringLiteral("[%1]段%2").arg(column.toLower(), why);
        return value;
    };

    bool present = false;
    // The name is read first, because every later message names the rule.
    const auto name = decodeColumn(QStringLiteral("name"), &present);
    if (!name)
        return p;
    p.name = name->trimmed();
    // A blank name is the invalid-text error, and so is a missing name block.
    if (p.name.isEmpty()) {
        p.error = lit(kInvalidRuleText);
        return p;
    }
    if (const NameCheck check = CheckNameText(p.name); check != NameCheck::Ok) {
        p.error = NameCheckMessage(check);
        return p;
    }
    // Version 2 is recognised by the header text alone, found anywhere in the piece.
    p.version2 = text.contains(QStringLiteral("# 版本号：2."), Qt::CaseInsensitive);

    // Decoded, non-empty blocks of the table's columns; conversions work on text.
    QVariantMap texts;
    QString oldLang;
    for (qsizetype i = 1; i < columns.size(); ++i) {
        const QString& column = columns[i].name;
        // name was read above, and g_id is chosen when storing, so neither is taken from the text.
        if (sameColumn(column, "name") || sameColumn(column, "g_id"))
            continue;
        const auto value = decodeColumn(column, &present);
        if (!value)
            return p;
        // Absent and empty blocks give no value, so SaveMemberColumns never writes those columns.
        if (!present || value->isEmpty())
            continue;
        // The old language is held aside for convertVersion2Post instead of being stored as text.
        if (p.version2 && p.kind == CatalogueKind::Post && sameColumn(column, "TransLang")) {
            oldLang = *value;
            continue;
        }
        texts.insert(column, *value);
    }
    if (p.version2 && p.kind == CatalogueKind::Cj)
        convertVersion2Cj(texts);
    if (p.version2 && p.kind == CatalogueKind::Post)
        convertVersion2Post(texts, oldLang);
    // Runs after the version-2 conversion has read ymupdir, so the old value is used before it is
    // reset.
    if (p.kind == CatalogueKind::Post)
        if (const QString up = columnLike(texts, "ymupdir"); !up.isEmpty())
            texts[up] = QStringLiteral("0");

    // The loop runs over the table's columns rather than the map, so each value ends up keyed by
    // the table's spelling and typed by its declared type.
    for (const RuleColumn& c : columns) {
        const auto it = texts.constFind(c.name);
        if (it == texts.cend())
            continue;
        QString why;
        const auto stored = storedForm(it.value().toString(), c.type, &why);
        if (!stored) {
            p.error = QStringLiteral("[%1]段").arg(c.name.toLower()) + why;
            return p;
        }
        p.values.insert(c.name, *stored);
    }
    addWarnings(p);
    return p;
}

QString DescribeImportFault(const PreparedRuleImport& prepared)
{
    // The rule name, when known, goes in brackets after the piece number.
    const QString who = prepared.name.isEmpty() ? QString() : QStringLiteral("（%1）").arg(prepared.name);
    return QStringLiteral("第%1段规则文本%2：%3").arg(prepared.number).arg(who, prepared.error);
}

int DefaultImportGroup(DataModule& dm, CatalogueKind kind)
{
    QSqlQuery q = DataModule::query(dm.base());
    // Takes the highest group id of this kind. A new group is made only when none exists, and 0
    // means none could be made.
    if (!q.prepare(QStringLiteral("select max(g_id) from glist where lower(g_type)=:kind")))
        return 0;
    q.bindValue(QStringLiteral(":kind"), KindCode(kind));
    if (q.exec() && q.next() && !q.value(0).isNull())
        return q.value(0).toInt();
    const auto group = NewGroup(dm, kind);
    return group ? group->gid : 0;
}

QStringList BatchImportWarnings(DataModule& dm, const QList<RuleImportRequest>& requests)
{
    QStringList out;
    for (const RuleImportRequest& r : requests) {
        const PreparedRuleImport& p = r.prepared;
        std::optional<QSet<QString>> known;
        // Only an overwritten post rule has the old rule's hosts looked up; every other request
        // gets a null host set.
        if (r.overwrite && p.kind == CatalogueKind::Post) {
            // The rule it replaces may be in a ticked plan: a host of its own
            // becomes where the next turn posts.
            QSqlQuery find = DataModule::query(dm.base());
            find.prepare(QStringLiteral("select * from rule_post where name=:name order by id limit 1"));
            find.bindValue(QStringLiteral(":name"), p.name);
            if (find.exec() && find.next()) {
                QVariantMap row;
                const QSqlRecord rec = find.record();
                for (int i = 0; i < rec.count(); ++i)
                    row.insert(rec.fieldName(i), rec.value(i));
                known = RuleInterfaceHosts(row);
            }
        }
        out << RuleImportWarnings(p.kind, p.name, p.values, known ? &*known : nullptr);
    }
    return out;
}

RuleImportOutcome StoreRuleImports(DataModule& dm, const QList<RuleImportRequest>& requests)
{
    RuleImportOutcome out;
    QSqlDatabase db = dm.base();
    // Every piece is written inside this one transaction, so a batch is stored whole or not at
    // all.
    if (!db.transaction()) {
        out.error = QStringLiteral("数据库无法开始事务：") + db.lastError().text();
        return out;
    }
    // Rolls back, clears stored so no id from the undone work is returned, and gives the outcome
    // with ok still false.
    auto fail = [&](const QString& why) {
        db.rollback();
        out.stored.clear();
        out.error = why;
        return out;
    };
    for (const RuleImportRequest& r : requests) {
        const PreparedRuleImport& p = r.prepared;
        // One bad piece fails the whole batch.
        if (!p.error.isEmpty())
            return fail(DescribeImportFault(p));
        const QString table = MemberTable(p.kind);
        // Without a chosen group the rule goes where the catalogue would adopt
        // it; a group made for it here goes back with the rest on failure.
        const int gid = r.gid > 0 ? r.gid : DefaultImportGroup(dm, p.kind);
        QSqlQuery group = DataModule::query(db);
        // The group must exist with this very kind; a count other than 1 fails.
        if (!group.prepare(
                QStringLiteral("select count(*) from glist where g_id=%1 and lower(g_type)=:kind").arg(gid)))
            return fail(QStringLiteral("数据库读取失败"));
        group.bindValue(QStringLiteral(":kind"), KindCode(p.kind));
        if (!group.exec() || !group.next() || group.value(0).toInt() != 1)
            return fail(QStringLiteral("第%1段规则文本（%2）：目标分组不存在").arg(p.number).arg(p.name));

        StoredRule s{p.kind, 0, p.name, false};
        // With overwrite, the lowest id carrying the same name is reused; no match falls back to
        // inserting.
        if (r.overwrite) {
            QSqlQuery find = DataModule::query(db);
            find.prepare(QStringLiteral("select id from %1 where name=:name order by id limit 1").arg(table));
            find.bindValue(QStringLiteral(":name"), p.name);
            if (find.exec() && find.next()) {
                s.id = find.value(0).toInt();
                s.overwritten = true;
            }
        }
        if (!s.overwritten) {
            // A new rule takes the first free name, so an import never collides with an existing
            // rule.
            s.name = UniqueMemberName(dm, p.kind, p.name);
            QSqlQuery insert = DataModule::query(db);
            if (!insert.prepare(
                    QStringLiteral("insert into %1 (name, g_id) values (:name, %2)").arg(table).arg(gid)))
                return fail(QStringLiteral("数据库写入失败：") + insert.lastError().text());
            insert.bindValue(QStringLiteral(":name"), s.name);
            QString why;
            if (!exec(insert, &why))
                return fail(why);
            // The row id comes from lastInsertId; a non-positive id fails below.
            s.id = insert.lastInsertId().toInt();
        } else {
            QSqlQuery move = DataModule::query(db);
            // An overwritten rule is moved into the target group.
            if (!move.exec(QStringLiteral("update %1 set g_id=%2 where id=%3").arg(table).arg(gid).arg(s.id)))
                return fail(QStringLiteral("数据库写入失败：") + move.lastError().text());
        }
        if (s.id <= 0)
            return fail(QStringLiteral("数据库写入失败"));
        // The column names come from the table itself (PrepareRuleImport keys
        // values by them), never from the text.
        if (!SaveMemberColumns(dm, p.kind, s.id, p.values.keys(), p.values))
            return fail(QStringLiteral("第%1段规则文本（%2）：数据库写入失败").arg(p.number).arg(p.name));
        out.stored << s;
    }
    // A failed commit also rolls back and clears stored.
    if (!db.commit())
        return fail(QStringLiteral("数据库提交失败：") + db.lastError().text());
    out.ok = true;
    return out;
}

// --- files ------------------------------------------------------------------------------

QString RuleTextFromFileBytes(const QByteArray& bytes)
{
    // A UTF-8 byte-order mark is stripped and the rest read as UTF-8.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    // Each two-byte UTF-16 mark is stripped, and the rest is read with the matching code page.
    if (bytes.startsWith("\xFF\xFE"))
        return BytesToText(bytes.mid(2), 1200);
    if (bytes.startsWith("\xFE\xFF"))
        return BytesToText(bytes.mid(2), 1201);
    // Editors here save UTF-8 without a mark; Chinese GBK text is almost
    // never valid UTF-8, and for plain ASCII both read the same.
    if (BytesValidIn(bytes, 65001))
        return QString::fromUtf8(bytes);
    return BytesToText(bytes, kGb18030);
}

QByteArray RuleTextFileBytes(const QString& text)
{
    bool ok = false;
    const QByteArray bytes = TextToBytes(text, kGb18030, true, &ok);
    // A lenient second pass keeps what can be encoded when some character cannot.
    return ok ? bytes : TextToBytes(text, kGb18030, false);
}

// --- parameter values ---------------------------------------------------------------

QString ParamRowsToText(const QList<ParamRow>& rows)
{
    QStringList entries;
    for (const ParamRow& r : rows)
        entries << r.first + QLatin1Char('=') + r.second;
    // Rows are joined by CRLF, separator, CRLF. For example, (a, 1) and (b, 2) give
    // "a=1\r\n<%~%>\r\nb=2".
    return entries.join(kCrLf + QStringLiteral("<%~%>") + kCrLf).trimmed();
}

QList<ParamRow> ParamTextToRows(const QString& text)
{
    QList<ParamRow> out;
    const QString sep = QStringLiteral("<%~%>");
    auto add = [&out](const QString& entry, const std::function<QString(QString)>& name,
                   const std::function<QString(QString)>& value) {
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        // An entry with no '=' or starting with '=' is dropped. The value is everything after the
        // first '='.
        if (eq <= 0)
            return;
        const QString n = name(entry.left(eq));
        if (n.isEmpty())
            return;
        out.append({n, value(entry.mid(eq + 1))});
    };
    // Without any separator, each line is one name=value row, taken as it stands.
    if (!text.contains(sep)) {
        for (const QString& line : text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n"))))
            add(
                line, [](QString s) { return s; }, [](QString s) { return s; });
        return out;
    }
    QString t = text;
    // A CRLF before a separator is dropped and every other CRLF becomes <%br%>. For example,
    // "a=1\r\n<%~%>\r\nb=x\r\ny" gives rows (a, "1") and (b, "x\r\ny"), with the marker removed
    // from the name and turned back into CRLF in the value.
    t.replace(kCrLf + sep, sep).replace(kCrLf, QStringLiteral("<%br%>"));
    for (const QString& piece : t.split(sep, Qt::SkipEmptyParts))
        add(
            piece, [](QString s) { return s.remove(QStringLiteral("<%br%>")); },
            [](QString s) { return s.replace(QStringLiteral("<%br%>"), kCrLf); });
    return out;
}

} // namespace qx

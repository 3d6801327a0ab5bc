#pragma once

// Rule texts: one collection, processing or publishing rule as plain text, so
// that a rule can travel to another installation by copy and paste or as a
// .txt file. Also the two small exchange texts of the editors: a publishing
// rule's parameter values (a tidy group's text is in core/cjrule.h).
//
// A rule text is a header ("# QX采集规则文本", the name, the version, the
// time, "#") and one block per column of the rule's table but `id`:
// "[column]", the value's Base64 lines (76 characters, CR LF after each),
// "[/column]". Values travel as GB18030 bytes: byte for byte the same as GBK
// for every GBK character, so older texts read unchanged, and lossless for
// everything GBK cannot hold. Texts of the previous major version ("# 版本号：2.")
// are converted on the way in.
//
// Usage (export): ExportRule(dm, kind, id, options) gives the text; secret
// columns stay empty unless options.withSecrets.
// Usage (import): SplitRuleTexts cuts a file or pasted text into its texts,
// PrepareRuleImport decodes and checks one, StoreRuleImports writes a batch
// in one transaction (all or nothing). The caller decides, per text, whether
// a rule of the same name is overwritten or the text takes the first free
// name. Nothing here throws or shows anything; user-interface thread (or the
// command line's only thread).

#include "core/catalogue.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

namespace qx {

class DataModule;

// --- kinds ----------------------------------------------------------------------

// "采集", "中间", "发布" (rule kinds only).
QString RuleKindWord(CatalogueKind kind);
// "QX采集规则文本" and so on.
QString RuleTextMarker(CatalogueKind kind);

// --- values -----------------------------------------------------------------------

// Base64 of the value's GB18030 bytes, CR LF after every full line of 76
// characters (so a text whose length is a multiple of 76 ends with one).
QString EncodeRuleValue(const QString& value);
// The block content back to text. Characters outside the Base64 alphabet are
// skipped (line breaks, stray blanks). Nothing, with `why` set, when the
// Base64 is broken (a dangling character, data after the padding) or the
// bytes are not GB18030 text.
std::optional<QString> DecodeRuleValue(const QString& block, QString* why = nullptr);

// The most a single column may hold once decoded; a larger field refuses the text.
inline constexpr qsizetype kMaxRuleFieldBytes = 4 * 1024 * 1024;
// The most a file of rule texts may hold.
inline constexpr qint64 kMaxRuleTextFileBytes = 64 * 1024 * 1024;

// --- export -----------------------------------------------------------------------

struct RuleExportOptions {
    // Passwords, the account queue's passwords, cookies and secret parameter
    // values travel only when the user asks for them.
    bool withSecrets = false;
    QDateTime when; // invalid: now
};

// The column of a rule table with its declared type, in table order.
struct RuleColumn {
    QString name;
    QString type; // upper case: INTEGER, TEXT, BOOLEAN, FLOAT ...
};
// Every column of the kind's table, `id` first. Empty when it cannot be read.
QList<RuleColumn> RuleColumns(DataModule& dm, CatalogueKind kind);

// The text of one row (as ReadMemberColumns gives it).
QString BuildRuleText(CatalogueKind kind, const QList<RuleColumn>& columns, const QVariantMap& row,
    const RuleExportOptions& options = {});
// The text of rule `id`; nothing when the rule cannot be read.
std::optional<QString> ExportRule(
    DataModule& dm, CatalogueKind kind, int id, const RuleExportOptions& options = {});

// --- import -----------------------------------------------------------------------

// One text cut out of a file or a pasted text.
struct RuleTextPiece {
    CatalogueKind kind = CatalogueKind::Cj;
    QString text;
    int number = 0; // from 1, in the order of the file
};
struct RuleTextSplit {
    QList<RuleTextPiece> pieces;
    QString error; // not empty: the text is refused as a whole
};
// Every text starts at its marker line ("# QX采集规则文本" and the like, any
// letter case). A marker anywhere else, or other text before the first
// marker line, refuses the whole input. No marker at all gives no pieces
// and no error.
RuleTextSplit SplitRuleTexts(const QString& text);

// One text decoded and checked, ready to store.
struct PreparedRuleImport {
    CatalogueKind kind = CatalogueKind::Cj;
    int number = 0;
    QString name; // from the `name` block, trimmed
    bool version2 = false;
    // Column (as the table spells it) -> value to store, conversions applied;
    // `id`, `name` and `g_id` are never in it.
    QVariantMap values;
    QStringList warnings; // things the user should look at before using the rule
    QString error; // not empty: the text cannot be imported
};
// `columns` from RuleColumns. The error texts are the user's messages.
PreparedRuleImport PrepareRuleImport(const RuleTextPiece& piece, const QList<RuleColumn>& columns);

// "第2段规则文本（名称）：" + message, for a batch.
QString DescribeImportFault(const PreparedRuleImport& prepared);

struct RuleImportRequest {
    PreparedRuleImport prepared;
    int gid = 0; // a group of the kind; 0: DefaultImportGroup
    bool overwrite = false; // true: the first rule of that name takes the text
};
struct StoredRule {
    CatalogueKind kind = CatalogueKind::Cj;
    int id = 0;
    QString name;
    bool overwritten = false;
};
struct RuleImportOutcome {
    bool ok = false;
    QList<StoredRule> stored;
    QString error;
};
// Every warning of the batch, to show before it is stored: each text's own
// (local list addresses, cookies, HTML cleaning off) and, for a publishing
// rule that overwrites one of the same name, an interface host the replaced
// rule did not use.
QStringList BatchImportWarnings(DataModule& dm, const QList<RuleImportRequest>& requests);

// Stores every request in one transaction of the configuration database; a
// request that is not overwriting takes the first free name (names taken by
// earlier requests of the batch count). Any failure rolls everything back.
RuleImportOutcome StoreRuleImports(DataModule& dm, const QList<RuleImportRequest>& requests);

// The group an import lands in when nobody chose one: the newest group of
// the kind, or a new "新建分组" when the kind has none. 0 on failure.
int DefaultImportGroup(DataModule& dm, CatalogueKind kind);

// --- files -----------------------------------------------------------------------------

// A file's text: a UTF-8 or UTF-16 byte-order mark selects that encoding;
// without one, UTF-8 when the bytes are valid UTF-8, else GB18030 (which
// reads GBK files unchanged).
QString RuleTextFromFileBytes(const QByteArray& bytes);
// What "保存为..." and --out write: GB18030, no byte-order mark.
QByteArray RuleTextFileBytes(const QString& text);

// --- the parameter values of a publishing rule --------------------------------------

using ParamRow = QPair<QString, QString>; // name, value
// name=value entries joined by CR LF + "<%~%>" + CR LF, trimmed.
QString ParamRowsToText(const QList<ParamRow>& rows);
// The rows of an exchange text; rows without a name are dropped.
QList<ParamRow> ParamTextToRows(const QString& text);

// --- messages ------------------------------------------------------------------------

inline const char* const kInvalidRuleText = "无效的规则文本";
inline const char* const kOverwriteQuestion = "发现相同名称规则，是否覆盖？";

} // namespace qx

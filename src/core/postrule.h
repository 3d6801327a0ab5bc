#pragma once

// What the publishing rule editor reads and writes: the raw columns of one
// `rule_post` row, the parameter list it keeps as named blocks, the options
// held in the JSON column `configs`, the translation languages and the checks
// the editor runs before it stores a rule.
//
// Usage: ReadPostColumns gives the row as stored, the editor changes the map
// in memory and SavePostColumns writes the editable columns back; the stages
// read the row with loadpost. Column names come only from the table's own
// list; every value is a bound parameter and the id an integer. Nothing here
// throws. User-interface thread only.

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace qx {

class DataModule;

// --- the row ------------------------------------------------------------------

// Every column of `rule_post` except `id`, `name` and `g_id` (the catalogue's).
const QStringList& PostEditableColumns();
bool ReadPostColumns(DataModule& dm, int id, QVariantMap& out);
bool SavePostColumns(DataModule& dm, int id, const QVariantMap& cols);

// --- the parameter grid ----------------------------------------------------------

using PostParam = QPair<QString, QString>; // name, value as entered
QList<PostParam> ParsePostParams(const QString& paralistvalue);
QString PostParamNames(const QList<PostParam>& params); // `paralist`
QString PostParamValues(const QList<PostParam>& params); // `paralistvalue`

// The parameter names the grid must not hold or must give a value.
struct PostFixedNames {
    QString title, content, user, password, files, link;
};
// The first fault of the grid: its row (from 1) and column and the user's
// message; row 0 when every row passes.
struct GridFault {
    int row = 0;
    int column = 0;
    QString message;
};
GridFault CheckPostParams(const QList<PostParam>& params, const PostFixedNames& names);

// Names of the fixed parameter fields may not hold < > = / @ % '.
bool HasForbiddenParamFieldChar(const QString& name);
inline const char* const kParamFieldCharsText = "名称不能含有“< > = / @ % ' ”等符号";
// A grid name may not hold % < > = / \ ' or a comma.
bool HasForbiddenGridNameChar(const QString& name);
inline const char* const kGridNameCharsText = "参数名不能含有“% < > = / \\ ' ,”等符号";

// --- configs --------------------------------------------------------------------

struct PostConfigs {
    QString filesubpath;
    bool syncookies = false;
    QStringList secretparas;
    bool cleanhtml = true;
    bool ftptls = false; // "ftptls": the FTP upload requires TLS
};
// What the editor shows for `configs`; a column without a JSON object takes
// the sub-folder from the older `ymupdir`.
PostConfigs ReadPostConfigs(const QString& configs, int ymupdir);
// `configs` with the editor's keys set and every other key kept; a text that
// is not a JSON object starts from {"filesubpath":"","syncookies":""}.
QString WritePostConfigs(const QString& configs, const PostConfigs& values);

// --- translation ----------------------------------------------------------------

struct Language {
    QString code;
    QString caption;
};
// The source or target list of a platform (0 Google, 1 Youdao, 3 local), in
// the order offered; empty for any other platform. The empty entry that heads
// each list in the window is not part of it.
QList<Language> TranslationLanguages(int transmod, bool target);
QString TransLangJson(const QString& source, const QString& target);
// Lines of `TransParas`, trimmed, blank lines dropped, joined by CR LF.
QString CleanTransParas(const QString& text);

// --- other fields ----------------------------------------------------------------

// The FTP server field without any "ftp://" or "http://" (any case).
QString StripFtpSchemes(const QString& server);
// An FTP or proxy port as typed: blank gives `blank`; nothing when the text
// is not a number from 1 to 65535.
std::optional<int> ParsePort(const QString& text, int blank);
inline const char* const kFtpPortText = "FTP端口应填写1到65535之间的数字";
inline const char* const kProxyPortText = "代理端口应填写1到65535之间的数字";

} // namespace qx

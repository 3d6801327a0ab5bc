#include "engine/downloadstage.h"

#include "core/loaders.h"
#include "core/messages.h"
#include "core/trialtrace.h"
#include "engine/articlestage.h"
#include "engine/processing.h"
#include "image/watermark.h"
#include "net/cookies.h"
#include "net/downprobe.h"
#include "net/httpclient.h"
#include "tags/rulepatterns.h"
#include "tags/timemarkers.h"
#include "text/clock.h"
#include "text/contenttypes.h"
#include "text/filenames.h"
#include "text/files.h"
#include "text/ftpurl.h"
#include "text/lines.h"
#include "text/passivetypes.h"
#include "text/pump.h"
#include "text/textutil.h"
#include "text/urlcoding.h"
#include "text/urls.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>

namespace qx {

namespace {

const QString kIndent = QStringLiteral("\r\n      ");

bool listHas(const QStringList& list, const QString& entry)
{
    return std::any_of(list.cbegin(), list.cend(),
        [&](const QString& e) { return e.compare(entry, Qt::CaseInsensitive) == 0; });
}

// A scheme address or a drive path: what the stage may try to fetch at all.
bool isAbsoluteAddress(const QString& address)
{
    return IsPatternMatch(QStringLiteral("^([a-zA-Z0-9]+):\\/\\/"), address)
        || IsPatternMatch(QStringLiteral("^[a-zA-Z]:(/|\\\\)[^/\\\\]?"), address);
}

// A folder setting as a path of this system ending with "/".
QString folderPath(QString path)
{
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}

// A sub-folder template with its time tags filled in: "/" between parts and
// at the end, none at the start ("" for an empty template).
QString subFolder(const QString& pattern, const QDateTime& when)
{
    QString sub = folderPath(ExpandTimeMarkers(pattern, when));
    if (sub.startsWith(QLatin1Char('/')))
        sub.remove(0, 1);
    return sub;
}

QString withoutDot(QString extension)
{
    extension = extension.trimmed().toLower();
    if (extension.startsWith(QLatin1Char('.')))
        extension.remove(0, 1);
    return extension;
}

// One saved file: the address it came from (lower case) and its address
// on the target site.
struct SavedFile {
    QString address;
    QString remote;
};

// The lists of one run of the stage, shared by all items of the article.
class DownloadRun {
public:
    DownloadRun(TRDataFile& file, const TRDataPlan& plan)
        : m_file(file)
        , m_plan(plan)
        , m_rule(file.datacj)
    {
    }

    bool run(const QString& programDir);

private:
    bool prepareFolders(const QString& programDir);
    bool byFileType(TRParaItem& item);
    bool byDynamicAddress(TRParaItem& item);
    bool addressList(TRParaItem& item);
    bool takeNew(const Tregarray& matches, QStringList& added);
    bool fetch(const QString& address, const QString& proposed, int mode);
    bool downloadOne(const QString& address, QString& name, int mode);
    bool localCopy(const QString& address, QString& name, int mode, const StoreNameCheck& check);
    bool ftpFetch(const QString& address, QString& name, int mode, const StoreNameCheck& check);
    bool acceptSkipped(const QString& name);
    void record(const QString& address, const QString& name);
    void rewrite(TRParaItem& item);
    void finish();

    QString generatedName() const;
    QString storedName(const QString& name, const QByteArray& head, const QString& asked);
    bool allowedName(const QString& name) const;
    void refuse(const QString& name);

    TRDataFile& m_file;
    const TRDataPlan& m_plan;
    TRDataCj& m_rule;
    QString m_stamp;
    QStringList m_found;
    QStringList m_failed;
    QStringList m_saved;
    QList<SavedFile> m_results;
    QStringList m_allowed; // passive extensions of `filetype`, without dots
    QString m_itemExtension; // the current item's `extname`, when passive
    QString m_referer;
    QString m_page; // the address of the current item's page
    bool m_stopped = false;
    bool m_refused = false; // the last file was refused for its name or type
    QString m_refusedName; // the name it was refused under
};

bool DownloadRun::run(const QString& programDir)
{
    if (!prepareFolders(programDir))
        return false;
    for (const QString& line : SplitLines(m_rule.filetype)) {
        const QString ext = withoutDot(line);
        if (IsPassiveExtension(ext) && !m_allowed.contains(ext))
            m_allowed.append(ext);
    }

    for (TRParaItem& item : m_file.userparas) {
        if (m_stopped || StopRequested())
            break;
        if (!item.isdown && !item.isurl) {
            if (m_plan.delerrfile && item.istrim && !m_failed.isEmpty())
                item.value = TrimItemValues(item.value);
            continue;
        }
        m_page = m_file.HtmlsLink.value(item.pageindex);
        m_referer = item.noreferer ? QString() : m_page;
        const QString ext = withoutDot(item.extname);
        m_itemExtension = IsPassiveExtension(ext) ? ext : QString();
        if (item.isdown) {
            if (!byFileType(item) || !byDynamicAddress(item)) {
                finish();
                return false;
            }
            if (m_plan.delerrfile && !IsBlank(item.value)) {
                for (const QString& address : std::as_const(m_failed)) {
                    const QString tag = QStringLiteral("<(img|embed)[^<]*?(?:") + m_rule.filedownsign
                        + QStringLiteral(") *=[^<]*?") + QRegularExpression::escape(address)
                        + QStringLiteral("[\\s\\S]*?>");
                    // An empty result is either a value that was all tag or
                    // a `filedownsign` that does not compile.
                    const QString cleaned = ReplacePattern(item.value, tag, QString());
                    if (!cleaned.isEmpty() || IsPatternMatch(tag, item.value))
                        item.value = cleaned;
                }
            }
        } else {
            if (!addressList(item)) {
                finish();
                return false;
            }
            if (m_plan.delerrfile) {
                for (const QString& address : std::as_const(m_failed))
                    item.value = ReplaceText(item.value, address, u"", true);
            }
        }
        if (m_stopped)
            break;
        rewrite(item);
        if (m_plan.delerrfile && item.istrim && !m_failed.isEmpty())
            item.value = TrimItemValues(item.value);
    }
    finish();
    return true;
}

bool DownloadRun::prepareFolders(const QString& programDir)
{
    // The name stamp is the time the article had before this run.
    m_stamp = m_file.posttime.toString(QStringLiteral("ddHHmmss"));
    m_file.posttime = Now();
    QString folder = m_plan.filepath.trimmed();
    if (folder.isEmpty())
        folder = QDir(programDir).filePath(QStringLiteral("upload"));
    m_file.savepath = folderPath(folder) + subFolder(m_plan.filesubpath, m_file.posttime);
    if (!EnsureFolder(m_file.savepath)) {
        WorkError(QStringLiteral("创建下载文件夹失败"));
        return false;
    }
    m_file.subuppath = subFolder(m_file.datapost.filesubpath, m_file.posttime);
    return true;
}

// Adds the absolute addresses of `matches` (group 1) that are neither found
// nor failed yet to the found list and to `added`.
bool DownloadRun::takeNew(const Tregarray& matches, QStringList& added)
{
    for (const QStringList& match : matches) {
        const QString address = match.value(1).trimmed();
        if (address.isEmpty() || !isAbsoluteAddress(address) || listHas(m_found, address)
            || listHas(m_failed, address))
            continue;
        m_found.append(address);
        added.append(address);
    }
    return !added.isEmpty();
}

bool DownloadRun::byFileType(TRParaItem& item)
{
    if (IsBlank(m_rule.filetype) || IsBlank(m_rule.filedownsign))
        return true;
    QStringList alternatives;
    for (const QString& line : SplitLines(m_rule.filetype)) {
        if (!line.trimmed().isEmpty())
            alternatives.append(line.trimmed().toLower());
    }
    const QString pattern = QStringLiteral("(?:") + m_rule.filedownsign
        + QStringLiteral(") *= *(?:\"|')?([^\"'>]+\\.(") + alternatives.join(QLatin1Char('|'))
        + QStringLiteral("))(?:\"|'| |/>|>)");
    QStringList added;
    takeNew(MatchAllGroups(pattern, item.value), added);
    for (const QString& address : std::as_const(added)) {
        if (StopRequested()) {
            m_stopped = true;
            return true;
        }
        if (!fetch(address, generatedName() + ExtensionFromUrl(address), m_plan.keepfilename ? 2 : 0))
            return false;
        if (m_stopped)
            return true;
    }
    return true;
}

bool DownloadRun::byDynamicAddress(TRParaItem& item)
{
    if (IsBlank(m_rule.filedownurl) || IsBlank(m_rule.filedownsign))
        return true;
    for (const QString& line : SplitLines(m_rule.filedownurl)) {
        if (IsBlank(line))
            continue;
        const QString pattern = QStringLiteral("(?:") + m_rule.filedownsign
            + QStringLiteral(") *= *(?:\"|')?([^\"'>]*") + QRegularExpression::escape(line)
            + QStringLiteral("[^\"'>]*)(?:\"|'| |/>|>)");
        QStringList added;
        takeNew(MatchAllGroups(pattern, item.value), added);
        for (const QString& address : std::as_const(added)) {
            if (StopRequested()) {
                m_stopped = true;
                return true;
            }
            if (!fetch(address, generatedName(), m_plan.keepfilename ? 2 : 1))
                return false;
            if (m_stopped)
                return true;
        }
    }
    return true;
}

bool DownloadRun::addressList(TRParaItem& item)
{
    QString value = item.value;
    value.replace(QStringLiteral("#-0-#"), QStringLiteral("\n"));
    const QString extname = item.extname.trimmed();
    const QStringList dynamic = SplitLines(m_rule.filedownurl);
    for (const QString& line : value.split(QLatin1Char('\n'))) {
        const QString address = line.trimmed();
        if (address.isEmpty() || listHas(m_found, address) || listHas(m_failed, address)
            || !isAbsoluteAddress(address))
            continue;
        if (StopRequested()) {
            m_stopped = true;
            return true;
        }
        QString proposed = generatedName();
        int mode = 0;
        const QString ext = ExtensionFromUrl(address);
        if (!ext.isEmpty()) {
            proposed += extname.isEmpty() ? ext : QStringLiteral(".") + extname;
            mode = m_plan.keepfilename ? (extname.isEmpty() ? 2 : 3) : 0;
        } else {
            const bool wanted = std::any_of(dynamic.cbegin(), dynamic.cend(),
                [&](const QString& part) { return !IsBlank(part) && ContainsNoCase(address, part); });
            if (!wanted)
                continue;
            if (!extname.isEmpty())
                proposed += QStringLiteral(".") + extname;
            if (m_plan.keepfilename)
                mode = extname.isEmpty() ? 2 : 3;
            else
                mode = extname.isEmpty() ? 1 : 0;
        }
        const qsizetype failedBefore = m_failed.size();
        if (!fetch(address, proposed, mode))
            return false;
        if (m_stopped)
            return true;
        if (m_failed.size() == failedBefore)
            m_found.append(address);
    }
    return true;
}

// The attempts at one address and what follows them. False when the stage
// must fail; a stop sets m_stopped and returns true.
bool DownloadRun::fetch(const QString& address, const QString& proposed, int mode)
{
    const int attempts = std::max(1, BaseSettings().trymax);
    QString name;
    bool saved = false;
    m_refused = false;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        if (StopRequested()) {
            m_stopped = true;
            return true;
        }
        // The article's time is up: the stage fails whatever forced posting
        // says, and the article with it.
        if (m_file.deadline.hasExpired())
            return false;
        name = proposed;
        if (downloadOne(address, name, mode)) {
            saved = true;
            break;
        }
        if (m_stopped || StopRequested()) {
            m_stopped = true;
            return true;
        }
        // Its name and type would be refused again.
        if (m_refused)
            break;
        if (attempt < attempts)
            WorkState(QStringLiteral("下载失败，尝试重新下载"), PaneColor::Green);
    }
    if (saved) {
        WorkState(QStringLiteral("文件保存为:") + kIndent + m_file.savepath + name);
        record(address, name);
        return true;
    }
    WorkState(QStringLiteral("文件下载失败"));
    if (m_file.trial) {
        m_file.trial->files.append({address, QString(), QString(),
            m_refused ? QStringLiteral("拒绝保存“") + m_refusedName + QStringLiteral("”：文件类型不允许")
                      : QStringLiteral("下载失败")});
    }
    if (!m_plan.forcepost)
        return false;
    m_failed.append(address);
    for (QString& entry : m_found) {
        if (entry.compare(address, Qt::CaseInsensitive) == 0)
            entry.clear();
    }
    WorkHint(QStringLiteral("已启用强制发布，继续处理本文"));
    return true;
}

bool DownloadRun::downloadOne(const QString& address, QString& name, int mode)
{
    if (m_rule.accessdelay > 0 && !WaitPumping(SecondsToMs(m_rule.accessdelay))) {
        m_stopped = true;
        return false;
    }
    WorkStep(QStringLiteral("开始下载文件：") + kIndent + address);
    QString url = UnwrapDownloadLink(address);
    if (url.isEmpty()) {
        WorkState(QStringLiteral("文件网址解码失败"), PaneColor::Green);
        return false;
    }
    if (url != address)
        WorkStep(QStringLiteral("文件网址解析：") + kIndent + url, PaneColor::Green);
    name = SafeFileName(name).toLower();
    const QString asked = name;
    const StoreNameCheck check
        = [this, asked](const QString& n, const QByteArray& head) { return storedName(n, head, asked); };

    if (IsLocalAddress(CleanUrl(url)))
        return localCopy(url, name, mode, check);
    if (url.left(6).compare(QLatin1String("ftp://"), Qt::CaseInsensitive) == 0)
        return ftpFetch(url, name, mode, check);

    // Downloads never force TLS: a file link names its own scheme.
    DownloadRequest request{
        HttpRequest::fromRule(m_rule, url, m_referer), m_file.savepath, name, mode, m_plan.samefile, check};
    if (!m_file.deadline.isForever())
        request.http.budgetMs = std::max<qint64>(m_file.deadline.remainingTime(), 0);
    request.http.forceTls = false;
    request.http.updateCookies = false;
    DownloadOutcome outcome;
    const QString query = EncodeQuery(QueryPart(url), m_rule.codepage);
    if (m_rule.usegetpost && !IsBlank(query)) {
        request.http.body = query;
        outcome = DownloadFileByPost(request);
        if (outcome.result == DownPostRefused) {
            request.http.body.clear();
            outcome = DownloadFile(request);
        }
    } else {
        outcome = DownloadFile(request);
    }
    const int result = outcome.result;
    if (result == DownSaved || result == DownSkipped)
        name = outcome.fileName;
    if (result == DownRedirectFtp)
        url = outcome.address;
    switch (result) {
    case DownSaved:
        return true;
    case DownSkipped:
        WorkState(QStringLiteral("下载目录已有同名文件，跳过下载"));
        return acceptSkipped(name);
    case DownRedirectFtp:
        return ftpFetch(url, name, mode, check);
    default:
        return false;
    }
}

// A file of a local page (a rule whose pages are local files may name local
// files); a page from the network never reaches this machine's files.
// The name of a file copied from a local path or fetched from an FTP link,
// by naming mode: 1 the asked name with the source's extension, 2 the
// source's own name, 3 the source's base name with the asked extension, 0
// the asked name.
QString nameByMode(const QString& asked, const QString& sourcePath, int mode)
{
    switch (mode) {
    case 1:
        return asked + ExtensionOf(sourcePath);
    case 2:
        return FileNameOf(sourcePath);
    case 3:
        return StripExtension(FileNameOf(sourcePath)) + ExtensionFromUrl(asked);
    default:
        return asked;
    }
}

bool DownloadRun::localCopy(const QString& address, QString& name, int mode, const StoreNameCheck& check)
{
    if (!PageAddressAllowed(address, m_page)) {
        WorkError(QStringLiteral("网络页面中的文件网址不能指向本机文件，不下载：") + address);
        m_refused = true;
        m_refusedName = address;
        return false;
    }
    const QString path = LocalPathOf(CleanUrl(address));
    const QString asked = name;
    const QString named = nameByMode(asked, path, mode);
    const QString tmp = m_file.savepath + asked + QStringLiteral("._tmp");
    if (path.isEmpty() || !CopyLocalFile(path, tmp))
        return false;
    const int result
        = StoreDownloadedFile(tmp, m_file.savepath, asked, named, 0, m_plan.samefile, name, check);
    if (result == DownSkipped) {
        WorkState(QStringLiteral("下载目录已有同名文件，跳过下载"));
        return acceptSkipped(name);
    }
    return result == DownSaved;
}

// The FTP link goes into a temporary file first, like an HTTP download, so
// that its name passes the same checks and same-name mode before it is kept
// (and a failed attempt is resumed by the next one).
bool DownloadRun::ftpFetch(const QString& address, QString& name, int mode, const StoreNameCheck& check)
{
    const QString asked = name;
    QString tmpName = asked + QStringLiteral("._tmp");
    if (!FetchFtpFile(address, m_file.savepath, 0, tmpName))
        return false;
    const QString path = ParseFtpUrl(address).path;
    const QString named = nameByMode(asked, path, mode);
    const int result = StoreDownloadedFile(
        m_file.savepath + tmpName, m_file.savepath, asked, named, mode, m_plan.samefile, name, check);
    if (result == DownSkipped) {
        WorkState(QStringLiteral("下载目录已有同名文件，跳过下载"));
        return acceptSkipped(name);
    }
    return result == DownSaved;
}

// A skipped download refers to the file already in the folder; it is used
// only under a name that could have been stored.
bool DownloadRun::acceptSkipped(const QString& name)
{
    if (allowedName(name))
        return true;
    refuse(name);
    return false;
}

bool DownloadRun::allowedName(const QString& name) const
{
    if (!IsPassiveFileName(name))
        return false;
    const QString ext = withoutDot(ExtensionOf(name));
    return m_allowed.contains(ext) || (!m_itemExtension.isEmpty() && ext == m_itemExtension);
}

void DownloadRun::refuse(const QString& name)
{
    m_refused = true;
    m_refusedName = name;
    WorkError(QStringLiteral("拒绝保存文件“") + name
        + QStringLiteral(
            "”：文件类型不在采集规则的下载文件类型中，或不是图片、文档、压缩包、音视频等安全类型"));
}

// The name a downloaded file is stored under: its own (with any script
// extension inside it disarmed) when that is allowed, else its base name
// with the extension its content shows, else nothing (refused).
QString DownloadRun::storedName(const QString& name, const QByteArray& head, const QString& asked)
{
    const QString disarmed = DisarmInnerExtensions(name);
    if (allowedName(disarmed))
        return disarmed;
    const QString sniffed = SniffExtension(head);
    if (!sniffed.isEmpty()) {
        QString base = disarmed.startsWith(QLatin1Char('.')) ? QString() : StripExtension(disarmed);
        if (base.isEmpty() || !allowedName(base + sniffed))
            base = StripExtension(asked);
        if (allowedName(base + sniffed))
            return base + sniffed;
    }
    refuse(name);
    return QString();
}

QString DownloadRun::generatedName() const
{
    return m_plan.prename + QString::number(m_file.id) + m_stamp + QString::number(m_saved.size() + 1);
}

void DownloadRun::record(const QString& address, const QString& name)
{
    const QString& urlfile = m_file.datapost.Urlfile;
    QString remote = urlfile;
    if (!remote.isEmpty() && !remote.endsWith(QLatin1Char('/')))
        remote += QLatin1Char('/');
    remote += m_file.subuppath + name;
    if (!m_saved.contains(remote))
        m_saved.append(remote);
    m_results.append({address.toLower(), remote});
    if (m_file.trial)
        m_file.trial->files.append({address, name, remote, QString()});

    static const QString kWarnings[] = {
        QString(),
        QStringLiteral("水印参数不全"),
        QStringLiteral("找不到需要加水印的图片"),
        QStringLiteral("找不到水印标志图片"),
        QStringLiteral("图片格式异常，无法加水印"),
        QStringLiteral("水印标志图片格式异常，无法加水印"),
        QStringLiteral("水印处理失败"),
    };
    const int code = Watermark(m_file, m_file.savepath + name);
    if (code > 0 && code < 7)
        WorkWarning(kWarnings[code]);
}

// Every address saved so far becomes its remote address in the item, the
// longer addresses first so that one that begins another is not cut short.
void DownloadRun::rewrite(TRParaItem& item)
{
    std::stable_sort(m_results.begin(), m_results.end(),
        [](const SavedFile& a, const SavedFile& b) { return a.address.size() > b.address.size(); });
    for (const SavedFile& saved : std::as_const(m_results))
        item.value = ReplaceText(item.value, saved.address, saved.remote, true);
}

void DownloadRun::finish()
{
    QStringList entries;
    for (const QString& remote : std::as_const(m_saved)) {
        if (!IsBlank(remote))
            entries.append(remote);
    }
    m_file.upfiles = entries.join(QLatin1Char(','));
}

} // namespace

bool DownloadArticleFiles(TRDataFile& file, const TRDataPlan& plan, const QString& programDir)
{
    if (!file.datacj.down)
        return true;
    DownloadRun run(file, plan);
    return run.run(programDir);
}

int Watermark(const TRDataFile& file, const QString& path)
{
    const TRDataKey& key = file.datakey;
    WatermarkSettings settings;
    settings.imgmark = key.imgmark;
    settings.imgmarkfilename = key.imgmarkfilename;
    settings.imgwz = key.imgwz;
    settings.imgalpha = key.imgalpha;
    settings.logow = key.logow;
    settings.logoh = key.logoh;
    settings.imgwzrandom = key.imgwzrandom;
    return StampWatermark(settings, path);
}

} // namespace qx

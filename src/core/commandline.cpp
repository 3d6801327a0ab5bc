/*
 * Turns the program's argument list into a CommandLine record in one left-to-right pass, then
 * checks which options may be combined before it settles the program folder. Any failure fills the
 * record's error text and returns at once, so programDir is set only when parsing succeeds.
 * UsageText returns the fixed help text. CheckProgramFolder tests a folder by trying to create a
 * file in it.
 */
#include "core/commandline.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

namespace qx {

// Index 0 is the program path, so the loop starts at 1.
CommandLine ParseCommandLine(const QStringList& args, const QString& defaultDir)
{
    CommandLine cl;
    // A later --dir overrides an earlier one.
    QString dir = defaultDir;
    // Options that take values advance i inside their branch, so a value such as "3" after --trial
    // is never read as an option.
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--dir")) {
            // "--dir" as the last argument fails, while "--dir=" falls to the branch below with an
            // empty value.
            if (i + 1 >= args.size()) {
                cl.error = QStringLiteral("--dir needs a folder");
                return cl;
            }
            dir = args[++i];
        } else if (a.startsWith(QLatin1String("--dir="))) {
            // The six characters of "--dir=" are cut off, so "--dir=/srv/q" gives "/srv/q".
            dir = a.mid(6);
        } else if (a == QLatin1String("--headless")) {
            cl.headless = true;
        } else if (a == QLatin1String("--once")) {
            cl.once = true;
        } else if (a == QLatin1String("--quiet")) {
            cl.quiet = true;
        } else if (a == QLatin1String("--plans") || a.startsWith(QLatin1String("--plans="))) {
            // The list comes after '=' or from the next argument. If "--plans" ends the line, the
            // list stays empty and no plan is added, which is not an error.
            QString list;
            if (a.contains(QLatin1Char('=')))
                list = a.mid(a.indexOf(QLatin1Char('=')) + 1);
            else if (i + 1 < args.size())
                list = args[++i];
            // Empty parts are skipped and each part is trimmed, so "1,, 2" gives 1 and 2. Repeated
            // --plans options append, and duplicates are kept.
            for (const QString& part : list.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                bool ok = false;
                const int id = part.trimmed().toInt(&ok);
                // Ids must be positive. For "1,x" the error quotes the whole list "1,x".
                if (!ok || id <= 0) {
                    cl.error
                        = QStringLiteral("--plans takes plan ids separated by commas, not \"%1\"").arg(list);
                    return cl;
                }
                cl.plans << id;
            }
        } else if (a == QLatin1String("--import") || a == QLatin1String("--out")) {
            // --import and --out share this check; the ternary below picks which field gets the
            // value, and a repeated option overwrites it.
            if (i + 1 >= args.size()) {
                cl.error = QStringLiteral("%1 needs a file").arg(a);
                return cl;
            }
            (a == QLatin1String("--import") ? cl.importFile : cl.exportOut) = args[++i];
        } else if (a == QLatin1String("--export")) {
            bool ok = false;
            // Kind and id are read before i is advanced. A missing kind gives an empty string, and
            // a missing id leaves ok false, so both fail the check below.
            cl.exportKind = i + 1 < args.size() ? args[i + 1] : QString();
            cl.exportId = i + 2 < args.size() ? args[i + 2].toInt(&ok) : 0;
            if (!QStringList{QStringLiteral("cj"), QStringLiteral("key"), QStringLiteral("post")}.contains(
                    cl.exportKind)
                || !ok || cl.exportId <= 0) {
                cl.error = QStringLiteral("--export takes a kind (cj, key or post) and a rule id");
                return cl;
            }
            // Both values are consumed only after they pass the check. For "--export key 7",
            // exportKind is "key", exportId is 7 and i skips both.
            i += 2;
        } else if (a == QLatin1String("--extract") || a == QLatin1String("--propose")
            || a == QLatin1String("--article")) {
            // An empty next argument is refused as well, because an empty address would mean the
            // option was not given.
            if (i + 1 >= args.size() || args[i + 1].isEmpty()) {
                cl.error = QStringLiteral("%1 needs an address").arg(a);
                return cl;
            }
            (a == QLatin1String("--extract")          ? cl.extractAddress
                    : a == QLatin1String("--propose") ? cl.proposeList
                                                      : cl.proposeArticle)
                = args[++i];
        } else if (a == QLatin1String("--with-secrets")) {
            cl.withSecrets = true;
        } else if (a == QLatin1String("--yes")) {
            cl.yes = true;
        } else if (a == QLatin1String("--backup") || a == QLatin1String("--restore")) {
            if (i + 1 >= args.size() || args[i + 1].isEmpty()) {
                cl.error = QStringLiteral("%1 needs a file").arg(a);
                return cl;
            }
            // The path is made absolute against the current working directory at parse time.
            QString& target = a == QLatin1String("--backup") ? cl.backupFile : cl.restoreFile;
            target = QFileInfo(args[++i]).absoluteFilePath();
            // This is checked after the assignment, so the second of the two options fails
            // whatever their order.
            if (!cl.backupFile.isEmpty() && !cl.restoreFile.isEmpty()) {
                cl.error = QStringLiteral("--backup and --restore cannot be used together");
                return cl;
            }
        } else if (a.startsWith(QLatin1String("/auto"), Qt::CaseInsensitive)) {
            cl.autoStart = true;
        } else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            cl.help = true;
        } else if (a == QLatin1String("--version")) {
            cl.version = true;
        } else if (a == QLatin1String("--list")) {
            cl.list = true;
        } else if (a == QLatin1String("--health")) {
            cl.health = true;
        } else if (a == QLatin1String("--json")) {
            cl.json = true;
        } else if (a == QLatin1String("--trial") || a == QLatin1String("--url")) {
            if (i + 1 >= args.size()) {
                cl.error = QStringLiteral("%1 needs a value").arg(a);
                return cl;
            }
            // The value is consumed even when it is empty, so "--url ''" leaves trialUrl empty.
            const QString value = args[++i];
            if (a == QLatin1String("--url")) {
                cl.trialUrl = value;
            } else {
                bool ok = false;
                cl.trialPlan = value.toInt(&ok);
                // trialPlan 0 is what the checks below read as "no --trial", so only positive ids
                // are accepted.
                if (!ok || cl.trialPlan <= 0) {
                    cl.error = QStringLiteral("--trial needs a plan id, not \"%1\"").arg(value);
                    return cl;
                }
            }
        } else if (a == QLatin1String("--check-duplicate")) {
            cl.trialCheck = true;
        } else {
            // Anything not matched, including a stray value, stops parsing.
            cl.error = QStringLiteral("unknown argument \"%1\"").arg(a);
            return cl;
        }
    }
    // The combination rules run after the loop, so argument order does not matter; only the first
    // rule that fails is reported.
    if (!cl.importFile.isEmpty() && !cl.exportKind.isEmpty()) {
        cl.error = QStringLiteral("--import and --export cannot be used together");
        return cl;
    }
    // trialPlan == 0 stands for "no --trial" here.
    if (cl.json && !cl.health && cl.trialPlan == 0 && cl.extractAddress.isEmpty()) {
        cl.error = QStringLiteral("--json belongs to --health, --trial or --extract");
        return cl;
    }
    if ((!cl.trialUrl.isEmpty() || cl.trialCheck) && cl.trialPlan == 0) {
        cl.error = QStringLiteral("--url and --check-duplicate belong to --trial");
        return cl;
    }
    // With --extract, --json is required rather than optional.
    if (!cl.extractAddress.isEmpty() && !cl.json) {
        cl.error = QStringLiteral("--extract prints JSON only: add --json");
        return cl;
    }
    if (!cl.extractAddress.isEmpty() && !cl.proposeList.isEmpty()) {
        cl.error = QStringLiteral("--extract and --propose cannot be used together");
        return cl;
    }
    if (!cl.proposeArticle.isEmpty() && cl.proposeList.isEmpty()) {
        cl.error = QStringLiteral("--article belongs to --propose");
        return cl;
    }
    if (cl.withSecrets && cl.exportKind.isEmpty()) {
        cl.error = QStringLiteral("--with-secrets belongs to --export");
        return cl;
    }
    // Combining --out with --import is not rejected here.
    if (!cl.exportOut.isEmpty() && cl.exportKind.isEmpty() && cl.proposeList.isEmpty()) {
        cl.error = QStringLiteral("--out belongs to --export or --propose");
        return cl;
    }
    if (cl.yes && cl.importFile.isEmpty() && cl.restoreFile.isEmpty()) {
        cl.error = QStringLiteral("--yes belongs to --import or --restore");
        return cl;
    }
    // cleanPath removes "." and ".." and a trailing slash is added. From /home/u, "--dir ./data/"
    // gives "/home/u/data/".
    cl.programDir = QDir::cleanPath(QFileInfo(dir).absoluteFilePath()) + QLatin1Char('/');
    return cl;
}

QString UsageText()
{
    return QStringLiteral(
        "Usage: quorvix [options] [/auto]\n"
        "       quorvix [--dir DIR] --backup FILE | --restore FILE [--yes]\n"
        "Collects articles from source sites and publishes them to your site, as the plans\n"
        "in the program folder say.\n\n"
        "  --dir DIR     program folder with qx.sdb, data.sdb and Quorvix.ini\n"
        "                (default: the folder of the executable)\n"
        "  --headless    run without a window; lines of the work record go to stdout\n"
        "  --plans 1,2   headless: the plans to tick (default: those ticked last time)\n"
        "  --once        headless: one turn of every ticked plan, then exit\n"
        "  --quiet       headless: print only states, warnings and errors (the run log keeps all)\n"
        "  --list        print every plan with its id, its group, whether it is\n"
        "                ticked and its rule health, and exit\n"
        "  --health [--json]\n"
        "                print every plan's rule health (healthy, unhealthy, stale or\n"
        "                unknown) with a hint, as text or one JSON object, and exit:\n"
        "                0 no plan is unhealthy or stale, 5 some plan is, 1 the\n"
        "                configuration cannot be read\n"
        "  --trial PLAN_ID [--url ADDRESS] [--check-duplicate] [--json]\n"
        "                try one article of the plan through every step up to the\n"
        "                form a post would send, and print what each step did; the\n"
        "                article is the list's next one or ADDRESS. Nothing is\n"
        "                written or sent (the duplicate check asks the target only\n"
        "                with --check-duplicate). Exit: 0 it would be published,\n"
        "                4 it would not (the reason is printed), 1 the program\n"
        "                could not start, 2 the plan could not run\n"
        "  /auto         start automatic work at once\n"
        "  --import FILE import every rule text in FILE (collection, processing and\n"
        "                publishing rules, told apart by their marker line) in one go;\n"
        "                prints kind, new id and name of each rule; nothing is imported\n"
        "                when one text is refused (exit code 2)\n"
        "  --yes         with --import or --restore: store rules that earn warnings\n"
        "                (a list address on this machine, login cookies, HTML\n"
        "                cleaning off, a new interface host); without it the\n"
        "                warnings are printed and nothing is stored (exit code 2)\n"
        "  --export KIND ID   print the rule text of rule ID of KIND (cj, key or post)\n"
        "  --out FILE    with --export: write the text to FILE (GB18030) instead\n"
        "  --with-secrets  with --export: include passwords and cookies\n"
        "  --extract ADDRESS --json\n"
        "                print the title, body and body anchors the program reads off\n"
        "                one article page (a file, a .gz file or an http(s) address)\n"
        "                as one JSON object; exit code 2 when it cannot\n"
        "  --propose LIST_ADDRESS [--article ADDRESS] [--out FILE]\n"
        "                propose a collection rule for the list page (and the article\n"
        "                page, by default the list's first article) and print its rule\n"
        "                text, or write it to FILE (GB18030) for --import; exit code 2\n"
        "                when no rule can be proposed (the reason is printed)\n"
        "  --backup FILE\n"
        "                copy the configuration (qx.sdb) to FILE and exit\n"
        "  --restore FILE\n"
        "                replace the configuration with the backup FILE and exit;\n"
        "                FILE must be a backup of this version and the program must\n"
        "                not run in the folder; the old configuration is kept as\n"
        "                qx.sdb.imbak, data.sdb is not touched\n"
        "  --version     print the version and exit\n"
        "  --help        print this help and exit\n"
        "\n"
        "Exit codes of --headless --once: 0 every ticked plan ran and every article\n"
        "got a verdict; 1 the program could not start (another copy runs in the\n"
        "folder, a database is missing or unusable); 2 a plan could not run, or no\n"
        "plan is ticked and none is given with --plans (the reason is printed);\n"
        "3 the turn was interrupted or an article could not be processed.\n"
        "\n"
        "The work record goes to standard output. A plan whose run log is switched\n"
        "on (plan editor) also writes it to log/<plan>_<date>.log in the program\n"
        "folder, or to the folder the plan names.\n");
}

QString CheckProgramFolder(const QString& dir)
{
    const QFileInfo info(dir);
    // A path that exists but is a file gets the second message.
    if (!info.exists())
        return QStringLiteral("程序文件夹不存在：%1").arg(dir);
    if (!info.isDir())
        return QStringLiteral("不是文件夹：%1").arg(dir);
    // Permission bits say little for root or on network shares: try it.
    QTemporaryFile probe(QDir(dir).filePath(QStringLiteral(".quorvix-write-XXXXXX")));
    if (!probe.open())
        return QStringLiteral("程序文件夹不可写：%1").arg(dir);
    // An empty string means the folder exists and can be written.
    return {};
}

} // namespace qx

#pragma once

// What a trial run of one article saw, step by step. A trial runs the real
// stages on one article and stops before anything is written to the article
// list, the target site or the upload server; the stages see that they work
// for a trial through the article record's `trial` pointer and note here what
// a user needs to judge the plan: the pages fetched and left, every data
// item's value after each processing step, the words that filtered it, the
// files and their stored names, and the form a post would send.
//
// A plain value type owned by whoever runs the trial; the records only point
// to it. User-interface thread only, like the stages.

#include <QList>
#include <QString>
#include <QStringList>

namespace qx {

struct TrialPage {
    QString kind; // "文章页", "分页"
    QString address;
    bool fetched = false;
    qsizetype chars = 0;
};

struct TrialValue {
    QString item; // the data item's name
    QString step; // "分析值", "整理值", "修正值", "伪原创值", "截取值", "结果"
    QString value;
};

struct TrialFile {
    QString address;
    QString storedName; // "" when the file was refused or failed
    QString remote; // its address on the target site
    QString problem; // why it is not stored, "" when it is
};

struct TrialField {
    QString name;
    QString value; // masked when `secret`
    bool secret = false;
};

struct TrialForm {
    bool built = false;
    QString address;
    int codePage = 0;
    QList<TrialField> fields;
    qsizetype bytes = 0; // the encoded body as it would be sent
    QStringList replies; // the reply texts a post with replies would send after it
};

struct TrialTrace {
    // Set by whoever starts the trial: whether the duplicate check asks the
    // target site (it is a request to the user's site, so only when asked
    // for), and the folder the article's files are downloaded to instead of
    // the plan's (a temporary one, removed after the trial).
    bool checkDuplicate = false;
    QString downloadFolder;

    QList<TrialPage> pages;
    QStringList pagesLeft; // pages the page limit left uncollected
    QList<TrialValue> values;
    QStringList filters; // the words or tests that rejected a value
    QList<TrialFile> files;
    TrialForm form;

    void page(const QString& kind, const QString& address, bool fetched, qsizetype chars)
    {
        pages.append({kind, address, fetched, chars});
    }
    void value(const QString& item, const QString& step, const QString& text)
    {
        values.append({item, step, text});
    }
};

} // namespace qx

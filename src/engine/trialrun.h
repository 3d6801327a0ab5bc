#pragma once

// The trial run ("试运行"): one article of a plan, or of a collection rule
// with a processing and a publishing rule chosen beside it, taken through the
// real stages (list entry, page chain, sub-pages, pagination, processing,
// translation, files, UBB, length rules and, when asked for, the duplicate
// check) up to the form a post would send. Nothing is written to the article
// list, the configuration, the plan's download folder, the target site or
// the upload server: only pages (and the article's files, into a temporary
// folder removed afterwards) are fetched.
//
// The article is the one a run would take next: the plan's first unprocessed
// row when the article list holds one, else the first entry of the list page
// that the list does not know; or the address the user gives.
//
// Usage: the plan editor, the collection editor and `quorvix --trial` call
// RunTrial with a StageRun of their own and show the report. The stop request
// (StopRequest()) ends the trial like a run; RunTrial clears it at the start
// and leaves it as it found it. User-interface thread only: fetches pump the
// message queue. Nothing throws.

#include "core/trialtrace.h"
#include "engine/stagerun.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

namespace qx {

class DataModule;

struct TrialRequest {
    int planId = 0; // a plan; or, when 0, the three rules below
    int ruleCj = 0;
    int ruleKey = 0;
    int rulePost = 0;
    QString address; // the article's address; empty: the next article of the list
    bool checkDuplicate = false; // ask the target site's duplicate check
};

enum class TrialVerdict {
    WouldPublish, // the post was built and nothing stopped the article
    WouldNotPublish, // the article fails, is filtered, or there is none
    CannotRun, // the plan or a rule is missing or incomplete
    Stopped, // a stop request ended the trial
};

struct TrialLine {
    QString text;
    bool warning = false;
    bool error = false;
};

struct TrialReport {
    TrialVerdict verdict = TrialVerdict::CannotRun;
    QString reason; // why it would not be published or could not run
    int planId = 0;
    QString planName;
    // The list step; empty when the user gave the address.
    QString listAddress;
    int linksFound = -1; // matches of the list rule; -1: the list was not read
    int linksAccepted = 0; // after the limits and the title filters
    int linksNew = 0; // of those, not in the article list
    bool pendingRow = false; // the article is a row the list already holds
    QString articleAddress;
    QString listTitle;
    QString title; // after processing
    QStringList warnings; // listed first: what a user must look at
    QList<TrialLine> messages; // the work record of the trial
    QList<TrialValue> finalValues; // every data item as the post would use it
    TrialTrace trace;
};

TrialReport RunTrial(DataModule& dm, const TrialRequest& request, StageRun& run);

struct CommandLine;

// `quorvix --trial PLAN_ID`: opens the program folder's databases without
// changing them, loads the settings a run reads and prints the report.
// Exit: 0 would publish, 4 would not, 1 the folder's databases cannot be
// read, 2 the plan cannot run, 3 stopped. Needs a QCoreApplication.
int RunTrialCommand(const CommandLine& cl);

// The report as the window and the command line show it.
QString TrialReportText(const TrialReport& report);
QJsonObject TrialReportJson(const TrialReport& report);

} // namespace qx

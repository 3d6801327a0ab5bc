#pragma once

// The trial run window "试运行": one article of a plan, or of a collection
// rule with a processing and a publishing rule chosen here, taken through
// every step up to the form a post would send (engine/trialrun.h). It shows
// the verdict and its reason, the warnings first, then on tabs the values of
// every data item after each processing step, the pages fetched and left,
// the files and their stored names, the form (secrets masked) and the work
// record of the trial.
//
// Usage: TFrm_trial::forPlan / forCollectionRule make the window (modal to
// the editor that opens it; it deletes itself when closed). The plan editor
// and the collection editor store what is on screen before they open it, so
// that the trial runs what the user sees. User-interface thread only; a trial pumps
// messages while it waits and "停止" ends it.

#include "engine/trialrun.h"

#include <QDialog>

#include <memory>

namespace Ui {
class TFrm_trial;
}

namespace qx {

class DataModule;

class TFrm_trial final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFrm_trial)

public:
    static TFrm_trial* forPlan(DataModule& dm, int planId, const QString& planName, QWidget* parent);
    static TFrm_trial* forCollectionRule(
        DataModule& dm, int ruleId, const QString& ruleName, QWidget* parent);
    ~TFrm_trial() override;

    const TrialReport& report() const { return m_report; }
    bool running() const { return m_running; }

    void Btn_startClick();
    void Btn_stopClick();

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    TFrm_trial(DataModule& dm, TrialRequest request, QWidget* parent);
    void fillRuleCombos();
    void showReport();
    void setRunning(bool on);

    std::unique_ptr<Ui::TFrm_trial> m_ui;
    DataModule& m_dm;
    TrialRequest m_request;
    TrialReport m_report;
    bool m_running = false;
    bool m_closeWanted = false;
};

} // namespace qx

/*
 * Connects main-menu commands to the factories that build their windows, and opens the collection
 * rule editor on a given rule. RegisterMenuWindows gives TFrm_work one factory per WindowCommand.
 * Each factory captures the DataModule (and the wizard's also captures the window) by reference,
 * so both must outlive the registrations. The wizard's factory chains to OpenRuleInCjEditor once a
 * rule is stored.
 */
#include "ui/menuwindows.h"

#include "core/catalogue.h"
#include "ui/articlelistwindow.h"
#include "ui/frm_base.h"
#include "ui/frm_config.h"
#include "ui/frm_lock.h"
#include "ui/frm_plan.h"
#include "ui/frm_pz_cj.h"
#include "ui/frm_pz_key.h"
#include "ui/frm_pz_post.h"
#include "ui/frm_wizard.h"
#include "ui/frm_work.h"

#include <QTimer>

namespace qx {

bool OpenRuleInCjEditor(TFrm_work& window, int id)
{
    // The rule id is remembered before the editor opens, so an editor that starts from the
    // remembered Cj rule opens on `id`.
    RememberedRule(CatalogueKind::Cj) = id;
    if (!window.openWindow(WindowCommand::CjEditor))
        return false;
    // The first visible TFrm_pz_cj child of the main window is taken as the editor just opened.
    // When none is visible, the result is false even though openWindow succeeded.
    for (auto* editor : window.findChildren<TFrm_pz_cj*>()) {
        if (editor->isVisible()) {
            editor->showAndTestRule(id);
            return true;
        }
    }
    return false;
}

void RegisterMenuWindows(TFrm_work& window, DataModule& dm)
{
    window.registerWindow(WindowCommand::CjEditor,
        [&dm](QWidget* parent) -> QDialog* { return TFrm_pz_cj::create(dm, parent); });
    window.registerWindow(WindowCommand::RuleWizard, [&dm, &window](QWidget* parent) -> QDialog* {
        auto* wizard = new TFrm_wizard(dm, parent);
        // The wizard is deleted once closed, which also drops its ruleStored connection.
        wizard->setAttribute(Qt::WA_DeleteOnClose);
        // The main window is the context object, so the slot is dropped if the window is destroyed
        // first.
        QObject::connect(wizard, &TFrm_wizard::ruleStored, &window, [&window](int id) {
            // The editor opens once the wizard has closed: the menu opens one
            // window at a time.
            QTimer::singleShot(0, &window, [&window, id] { OpenRuleInCjEditor(window, id); });
        });
        return wizard;
    });
    window.registerWindow(WindowCommand::KeyEditor,
        [&dm](QWidget* parent) -> QDialog* { return TFrm_pz_key::create(dm, parent); });
    window.registerWindow(WindowCommand::PostEditor,
        [&dm](QWidget* parent) -> QDialog* { return TFrm_pz_post::create(dm, parent); });
    window.registerWindow(WindowCommand::PlanEditor, [&dm](QWidget* parent) -> QDialog* {
        // The plan editor opens the rule editors from its rule fields.
        return TFrm_plan::create(dm, parent,
            {{CatalogueKind::Cj,
                 [](DataModule& data, QWidget* owner) -> QDialog* {
                     // These nested factories use the DataModule and owner that the plan editor
                     // passes in, not the captured dm.
                     return TFrm_pz_cj::create(data, owner);
                 }},
                {CatalogueKind::Key,
                    [](DataModule& data, QWidget* owner) -> QDialog* {
                        return TFrm_pz_key::create(data, owner);
                    }},
                {CatalogueKind::Post, [](DataModule& data, QWidget* owner) -> QDialog* {
                     return TFrm_pz_post::create(data, owner);
                 }}});
    });
    // These two register their own commands on the window.
    TFrm_config::registerIn(window, dm);
    ArticleListWindow::registerIn(window, dm);
    window.registerWindow(WindowCommand::BaseSettings,
        [&dm](QWidget* parent) -> QDialog* { return new Tfrm_base(dm, parent); });
    window.registerWindow(WindowCommand::LockSettings,
        [&dm](QWidget* parent) -> QDialog* { return new Tfrm_lock(dm, parent); });
}

} // namespace qx

#pragma once

// What a rule that comes from outside (a rule text, a restored backup, an
// imported qx.sdb) may do that the user should see before it is stored: read
// local files as its list, log in with cookies someone else captured, publish
// without the HTML cleaning, or send articles (and the passwords typed into
// the rule later) to a host the configuration did not post to before.
//
// Usage: call RuleImportWarnings for each incoming rule, ask the user with
// the lines it returns, and store nothing when the answer is no. Pure
// functions; any thread.

#include "core/catalogue.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace qx {

// The host (lower case, without port) a publishing rule's interface address
// (`URLpost`) or FTP server field (`FTPserver`) names; empty when it names none.
QString InterfaceHost(const QString& address);

// The interface hosts of one publishing rule's values (column names in any case).
QSet<QString> RuleInterfaceHosts(const QVariantMap& values);

// The warnings for one incoming rule of `kind` named `name` with `values`
// (columns in any letter case). `knownHosts`: the hosts the rule or the
// configuration it replaces posted to; a host outside them is a warning. Null
// when the rule replaces nothing that runs (a new rule of its own name).
QStringList RuleImportWarnings(
    CatalogueKind kind, const QString& name, const QVariantMap& values, const QSet<QString>* knownHosts);

// Follows the warnings in the question asked before an import is stored.
inline const char* const kImportAnyway = "\r\n\r\n是否仍然导入？";

} // namespace qx

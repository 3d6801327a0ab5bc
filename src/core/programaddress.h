#pragma once

// A collection rule's list address may start with "<%programdir%>": the
// program folder, filled in when the rule runs. The demo rule reads its site
// this way, so a copied or moved program folder still runs it.
//
// The marker is honoured at the start of a list address only, and what
// follows it must name a place inside the folder (no ".." segment). The
// address it gives is a local one, so the rule is a local rule under the
// usual terms: its pages may link local files, and no network page may.
// Rule texts that name it are flagged on import like any local list address.

#include <QString>
#include <QStringView>

namespace qx {

inline constexpr char16_t kProgramDirMarker[] = u"<%programdir%>";

// The address starts with the marker (letter case ignored).
bool StartsWithProgramDir(QStringView address);

// The address with the marker replaced by `programDir`; other addresses
// come back unchanged. "" when the rest leaves the folder or `programDir` is
// empty.
QString ResolveProgramDir(const QString& address, const QString& programDir);

// ResolveProgramDir with the running program's folder (ProcessState()).
QString ResolveListAddress(const QString& address);

} // namespace qx

#pragma once

// Counters in list addresses: step counters `<%s=loop,start,end,step,current%>`
// and the one sub-loop counter `<%l=…%>`, which step through numbered list
// pages one fetch at a time.
//
// Usage: the list stage calls NextListAddress with the stored template, fetches
// the address it returns and stores the changed template back into the rule;
// the editors show PreviewListAddresses. An invalid counter expands to "" and
// keeps its stored text. Time markers inside a template or a counter item are
// expanded with qx::Now().

#include <QString>

namespace qx {

// Advances one counter parameter (the text between "<%s=" or "<%l=" and "%>")
// in place and returns its current value, zero-padded to the width of the
// shorter of its start and end texts. Invalid parameter: "" and unchanged.
// A sub-loop counter always loops.
QString AdvanceCounter(QString& parameter, bool subLoop);

// The address to fetch now; the template's counter markers are rewritten in
// place. "" when no address can be produced.
QString NextListAddress(QString& listTemplate);

// The addresses the template gives from its current values, at most
// `maxCount`, each followed by CR LF. Nothing is stored.
QString PreviewListAddresses(const QString& listTemplate, int maxCount);

} // namespace qx

// Value tags and list counters: a template with markers (field 1), a value
// or find text (field 2) and a replacement (field 3), NUL separated.

#include "support.h"

#include "core/records.h"
#include "tags/listcounters.h"
#include "tags/timemarkers.h"
#include "tags/valuetags.h"
#include "text/random.h"

#include <QDateTime>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace qx;
    fuzz::EnsureApplication();
    // Fields always returns exactly three fields, padding with empty ones, so f[0] to f[2] can be
    // indexed even when the input has no NUL byte.
    const QList<QByteArray> f = fuzz::Fields(data, size, 3);
    const QString text = fuzz::Text(f[0]);
    const QString value = fuzz::Text(f[1]);
    const QString replacement = fuzz::Text(f[2]);

    (void)ExpandRandomMarkers(text);
    (void)KeepIfListed(value, text, replacement);
    (void)FillEmptyValue(text, replacement);
    (void)ReplaceAtRandom(value, text, replacement);
    (void)ExpandTimeMarkers(text, QDateTime(QDate(2026, 2, 3), QTime(4, 5, 6)));
    (void)RemoveSeparators(text);

    TRDataFile record;
    record.title = value;
    record.link = replacement;
    record.listlink = value;
    TRParaItem item;
    item.title = value.left(8);
    item.value = replacement;
    record.userparas.append(item);
    for (int page : {0, 1, 5})
        (void)ExpandDataReferences(record, text, page);
    for (const QString& kind : {QStringLiteral("zl"), QStringLiteral("para")}) {
        // ExpandListReferences works on its argument, so each kind gets its own copy and text
        // stays unchanged for SubstituteOnce and the later calls.
        QString t = text;
        ExpandListReferences(record, t, kind);
        (void)SubstituteOnce(text, ListReferenceValues(record, kind));
    }

    for (bool subLoop : {false, true}) {
        // A fresh copy per mode, so that both modes' four advances start from the same fuzzed
        // value.
        QString parameter = value;
        for (int i = 0; i < 4; ++i)
            (void)AdvanceCounter(parameter, subLoop);
    }
    // The template is copied so that the four NextListAddress steps work on their own copy while
    // PreviewListAddresses still gets the unchanged text.
    QString listTemplate = text;
    for (int i = 0; i < 4; ++i)
        (void)NextListAddress(listTemplate);
    (void)PreviewListAddresses(text, 20);
    return 0;
}

// HTML to UBB over any text.

#include "support.h"

#include "ubb/htmltoubb.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString html = qx::fuzz::Text(qx::fuzz::Fields(data, size, 1).first());
    const QString ubb = qx::ubb::Convert(html);
    // Short texts and texts without a tag come back as they were.
    if ((html.size() <= 2 || !html.contains(QLatin1Char('<'))) && ubb != html)
        __builtin_trap();
    return 0;
}

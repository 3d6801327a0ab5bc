// The HTML sanitiser over any text, judged by a real HTML5 parser: nothing
// in the cleaned text may run, load code, submit or lay itself over the page
// (HtmlDanger), and the cleaned text cleans to itself, so that no later pass
// over it finds something new to remove.

#include "htmloracle.h"
#include "support.h"

#include "text/htmlsanitizer.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Gumbo's tree building is quadratic on some nestings; long inputs would
    // time the parser, not the sanitiser.
    if (size > 64 * 1024)
        return 0;
    const QString html = qx::fuzz::Text(qx::fuzz::Fields(data, size, 1).first());
    const QString clean = qx::SanitizeHtml(html);
    if (const QString why = qx::fuzz::HtmlDanger(clean); !why.isEmpty()) {
        std::fprintf(stderr, "sanitizer: %s\n  in: %s\n  out: %s\n", qPrintable(why), qPrintable(html),
            qPrintable(clean));
        __builtin_trap();
    }
    const QString again = qx::SanitizeHtml(clean);
    if (again != clean) {
        std::fprintf(stderr, "sanitizer: not a fixpoint\n  in: %s\n  out: %s\n  again: %s\n",
            qPrintable(html), qPrintable(clean), qPrintable(again));
        __builtin_trap();
    }
    return 0;
}

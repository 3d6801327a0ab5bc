// The target script's answers to the duplicate check and to a post, as the
// publishing stage reads them.

#include "support.h"

#include "engine/publishanswer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace qx;
    const QString answer = fuzz::Text(fuzz::Fields(data, size, 1).first());

    (void)ReadCheckAnswer(answer.trimmed());
    const bool acknowledged = IsPostAcknowledged(answer);
    const QString instruction = ReplyInstruction(answer);
    // An instruction only comes with an acknowledging "[reply]", and is a
    // piece of the answer.
    if (!instruction.isEmpty() && (!acknowledged || !answer.contains(instruction)))
        __builtin_trap();
    for (const QString& pair : ReplyInstructionPairs(instruction)) {
        if (pair.isEmpty() || pair.contains(QLatin1Char(';')))
            __builtin_trap();
    }
    return 0;
}

#pragma once

// Reading the target script's answers (the protocol is described in
// engine/publish.h). Pure functions on the answer text; the answer is
// whatever the target sent, so nothing here may trust its shape.

#include <QString>
#include <QStringList>

namespace qx {

enum class CheckAnswer { Duplicate, NotDuplicate, Invalid };

// The duplicate check's answer, already trimmed: "1" or "[yes]" anywhere
// (letter case ignored): duplicate; "0" or "[no]": not; else invalid. "[yes]"
// wins over "[no]".
CheckAnswer ReadCheckAnswer(const QString& answer);

// A post the script acknowledged with its own codes: "1" (blanks around it
// ignored), "[ok]" or "[reply]" anywhere.
bool IsPostAcknowledged(const QString& answer);

// The reply instruction: the text between the first "[reply]" and the
// "[/reply]" after it; "" when there is none.
QString ReplyInstruction(const QString& answer);

// The name=value pairs of a reply instruction, split at ";" with empty
// pieces dropped; nothing when every piece is blank.
QStringList ReplyInstructionPairs(const QString& instruction);

} // namespace qx

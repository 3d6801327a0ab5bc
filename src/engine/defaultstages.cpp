/*
 * Builds the program's plan stages as a fresh CollectionStages that the caller owns.
 */
#include "engine/defaultstages.h"

#include "engine/collectionstages.h"

namespace qx {

std::unique_ptr<WorkStages> MakeDefaultStages()
{
    return std::make_unique<CollectionStages>();
}

} // namespace qx

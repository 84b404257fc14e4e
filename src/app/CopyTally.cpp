#include "app/CopyTally.h"

#include "app/Hints.h"
#include "app/RunContext.h"

namespace salvor {

void CopyTally::onFile(const FileOutcome& outcome) {
    if (outcome.fate == FileFate::writeError) {
        hintWriteFailure(ctx_, hostDirectory_ + "/" + outcome.hostName, outcome.writeFailure);
    }
}

}  // namespace salvor

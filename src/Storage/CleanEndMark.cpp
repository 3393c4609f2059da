#include "Storage/CleanEndMark.hpp"

#include "Support/Files.hpp"

namespace kestrune {

CleanEndMark::CleanEndMark(std::filesystem::path file) : file_(std::move(file)) {
    std::error_code error;
    if (std::filesystem::remove(file_, error) && !error)
        earlierRun_ = EarlierRun::endedCleanly;
}

CleanEndMark::~CleanEndMark() {
    if (withheld_)
        return;
    try {
        writeFileAtomically(file_, "");
    } catch (const std::exception&) {
        // Without the file the next start sweeps every session folder, which is only slower.
    }
}

} // namespace kestrune

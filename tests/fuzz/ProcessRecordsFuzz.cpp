// What the program reads to find the process groups it started: the names of its record files (which
// anything with access to the folder may add) and /proc/<pid>/stat, whose command name any process
// chooses. A record name reads back as the record it was written from, and never names group 0 or 1; a
// stat line with any command name (parentheses, spaces, line breaks included) gives the fields after it.
//
// Input: the command name (a FuzzedDataProvider string, ended by a backslash and one byte), then a
// record file name, also read as a whole stat text. The parent's id is read from the same lines.

#include "FuzzInput.hpp"
#include "Support/ProcessGroupRecords.hpp"

#include <fuzzer/FuzzedDataProvider.h>

using namespace kestrune;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string command = input.ConsumeRandomLengthString(64);
    const std::string rest = input.ConsumeRemainingBytesAsString();

    if (auto record = parseProcessGroupRecordName(rest)) {
        FUZZ_CHECK(record->group > 1);
        FUZZ_CHECK(parseProcessGroupRecordName(processGroupRecordName(*record)) == record);
    }
    parseProcessStatus(rest);
    parentInProcessStatus(rest);

    const std::string stat = "4242 (" + command +
                             ") S 1 777 777 0 -1 4194560 100 0 0 0 0 0 0 0 20 0 1 0 987654 1000 200 "
                             "18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 17 3 0 0 0 0 0\n";
    const auto status = parseProcessStatus(stat);
    FUZZ_CHECK(status == (ProcessStatus{'S', 777, 987654, 777}));
    FUZZ_CHECK(parentInProcessStatus(stat) == 1);
    return 0;
}

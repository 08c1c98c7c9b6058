// Seam for the benchmark and the tests: while a record is set, the
// conversion run adds to it how long each step of each row took, in
// seconds. Production never sets one.
#pragma once

#include <string>
#include <vector>

struct ConversionRowTimes {
    std::string source;       // the row's document
    double print = 0;         // the print route and its end-marker check
    double ghostscript = 0;   // interpreter start-up and the feed
    double stamp = 0;         // StampMark
    double encrypt = 0;       // EncryptPdf
    double pauses = 0;        // the run's fixed pauses (statuses, file moves)
    double total = 0;         // the whole row
};

struct ConversionRunTimes {
    std::vector<ConversionRowTimes> rows;
};

void SetConversionRunTimes(ConversionRunTimes* times);

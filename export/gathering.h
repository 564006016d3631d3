// What the file a listing or an export writes could not carry, told once
// it is written; the points come from points::gather_or_end.
#pragma once


#include "points/gather.h"

namespace exporting {

// What a written file lost against the drawing: the point nodes left out,
// and the descriptions it holds otherwise than the drawing does.
struct Losses {
    points::Skipped skipped;      // left out when gathered
    long long_descriptions = 0;   // longer than the format holds, written empty
    long line_ends = 0;           // holding line ends (carriage returns, line feeds), written as blanks

    // Counts what writing the description of record loses.
    void count_description(const points::PointRecord& record);
};

// The closing notes of a listing or export that has been written: one
// message for each kind of loss, nothing when there was none.
void tell_losses(const Losses& losses);

}  // namespace exporting

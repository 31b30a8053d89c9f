#pragma once
// Button3Click: the transfer procedure. It works through the rows of tmem in their order, and for
// each package downloads its file into the update folder, unpacks and records it, and carries out
// what a special package asks for; after the last row it stamps the end of the run in SETUP. Before
// the first package it removes the temporaries that earlier runs left in the update folder, and the
// partial downloads of packages no longer offered (those of the packages offered are continued).

#include <string>

namespace halvio {

struct RunContext;

// Returns after the last row (stamped), after a failed download (the failing row left at
// "Transfer."), after a package step that failed once the file had arrived (a PackageFailure: the
// file could not be saved, the archive is damaged, a program file could not be written, the DIAG
// migration did not complete, or an entry inflates beyond platform::ZipReader::kMaxEntrySize; the
// package not recorded), or when the self-update has taken over. A MAJ_KLISO that is no updater of
// this workstation is not recorded and the transfer goes on (SelfUpdate.h). A failed transfer
// releases the installation lock, then tells the user in boxes that close by themselves, and closes
// the window. Errors of the unguarded steps (the update folder, the script,
// the record, the workstations, the self-update, the stamp) leave it unchanged.
struct TransferOutcome {
    enum class Result { Completed, Failed, HandedOver } result;
    std::string cause; // a failed transfer's notice (French, Windows-1252)
};

TransferOutcome Button3Click(RunContext& run);

// What follows the transfer procedure in a run, whichever way it returned: the log says that the
// window closes, the end panel shows and the close timer starts.
void endAfterTransfer(RunContext& run);

} // namespace halvio

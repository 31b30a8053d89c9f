#pragma once
// What a failed transfer tells the user. It is shown once the installation lock is released, so that
// another workstation can install while it is on screen, and every box of it closes by itself: the
// run then ends with nobody having to answer.

#include <string>
#include <vector>

namespace halvio {

struct RunContext;

struct EndNotice {
    struct Box {
        std::string text;    // French, Windows-1252
        std::string details; // an error's own words, behind the box's details
    };
    std::vector<Box> boxes; // the toolkit's plain message boxes, in order
    std::string form;       // the message dialog's attention text
};

// The end of a transfer that installs nothing more: the reason in the log, the message dialog's text
// for the end (SETUP is not stamped); a package row being edited is posted first.
void endTransferUninstalled(RunContext& run, const std::string& logLine, const std::string& form,
                            EndNotice& notice);

// Shows the boxes, then the message dialog (closing by itself), then closes the window.
void showEndNotice(RunContext& run, const EndNotice& notice);

} // namespace halvio

#pragma once
// The update exchange, the first half of Button1Click's work: the client report, its posting to the
// update service, and the package list reply that selects the newer packages.

#include "Clock.h"

namespace halvio {

struct RunContext;

// What the exchange leaves to the run: its end (the close timer started, or the window closed), or
// the transfer.
enum class ExchangeOutcome {
    Unreachable,     // no endpoint answered: the user was told and the window closed
    Refused,         // the reply was refused: nothing applied
    UpToDate,        // nothing newer: SETUP stamped
    PackagesPending, // tmem holds the newer packages: the transfer comes next
};

// Errors that the run does not expect (opening SETUP or tuser, the reply's database statements,
// writing test.txt) propagate to the caller's top-level handler.
ExchangeOutcome runExchange(RunContext& ctx, const Clock& now = systemClock());

} // namespace halvio

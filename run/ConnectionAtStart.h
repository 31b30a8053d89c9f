#pragma once
// The show handler's work: open the clinic database with the password fall-back, let a newer
// updater replace this one, bring SETUP up to the layout the run needs, show the account summary
// and start the countdown.

namespace halvio {

struct RunContext;

enum class ConnectionOutcome {
    Connected,  // the countdown runs
    Refused,    // neither password opened the clinic database: the window closes by itself
    HandedOver, // a newer updater replaces this one: the window is closing
};

ConnectionOutcome connectAtStart(RunContext& context);

} // namespace halvio

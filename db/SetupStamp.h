#pragma once
// The stamp of a complete run in SETUP.MAJ, which another workstation's clinic program may hold
// (a form in editing on the settings) for minutes.

#include <string_view>

namespace halvio {

class Model;

// Executes the stamp statement (an update of SETUP.MAJ) in IBTransaction1 and commits it, waiting
// for a SETUP row another connection holds up to model.lockConflictWait. Still held then: the
// statement and the server's message go to the log, nothing is committed, and false is returned
// (the run is then not marked complete). Other errors propagate.
bool writeSetupStamp(Model& model, std::string_view stampSql);

} // namespace halvio
